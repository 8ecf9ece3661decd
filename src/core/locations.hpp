// Whether this copy is installed or portable, and from that where config.json and the engine live.
// Worked out afresh on every call, so the answer follows the file system.
#pragma once

#include <expected>
#include <filesystem>
#include <functional>
#include <string>

namespace tarvel::core {

class Locations {
 public:
  using PathQuery = std::function<std::expected<std::filesystem::path, std::string>()>;

  // The defaults ask the operating system; tests pass their own folders.
  Locations();
  Locations(PathQuery executable_path, PathQuery roaming_data_dir, PathQuery local_data_dir);

  // The executable folder, or the OS error text / "No parent dir" (get_install_dir).
  [[nodiscard]] std::expected<std::filesystem::path, std::string> install_dir() const;
  [[nodiscard]] bool is_portable() const;
  // "portable", or the installed kind's wire name ("deb" on Linux).
  [[nodiscard]] std::string package_type() const;
  [[nodiscard]] std::filesystem::path portable_data_dir() const;
  [[nodiscard]] std::filesystem::path config_file_path() const;
  [[nodiscard]] std::filesystem::path engine_path() const;
  // The program's folder in the per-user local data folder, whatever the copy's kind: the password key lives
  // there so that a copied portable folder does not carry it. No "." fallback: the key must not land beside us.
  [[nodiscard]] std::expected<std::filesystem::path, std::string> local_app_dir() const;

 private:
  [[nodiscard]] std::filesystem::path executable_dir() const;
  [[nodiscard]] std::filesystem::path per_user_dir(const PathQuery& base) const;

  PathQuery executable_path_;
  PathQuery roaming_data_dir_;
  PathQuery local_data_dir_;
};

}  // namespace tarvel::core
