// The stored password: any text given as a sealed value opens or answers an error, and any text sealed
// opens back to itself. The key lives in a folder made for the run under TMPDIR.
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

#include "platform/secret_store.hpp"

namespace {

const std::filesystem::path& key_dir() {
  static const std::filesystem::path dir = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "tarvel-secret-fuzz-XXXXXX").string();
    if (::mkdtemp(pattern.data()) == nullptr) std::abort();
    return std::filesystem::path(pattern);
  }();
  return dir;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  (void)tarvel::platform::open_secret(text, key_dir());
  const auto sealed = tarvel::platform::seal_secret(text, key_dir());
  if (!sealed) std::abort();
  const auto opened = tarvel::platform::open_secret(*sealed, key_dir());
  if (!opened || *opened != text) std::abort();
  return 0;
}
