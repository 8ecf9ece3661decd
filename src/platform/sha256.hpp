// SHA-256 fed piece by piece, from the system's own implementation (Linux: OpenSSL, which uses the
// processor's SHA extensions; Windows: BCrypt).
#pragma once

#include <memory>
#include <string>
#include <string_view>

namespace tarvel::platform {

class Sha256 {
 public:
  Sha256();
  ~Sha256();
  Sha256(const Sha256&) = delete;
  Sha256& operator=(const Sha256&) = delete;

  void update(std::string_view bytes);
  // The digest of everything fed so far, in lower-case hexadecimal; the hash is spent afterwards.
  std::string finish_hex();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace tarvel::platform
