// The main window's page, present only while it is wanted: made when the window is shown (or at once for a
// start in view), released with its web process once the window has stayed hidden for a while, and made
// again when the window comes back. The page saves its unsaved edits before it goes.
#pragma once

#include <gtk/gtk.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>

#include "shell/page/bridge.hpp"
#include "shell/page/embedded_files.hpp"
#include "shell/page/page_view.hpp"

namespace tarvel::shell {

inline constexpr std::chrono::seconds kDefaultReleaseAfter{30};

// TARVEL_VIEW_RELEASE_AFTER_S as a delay: seconds, fractions allowed; nothing for a missing or bad value.
std::optional<std::chrono::milliseconds> release_delay_from(const char* text);
// The delay the environment sets, else the default.
std::chrono::milliseconds view_release_delay();

class PageSlot {
 public:
  // While the page's calls are still being answered, the release waits this much longer.
  static constexpr std::chrono::milliseconds kBusyRetry{500};
  // The page's hooks get this long before it is let go anyway.
  static constexpr std::chrono::milliseconds kHookLimit{5000};
  // After a release, the idle program gives back its memory this much later, and once more after WebKit has
  // let go of the script context it keeps for the page's messages (about 10 s after the last one): collecting
  // it brings the script engine's code back in.
  static constexpr std::chrono::milliseconds kTrimDelay{1000};
  static constexpr std::chrono::milliseconds kLateTrimDelay{15000};

  PageSlot(GtkWindow* window, const EmbeddedTable& page, PageViewSettings settings, Bridge& bridge,
           std::chrono::milliseconds release_after);
  ~PageSlot();
  PageSlot(const PageSlot&) = delete;
  PageSlot& operator=(const PageSlot&) = delete;

  // Makes the view and loads the page, unless it is there already.
  void load();
  [[nodiscard]] bool loaded() const { return page_ != nullptr; }
  // Without a page, gives back the memory start-up or the last page left behind, after `delay` and again
  // after `then` (when given).
  void trim_later(std::chrono::milliseconds delay = kTrimDelay, std::optional<std::chrono::milliseconds> then = {});
  [[nodiscard]] WebKitWebView* view() const { return page_ ? page_->view() : nullptr; }
  // Runs on every view the slot makes, so a page made again after a release gets the same hooks.
  void on_each_view(std::function<void(GtkWidget* view)> hook) { view_hook_ = std::move(hook); }

 private:
  static void on_show(GtkWidget*, gpointer self);
  static void on_hide(GtkWidget*, gpointer self);
  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self);
  void arm(std::chrono::milliseconds after);
  void disarm();
  void try_release();
  void release(unsigned generation);

  GtkWindow* window_;
  const EmbeddedTable& files_;
  PageViewSettings settings_;
  Bridge& bridge_;
  std::chrono::milliseconds release_after_;
  WebKitWebContext* lasting_context_ = nullptr;  // automation builds: the WebDriver session lives in it
  std::function<void(GtkWidget* view)> view_hook_;
  std::unique_ptr<PageView> page_;
  guint timer_ = 0;
  guint trim_timer_ = 0;
  std::optional<std::chrono::milliseconds> next_trim_;
  unsigned generation_ = 0;  // a show cancels the release under way
  gulong show_handler_ = 0;
  gulong hide_handler_ = 0;
};

}  // namespace tarvel::shell
