// Real minisign signatures for the update tests: key pairs made at test time with the minisign tool
// (never committed), and files signed by it, handed over as Base64 like the manifest carries them.
#pragma once

#include <filesystem>
#include <string>

#include "test_support.hpp"

namespace tarvel::test {

class MinisignSigner {
 public:
  // A fresh key pair without a password.
  MinisignSigner();
  // The Base64 of the public-key file: what the updater section's `pubkey` holds.
  std::string pubkey_base64() const;
  // The signature file's text for `content`; `legacy` asks for the old, not pre-hashed form.
  std::string signature_file(const std::string& content, bool legacy = false) const;
  std::filesystem::path secret_key() const { return folder_ / "key.sec"; }

 private:
  ScratchDir folder_;
};

std::string base64(const std::string& bytes);

}  // namespace tarvel::test
