// The web view that shows the page: its own web context (page scheme, website-data folder, the user's
// languages, automation when built for it), the bridge, and the policies (no leaving the page's origin,
// no new windows, no permissions, no context menu).
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/bridge.hpp"
#include "shell/embedded_files.hpp"

namespace tarvel::shell {

struct PageViewSettings {
  std::filesystem::path data_dir;  // local storage and the rest of the website data
  std::filesystem::path cache_dir;
  std::vector<std::string> languages;
  bool automation = false;  // WebKitWebDriver may drive this view
};

class PageView {
 public:
  PageView(const EmbeddedTable& page, const PageViewSettings& settings, Bridge& bridge);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  WebKitWebView* view() const { return view_; }
  void load_start_document();

 private:
  WebKitWebContext* context_;
  WebKitWebView* view_;
};

// The website-data and cache folders under the per-user local data folder.
PageViewSettings default_page_view_settings();

}  // namespace tarvel::shell
