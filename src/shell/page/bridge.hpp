// The page's way into the program: calls arrive through a script message handler with reply and go to the
// core's commands or, past the permission grant, to the shell services; events go the other way, coalesced.
// Every call is answered exactly once, on the main thread, whatever thread produced the answer.
#pragma once

#include <webkit2/webkit2.h>

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "core/command_dispatcher.hpp"
#include "core/emitter.hpp"
#include "shell/page/bridge_router.hpp"
#include "shell/page/event_queue.hpp"

namespace tarvel::shell {

class Bridge final : public core::Emitter {
 public:
  using Reply = BridgeRouter::Reply;
  using ServiceCall = BridgeRouter::ServiceCall;

  static constexpr std::size_t kMaxCallBytes = BridgeRouter::kMaxCallBytes;
  // Events wait this long for company before they are delivered together.
  static constexpr unsigned kCoalesceMs = 16;

  Bridge(core::CommandDispatcher& dispatcher, ServiceCall services, std::string window_label);
  Bridge(const Bridge&) = delete;
  Bridge& operator=(const Bridge&) = delete;

  // The script to inject at document start, matching this bridge's delivery function.
  const std::string& script() const { return script_; }
  // Installs the script and the message handler; call before the view loads anything.
  void attach(WebKitUserContentManager* manager, WebKitWebView* view);
  // The view is going: events emitted from now on reach no page.
  void detach();
  // Main thread: the page's calls not answered yet.
  int calls_in_flight() const { return calls_in_flight_; }
  // Main thread: runs the page's release hooks, then `done` (also when the page has none or fails).
  void before_release(std::function<void()> done);

  // Any thread.
  void emit(std::string_view event, const core::Json& payload) override;

 private:
  static gboolean on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                             gpointer self);
  Reply make_reply(WebKitScriptMessageReply* reply, JSCValue* value);
  void schedule_flush();
  void deliver_events();

  BridgeRouter router_;
  std::string deliver_name_;
  std::string release_name_;
  std::string script_;
  std::string deliver_body_;
  std::string release_body_;
  WebKitWebView* view_ = nullptr;
  EventQueue events_;
  // Main thread only.
  int deliveries_in_flight_ = 0;
  int calls_in_flight_ = 0;
  bool flush_after_delivery_ = false;
};

}  // namespace tarvel::shell
