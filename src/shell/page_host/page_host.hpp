// The page served from loopback to a browser's app window, for a program without a web view of its own.
// HTTP/1.1 on 127.0.0.1 only. A launch writes a file of the user's own that redirects to the page with a
// one-time code in the fragment; the page swaps the code for a session token and sends the token as a header on
// every call and on its event stream. Calls are POSTed and answered 202 at once; every answer and every event
// then travels, numbered, on that one stream, so answers keep their order relative to events. The routing,
// size limit and permission grant are the web view bridge's own (shell/bridge_router.hpp).
//
// Threads: create, launch and stop on the owner's main thread; emit from any thread. The owner's callbacks
// (services, session changes) run on its main thread through `post_to_main`.
// Since first published: `code_lifetime` added (tests shorten it); nothing removed or renamed.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/command_dispatcher.hpp"
#include "core/emitter.hpp"
#include "shell/page/embedded_files.hpp"

namespace tarvel::shell {

struct PageHostOptions {
  using Reply = std::function<void(core::CommandResult)>;
  // A "shell:" call that passed the permission grant, made on the main thread; `reply` once, from any thread.
  using ServiceCall = std::function<void(const std::string& name, const core::Json& args, Reply reply)>;
  // The grant itself: nothing when the service may run, else the text the call is rejected with. A window
  // program passes the web view's grant: check_service_call(kMainWindowLabel, name, args) (shell/permissions).
  using ServiceGate = std::function<std::expected<void, std::string>(std::string_view name, const core::Json& args)>;

  core::CommandDispatcher* dispatcher = nullptr;  // required; outlives the host
  ServiceCall services;                           // required
  ServiceGate service_gate;                       // required
  const EmbeddedTable* page = nullptr;            // required: the page files; outlive the host
  // The port kept with the desktop settings (DesktopSettings::page_port); 0 or busy: another free one.
  int preferred_port = 0;
  // Where launch files are written (created 0700 when missing): the user's own folder.
  std::filesystem::path launch_folder;
  // Runs work on the owner's main thread, always queued. Required.
  std::function<void(std::function<void()>)> post_to_main;
  // Main thread: a page session began (its event stream connected) or ended (the stream gone and not back
  // within a short grace, so a reload is not an end).
  std::function<void(bool page_open)> on_page_session;
  // How long a launch's code may be swapped for a session (tests shorten it).
  std::chrono::milliseconds code_lifetime{60'000};
  // CSS the page gets ahead of its own style (e.g. desktop_font_style_sheet); may change with set_page_style.
  std::string page_style;
};

class PageHost final : public core::Emitter {
 public:
  // Binds 127.0.0.1 and starts serving; the error is a text for the user.
  static std::expected<std::unique_ptr<PageHost>, std::string> start(PageHostOptions options);
  ~PageHost() override;  // stops
  PageHost(const PageHost&) = delete;
  PageHost& operator=(const PageHost&) = delete;

  // The port actually bound: save it with the desktop settings when it differs from the preferred one.
  [[nodiscard]] int port() const;
  // A fresh one-time code (valid 60 s, any earlier one void) in a fresh launch file; answers the file's
  // file:// URL to hand to the browser. The code never appears on a command line: only the file names it.
  std::expected<std::string, std::string> launch();
  // Main thread: whether a page session is open now (Show brings it forward, notices go to the page).
  [[nodiscard]] bool page_open() const;
  // Any thread: the CSS served to pages loaded from now on.
  void set_page_style(std::string css);
  // Ends the event stream (the page shows that the program has quit), then the server. Idempotent.
  void stop();

  // Any thread.
  void emit(std::string_view event, const core::Json& payload) override;

  class Impl;

 private:
  explicit PageHost(std::shared_ptr<Impl> impl);
  std::shared_ptr<Impl> impl_;  // shared with work still queued for it
};

}  // namespace tarvel::shell
