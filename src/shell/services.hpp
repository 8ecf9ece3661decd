// The shell services the page reaches under "shell:" names (after the permission grant has let the call
// through): the application version, the folder picker, the URL opener, the updater, relaunch, the kept engine lines
// and exit.
#pragma once

#include <gtk/gtk.h>

#include <functional>
#include <string>

#include "core/host.hpp"
#include "shell/bridge.hpp"
#include "shell/updater.hpp"

namespace tarvel::shell {

struct ServiceContext {
  GtkWindow* parent;  // dialogs belong to the main window
  core::Host& host;
  Updater& updater;
  // Lets a relaunched copy become the running one.
  std::function<void()> release_single_instance;
  // Sends the kept engine lines to the page that asks (in the event stream).
  std::function<void()> replay_kept_log;
  // What happened at launch before the page listened: [{event, payload}], each given once.
  std::function<core::Json()> take_launch_notices;
  // The tray's and the desktop's own services; answers false for a name it does not know.
  std::function<bool(const std::string& name, const core::Json& args, const Bridge::Reply& reply)> desktop;
};

// Main thread; `reply` may be called later, from any thread.
void call_service(ServiceContext& context, const std::string& name, const core::Json& args, Bridge::Reply reply);

}  // namespace tarvel::shell
