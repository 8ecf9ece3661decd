// The web view that shows the page: its own web context (page scheme, website-data folder, the user's
// languages, automation when built for it), the bridge, and the policies (no leaving the page's origin,
// no new windows, no permissions, no context menu).
#pragma once

#include <webkit2/webkit2.h>

#include <filesystem>
#include <string>
#include <vector>

#include "shell/page/bridge.hpp"
#include "shell/page/embedded_files.hpp"

namespace tarvel::shell {

struct PageViewSettings {
  std::filesystem::path data_dir;  // local storage and the rest of the website data
  std::filesystem::path cache_dir;
  std::vector<std::string> languages;
  bool automation = false;  // WebKitWebDriver may drive this view
};

// A web context serving `page` under the page scheme, with the settings' data folders and languages.
WebKitWebContext* new_page_context(const EmbeddedTable& page, const PageViewSettings& settings);

class PageView {
 public:
  // A view in a context of its own.
  PageView(const EmbeddedTable& page, const PageViewSettings& settings, Bridge& bridge);
  // A view in `context` (which it holds a reference on): a WebDriver session lives in its context and outlives views.
  PageView(WebKitWebContext* context, const PageViewSettings& settings, Bridge& bridge);
  ~PageView();
  PageView(const PageView&) = delete;
  PageView& operator=(const PageView&) = delete;

  [[nodiscard]] WebKitWebView* view() const { return view_; }
  [[nodiscard]] WebKitWebContext* context() const { return context_; }
  void load_start_document();

 private:
  WebKitWebContext* context_;
  WebKitWebView* view_;
};

// The website-data and cache folders under the per-user local data folder.
PageViewSettings default_page_view_settings();

// Keeps the system's GL driver (and the compiler it links) out of this process, whose windows never draw with
// GL: the toolkit's GL probe and WebKit's EGL display would each load it and keep several MiB for the program's
// whole life, also while it only sits in the tray. The web process, started later, keeps its GL. Made before
// the command line is parsed (the toolkit reads its GL setting then); `open` opens the display and settles
// both for good, and nothing of it reaches the programs started afterwards.
class DisplayWithoutGl {
 public:
  DisplayWithoutGl();
  ~DisplayWithoutGl();
  DisplayWithoutGl(const DisplayWithoutGl&) = delete;
  DisplayWithoutGl& operator=(const DisplayWithoutGl&) = delete;

  bool open(int* argc, char*** argv);

 private:
  void take_back();

  std::vector<const char*> ours_;  // the variables set here rather than by the user
};

}  // namespace tarvel::shell
