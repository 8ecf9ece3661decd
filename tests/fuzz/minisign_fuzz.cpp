// The minisign readers over the update signature and the public key, and the check with whatever they read.
#include <cstdint>
#include <string_view>

#include "core/minisign.hpp"

using namespace tarvel::core;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view input(reinterpret_cast<const char*>(data), size);
  (void)decode_base64(input);
  (void)read_minisign_public_key(input);
  (void)read_minisign_signature(input);
  // A key and a signature from the two halves of the input, so both can be read at once.
  const auto first = read_minisign_public_key(input.substr(0, size / 2));
  const auto second = read_minisign_signature(input.substr(size / 2));
  if (first && second) {
    MinisignHasher hasher;
    hasher.update(input);
    (void)minisign_verify(*first, *second, hasher.finish());
  }
  return 0;
}
