// The opener's scope judged by the system's URL parser (IUri).
#include <urlmon.h>
#include <windows.h>

#include <algorithm>

#include "platform/wide_text_windows.hpp"
#include "shell/desktop/url_scope.hpp"

namespace tarvel::shell {
namespace {

std::wstring property(IUri* uri, Uri_PROPERTY which) {
  BSTR value = nullptr;
  if (FAILED(uri->GetPropertyBSTR(which, &value, 0)) || value == nullptr) return {};
  std::wstring text(value, SysStringLen(value));
  SysFreeString(value);
  return text;
}

}  // namespace

std::optional<std::string> opener_url_in_scope(std::string_view url) {
  // A URL with bytes the parser would have to guess about (NUL, controls, blanks) is not one we open.
  if (std::any_of(url.begin(), url.end(), [](char c) { return static_cast<unsigned char>(c) <= 0x20; }))
    return std::nullopt;
  IUri* uri = nullptr;
  const std::wstring wide = platform::to_utf16(url);
  if (FAILED(CreateUri(wide.c_str(), 0, 0, &uri)) || uri == nullptr) return std::nullopt;
  std::wstring scheme = property(uri, Uri_PROPERTY_SCHEME_NAME);
  std::transform(scheme.begin(), scheme.end(), scheme.begin(), ::towlower);
  const bool web = scheme == L"http" || scheme == L"https";
  const bool has_host = !property(uri, Uri_PROPERTY_HOST).empty();
  std::optional<std::string> result;
  if ((web && has_host) || (!web && (scheme == L"mailto" || scheme == L"tel") && !has_host)) {
    const std::wstring normal = property(uri, Uri_PROPERTY_ABSOLUTE_URI);
    if (!normal.empty()) result = platform::to_utf8(normal);
  }
  uri->Release();
  return result;
}

}  // namespace tarvel::shell
