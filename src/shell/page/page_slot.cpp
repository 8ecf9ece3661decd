#include "shell/page/page_slot.hpp"

#include <cmath>
#include <cstdlib>
#include <utility>

#include "build_settings.hpp"
#include "platform/working_set.hpp"

namespace tarvel::shell {
namespace {

// The window's painting goes through a shared-memory pool (window-sized, several MiB) that the drawing
// library gives back only when it next makes an image for the window: a small one made now lets the hidden
// window's pool go.
void let_paint_pool_go(GtkWidget* window) {
  GdkWindow* drawn = gtk_widget_get_window(window);
  if (drawn == nullptr) return;
  cairo_surface_destroy(gdk_window_create_similar_image_surface(drawn, CAIRO_FORMAT_ARGB32, 64, 64, 1));
}

}  // namespace

std::optional<std::chrono::milliseconds> release_delay_from(const char* text) {
  if (text == nullptr || *text == '\0') return std::nullopt;
  char* end = nullptr;
  const double seconds = std::strtod(text, &end);
  // A day is far beyond any sensible setting and keeps the conversion in range.
  if (*end != '\0' || !std::isfinite(seconds) || seconds < 0 || seconds > 86400) return std::nullopt;
  return std::chrono::milliseconds(std::llround(seconds * 1000));
}

std::chrono::milliseconds view_release_delay() {
  return release_delay_from(std::getenv("TARVEL_VIEW_RELEASE_AFTER_S")).value_or(kDefaultReleaseAfter);
}

PageSlot::PageSlot(GtkWindow* window, const EmbeddedTable& page, PageViewSettings settings, Bridge& bridge,
                   std::chrono::milliseconds release_after)
    : window_(window), files_(page), settings_(std::move(settings)), bridge_(bridge), release_after_(release_after) {
  if (settings_.automation) {
    lasting_context_ = new_page_context(files_, settings_);
    g_signal_connect(lasting_context_, "automation-started", G_CALLBACK(on_automation_started), this);
  }
  show_handler_ = g_signal_connect(window_, "show", G_CALLBACK(on_show), this);
  hide_handler_ = g_signal_connect(window_, "hide", G_CALLBACK(on_hide), this);
}

PageSlot::~PageSlot() {
  disarm();
  if (trim_timer_ != 0) g_source_remove(trim_timer_);
  g_signal_handler_disconnect(window_, show_handler_);
  g_signal_handler_disconnect(window_, hide_handler_);
  if (page_) {
    bridge_.detach();
    gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(page_->view()));
    page_.reset();
  }
  if (lasting_context_ != nullptr) g_object_unref(lasting_context_);
}

void PageSlot::load() {
  if (page_) return;
  page_ = lasting_context_ != nullptr ? std::make_unique<PageView>(lasting_context_, settings_, bridge_)
                                      : std::make_unique<PageView>(files_, settings_, bridge_);
  gtk_container_add(GTK_CONTAINER(window_), GTK_WIDGET(page_->view()));
  gtk_widget_show(GTK_WIDGET(page_->view()));
  if (view_hook_) view_hook_(GTK_WIDGET(page_->view()));
  page_->load_start_document();
}

void PageSlot::trim_later(std::chrono::milliseconds delay, std::optional<std::chrono::milliseconds> then) {
  if (trim_timer_ != 0) g_source_remove(trim_timer_);
  next_trim_ = then;
  trim_timer_ = g_timeout_add_full(
      G_PRIORITY_LOW, static_cast<guint>(delay.count()),
      [](gpointer self) -> gboolean {
        auto* slot = static_cast<PageSlot*>(self);
        slot->trim_timer_ = 0;
        if (slot->page_) return G_SOURCE_REMOVE;
        let_paint_pool_go(GTK_WIDGET(slot->window_));
        platform::trim_working_set();
        if (const auto next = std::exchange(slot->next_trim_, std::nullopt)) slot->trim_later(*next);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void PageSlot::on_show(GtkWidget*, gpointer self) {
  auto* slot = static_cast<PageSlot*>(self);
  ++slot->generation_;
  slot->disarm();
  slot->load();
}

void PageSlot::on_hide(GtkWidget*, gpointer self) {
  auto* slot = static_cast<PageSlot*>(self);
  if (slot->page_) slot->arm(slot->release_after_);
}

void PageSlot::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self) {
  WebKitApplicationInfo* info = webkit_application_info_new();
  webkit_application_info_set_name(info, build::kProductName);
  webkit_automation_session_set_application_info(session, info);
  webkit_application_info_unref(info);
  // The session drives the main window's own view rather than a new one.
  g_signal_connect(session, "create-web-view", G_CALLBACK(+[](WebKitAutomationSession*, gpointer data) {
                     auto* slot = static_cast<PageSlot*>(data);
                     slot->load();
                     return slot->view();
                   }),
                   self);
}

void PageSlot::arm(std::chrono::milliseconds after) {
  disarm();
  timer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(after.count()),
      [](gpointer self) -> gboolean {
        auto* slot = static_cast<PageSlot*>(self);
        slot->timer_ = 0;
        slot->try_release();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void PageSlot::disarm() {
  if (timer_ != 0) g_source_remove(timer_);
  timer_ = 0;
}

void PageSlot::try_release() {
  if (!page_ || gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  // An answer on its way (a download, a start) belongs to this page: it goes once they are all in.
  if (bridge_.calls_in_flight() > 0) {
    arm(kBusyRetry);
    return;
  }
  const unsigned generation = ++generation_;
  // Whichever comes first, the page's hooks or the limit, releases; the other finds the generation moved on.
  bridge_.before_release([this, generation] { release(generation); });
  timer_ = g_timeout_add_full(
      G_PRIORITY_DEFAULT, static_cast<guint>(kHookLimit.count()),
      [](gpointer self) -> gboolean {
        auto* slot = static_cast<PageSlot*>(self);
        slot->timer_ = 0;
        slot->release(slot->generation_);
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void PageSlot::release(unsigned generation) {
  if (generation != generation_ || !page_ || gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  // A hook may have started a call (the save of unsaved edits): its answer comes first.
  if (bridge_.calls_in_flight() > 0) {
    ++generation_;
    arm(kBusyRetry);
    return;
  }
  ++generation_;
  disarm();
  bridge_.detach();
  gtk_container_remove(GTK_CONTAINER(window_), GTK_WIDGET(page_->view()));
  page_.reset();
  // WebKit finishes tearing the view down on the main loop; trim once it has.
  trim_later(kTrimDelay, kLateTrimDelay);
}

}  // namespace tarvel::shell
