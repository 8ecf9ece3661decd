#include "shell/page/bridge.hpp"

#include <memory>

#include <fmt/format.h>

#include "shell/page/bridge_script.hpp"
#include "shell/page/permissions.hpp"
#include "shell/window/main_thread.hpp"

namespace tarvel::shell {
namespace {

constexpr std::string_view kDropped = "the shell dropped this call without an answer";

std::string random_name(std::string_view role) {
  return fmt::format("__tarvel_{}_{:08x}{:08x}", role, g_random_int(), g_random_int());
}

// Owns the reply of one call until it is answered; an unanswered reply still rejects the page's promise.
class PendingReply {
 public:
  // `on_done` runs on the main thread once the page has its answer.
  PendingReply(WebKitScriptMessageReply* reply, JSCContext* context, std::function<void()> on_done)
      : reply_(webkit_script_message_reply_ref(reply)),
        context_(JSC_CONTEXT(g_object_ref(context))),
        on_done_(std::move(on_done)) {}
  PendingReply(const PendingReply&) = delete;
  PendingReply& operator=(const PendingReply&) = delete;
  ~PendingReply() {
    if (reply_ == nullptr) return;
    run_on_main([reply = reply_, context = context_, on_done = on_done_] {
      finish(reply, context, "-" + std::string(kDropped));
      on_done();
    });
  }

  // Main thread.
  void answer(const std::string& wire) {
    if (reply_ == nullptr) return;
    finish(std::exchange(reply_, nullptr), std::exchange(context_, nullptr), wire);
    on_done_();
  }

 private:
  static void finish(WebKitScriptMessageReply* reply, JSCContext* context, const std::string& wire) {
    JSCValue* value = jsc_value_new_string(context, wire.c_str());
    webkit_script_message_reply_return_value(reply, value);
    g_object_unref(value);
    webkit_script_message_reply_unref(reply);
    g_object_unref(context);
  }

  WebKitScriptMessageReply* reply_;
  JSCContext* context_;
  std::function<void()> on_done_;
};

}  // namespace

Bridge::Bridge(core::CommandDispatcher& dispatcher, ServiceCall services, std::string window_label)
    : router_(
          dispatcher,
          [label = std::move(window_label)](std::string_view name, const core::Json& args) {
            return check_service_call(label, name, args);
          },
          std::move(services)),
      deliver_name_(random_name("deliver")),
      release_name_(random_name("release")),
      script_(bridge_script(deliver_name_, release_name_)),
      deliver_body_(fmt::format("const deliver = window[\"{}\"]; if (deliver) deliver(batch);", deliver_name_)),
      release_body_(fmt::format("const release = window[\"{}\"]; if (release) await release();", release_name_)),
      events_([this] { schedule_flush(); }) {}

void Bridge::attach(WebKitUserContentManager* manager, WebKitWebView* view) {
  view_ = view;
  WebKitUserScript* script = webkit_user_script_new(script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(manager, script);
  webkit_user_script_unref(script);
  const std::string handler(kMessageHandlerName);
  webkit_user_content_manager_register_script_message_handler_with_reply(manager, handler.c_str(), nullptr);
  g_signal_connect(manager, ("script-message-with-reply-received::" + handler).c_str(), G_CALLBACK(on_message), this);
}

gboolean Bridge::on_message(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                            gpointer self) {
  auto* bridge = static_cast<Bridge*>(self);
  const int unanswered = bridge->calls_in_flight_;
  Reply answer = bridge->make_reply(reply, value);
  if (!jsc_value_is_string(value)) {
    answer(std::unexpected(std::string("malformed call: expected JSON text")));
    return TRUE;
  }
  gchar* text = jsc_value_to_string(value);
  if (auto call = BridgeRouter::read_call(text))
    bridge->router_.route(*call, "name", std::move(answer));
  else
    answer(std::unexpected(call.error()));
  g_free(text);
  // Still unanswered: its answer comes from another thread.
  if (bridge->calls_in_flight_ > unanswered) expect_answer_soon();
  return TRUE;
}

void Bridge::detach() { view_ = nullptr; }

void Bridge::before_release(std::function<void()> done) {
  if (view_ == nullptr) {
    done();
    return;
  }
  webkit_web_view_call_async_javascript_function(
      view_, release_body_.c_str(), static_cast<gssize>(release_body_.size()), nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        std::unique_ptr<std::function<void()>> done(static_cast<std::function<void()>*>(data));
        // A page that failed its hooks is let go all the same.
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          g_object_unref(value);
        (*done)();
      },
      new std::function<void()>(std::move(done)));
}

Bridge::Reply Bridge::make_reply(WebKitScriptMessageReply* reply, JSCValue* value) {
  ++calls_in_flight_;
  auto pending = std::make_shared<PendingReply>(reply, jsc_value_get_context(value), [this] { --calls_in_flight_; });
  return [this, pending](core::CommandResult result) {
    std::string wire = reply_text(result);  // serialised on the answering thread
    run_on_main([this, pending, wire = std::move(wire)] {
      // Events emitted before the answer reach the page before it.
      if (!events_.empty()) deliver_events();
      pending->answer(wire);
    });
  };
}

void Bridge::emit(std::string_view event, const core::Json& payload) { events_.push(event, payload); }

void Bridge::schedule_flush() {
  g_timeout_add_full(
      G_PRIORITY_DEFAULT, kCoalesceMs,
      [](gpointer self) -> gboolean {
        auto* bridge = static_cast<Bridge*>(self);
        // While the page still works on the last batch, the next one waits and grows.
        if (bridge->deliveries_in_flight_ > 0)
          bridge->flush_after_delivery_ = true;
        else
          bridge->deliver_events();
        return G_SOURCE_REMOVE;
      },
      this, nullptr);
}

void Bridge::deliver_events() {
  auto batch = events_.take_batch();
  if (!batch || view_ == nullptr) return;
  GVariantDict arguments;
  g_variant_dict_init(&arguments, nullptr);
  g_variant_dict_insert(&arguments, "batch", "s", batch->c_str());
  ++deliveries_in_flight_;
  webkit_web_view_call_async_javascript_function(
      view_, deliver_body_.c_str(), static_cast<gssize>(deliver_body_.size()), g_variant_dict_end(&arguments), nullptr,
      nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer self) {
        auto* bridge = static_cast<Bridge*>(self);
        // Fire-and-forget: a page that is not listening (or not loaded) just misses the batch.
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, nullptr))
          g_object_unref(value);
        --bridge->deliveries_in_flight_;
        if (bridge->flush_after_delivery_ && bridge->deliveries_in_flight_ == 0) {
          bridge->flush_after_delivery_ = false;
          bridge->schedule_flush();
        }
      },
      this);
}

}  // namespace tarvel::shell
