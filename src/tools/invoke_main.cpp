// tarvel-invoke: the program's core without a window, driven by JSON lines on standard input.
// Each line {"id", "cmd", "args"} starts a command at once; answers and events are written as JSON lines.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <string>

#include "core/command_dispatcher.hpp"
#include "core/commands.hpp"
#include "core/engine_supervisor.hpp"

namespace {

using tarvel::core::Json;

class LineWriter {
 public:
  void write(const Json& line) {
    const std::string text = line.dump(-1, ' ', false, Json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    std::fwrite(text.data(), 1, text.size(), stdout);
    std::fflush(stdout);
  }

 private:
  std::mutex mutex_;
};

class InvokeHost final : public tarvel::core::Emitter, public tarvel::core::Host {
 public:
  explicit InvokeHost(LineWriter& out) : out_(out) {}
  void emit(std::string_view event, const Json& payload) override {
    out_.write(Json{{"event", std::string(event)}, {"payload", payload}});
  }
  void show_main_window() override { emit("show-main-window", nullptr); }
  void request_exit(int code) override {
    emit("exit-requested", code);
    std::_Exit(code);
  }

 private:
  LineWriter& out_;
};

}  // namespace

int main() {
  LineWriter out;
  InvokeHost host(out);
  tarvel::core::AppState state;
  const tarvel::core::Locations locations;
  const auto registry = tarvel::core::make_command_registry();
  tarvel::core::CommandDispatcher dispatcher(registry, {state, host, host, locations});

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    const Json request = Json::parse(line, nullptr, false);
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      out.write(Json{{"id", nullptr}, {"error", "invalid request: expected {\"id\", \"cmd\", \"args\"}"}});
      continue;
    }
    Json id = request.value("id", Json(nullptr));
    Json args = request.value("args", Json::object());
    dispatcher.dispatch(request["cmd"].get<std::string>(), std::move(args), [&out, id](tarvel::core::CommandResult result) {
      out.write(result ? Json{{"id", id}, {"ok", *result}} : Json{{"id", id}, {"error", result.error()}});
    });
  }
  dispatcher.wait_idle();
  // Input is over but an engine may still serve: it must not outlive this tool.
  (void)tarvel::core::stop_engine_process(state);
  return 0;
}
