/*
 * Drives the installed minisign tool inside a scratch folder. The constructor makes the key pair
 * there, and later signing calls reuse it, overwriting one payload file and its signature each
 * time.
 */
#include "minisign_signer.hpp"

#include <sodium.h>

#include <stdexcept>
#include <vector>

#include "platform/process.hpp"

namespace tarvel::test {
namespace fs = std::filesystem;

namespace {

// A non-zero exit code does not throw here, so callers have to look at the files the tool should
// have made.
void run_minisign(const std::vector<std::string>& args) {
  const auto run = platform::run_captured("/usr/bin/minisign", args, std::chrono::seconds(30));
  if (!run || !run->exit_code) throw std::runtime_error("minisign did not run");
}

}  // namespace

MinisignSigner::MinisignSigner() {
  run_minisign({"-G", "-W", "-p", (folder_ / "key.pub").string(), "-s", (folder_ / "key.sec").string()});
  if (!fs::exists(folder_ / "key.sec")) throw std::runtime_error("minisign made no key pair");
}

std::string MinisignSigner::pubkey_base64() const { return base64(read_file(folder_ / "key.pub")); }

std::string MinisignSigner::signature_file(const std::string& content, bool legacy) const {
  write_file(folder_ / "payload", content);
  // Without this, a failed signing could hand back the signature of the previous content.
  fs::remove(folder_ / "payload.minisig");
  std::vector<std::string> args = {"-S",
                                   "-s",
                                   (folder_ / "key.sec").string(),
                                   "-m",
                                   (folder_ / "payload").string(),
                                   "-t",
                                   "tarvel-gui test release"};
  if (legacy) args.push_back("-l");
  run_minisign(args);
  return read_file(folder_ / "payload.minisig");
}

std::string base64(const std::string& bytes) {
  // sodium's length counts a closing zero byte: 3 input bytes give 5, and the resize below cuts
  // that to the 4 characters of text.
  std::string text(sodium_base64_ENCODED_LEN(bytes.size(), sodium_base64_VARIANT_ORIGINAL), '\0');
  sodium_bin2base64(text.data(), text.size(), reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(),
                    sodium_base64_VARIANT_ORIGINAL);
  text.resize(text.size() - 1);
  return text;
}

}  // namespace tarvel::test
