// Writing downloaded files: a file opened for writing with OS error texts, and the steps around it
// (folders, execute bit, replacing rename, removal) as the download paths need them.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace tarvel::platform {

class OutputFile {
 public:
  enum class Create { truncate, exclusive };

  // Opens `path` for writing; `exclusive` fails when an entry of that name exists.
  static std::expected<OutputFile, std::string> open(const std::filesystem::path& path, Create how);
  OutputFile(OutputFile&& other) noexcept;
  OutputFile& operator=(OutputFile&&) = delete;
  OutputFile(const OutputFile&) = delete;
  OutputFile& operator=(const OutputFile&) = delete;
  ~OutputFile();

  std::expected<void, std::string> write(std::string_view bytes);
  std::expected<void, std::string> close();

 private:
  struct Handle;  // the OS's open file
  explicit OutputFile(std::unique_ptr<Handle> handle);
  std::unique_ptr<Handle> handle_;
};

// Creates the folder with every missing parent.
std::expected<void, std::string> create_folders(const std::filesystem::path& folder);
// Whether the file starts the way a program of this platform does (an ELF header or a "#!" line here;
// "MZ" on Windows). An unreadable file does not.
bool has_program_header(const std::filesystem::path& path);
// Adds the execute bit wherever the file has the read bit.
std::expected<void, std::string> make_executable(const std::filesystem::path& path);
// The first program of that name on the search path (PATH) that this user may run.
std::optional<std::filesystem::path> find_program(const std::string& name);
// Moves `from` onto `to`, replacing what is there in one step (same file system).
std::expected<void, std::string> replace_file(const std::filesystem::path& from, const std::filesystem::path& to);
// Removes a file if it is there; a missing file is no error.
void remove_file(const std::filesystem::path& path);

}  // namespace tarvel::platform
