// The opener's scope check on any address the page may send: no crash, and what it would open is itself
// an address inside the scope.
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "shell/desktop/url_scope.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto approved = tarvel::shell::opener_url_in_scope(std::string_view(reinterpret_cast<const char*>(data), size));
  if (approved && !tarvel::shell::opener_url_in_scope(*approved)) std::abort();
  return 0;
}
