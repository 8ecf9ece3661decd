// tarvel-invoke: the program's core without a window, driven by JSON lines on standard input.
// Each line {"id", "cmd", "args"} starts a command at once; answers and events are written as JSON lines.
#include <atomic>
#include <condition_variable>
#include <iostream>
#include <mutex>
#include <string>
#include <thread>

#include "core/command_dispatcher.hpp"
#include "core/commands.hpp"
#include "core/engine_supervisor.hpp"
#include "platform/console.hpp"

namespace {

using tarvel::core::Json;

// Writes whole lines to standard output in call order. A thread of its own does the writing, so a burst of
// events (an engine flooding its log) goes out in large writes while a lone line still leaves at once.
class LineWriter {
 public:
  LineWriter() : thread_([this] { run(); }) {}
  ~LineWriter() {
    {
      std::lock_guard lock(mutex_);
      stopping_ = true;
    }
    changed_.notify_all();
    thread_.join();
  }

  void write(const std::string& line) {
    {
      std::lock_guard lock(mutex_);
      pending_ += line;
      pending_ += '\n';
    }
    changed_.notify_all();
  }
  void write(const Json& line) { write(line.dump(-1, ' ', false, Json::error_handler_t::replace)); }
  // Returns once every line written so far is out.
  void drain() {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [this] { return pending_.empty() && !writing_; });
  }

 private:
  void run() {
    std::string batch;
    std::unique_lock lock(mutex_);
    for (;;) {
      changed_.wait(lock, [this] { return stopping_ || !pending_.empty(); });
      if (pending_.empty()) return;
      batch.swap(pending_);
      writing_ = true;
      lock.unlock();
      // A failed write means nobody reads any more: the lines are lost, not the program.
      (void)tarvel::platform::write_standard_output(batch);
      batch.clear();
      lock.lock();
      writing_ = false;
      changed_.notify_all();
    }
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::string pending_;
  bool writing_ = false;
  bool stopping_ = false;
  std::thread thread_;
};

class InvokeHost final : public tarvel::core::Emitter, public tarvel::core::Host {
 public:
  explicit InvokeHost(LineWriter& out) : out_(out) {}
  void emit(std::string_view event, const Json& payload) override {
    // Put together by hand: building a JSON object per event costs more than the rest of a log line's way.
    out_.write(R"({"event":)" + Json(std::string(event)).dump() + R"(,"payload":)" +
               payload.dump(-1, ' ', false, Json::error_handler_t::replace) + "}");
  }
  void show_main_window() override { emit("show-main-window", nullptr); }
  // The asking command's answer is written first; the reply then ends the tool (see exit_if_requested).
  void request_exit(int code) override {
    emit("exit-requested", code);
    exit_code_ = code;
  }
  void exit_if_requested() {
    if (const int code = exit_code_; code >= 0) {
      out_.drain();
      tarvel::platform::end_process_now(code);
    }
  }

 private:
  LineWriter& out_;
  std::atomic<int> exit_code_{-1};
};

}  // namespace

// A failure that escapes ends the helper abnormally, which is what the test or bench driving it should see.
int main() {  // NOLINT(bugprone-exception-escape)
  LineWriter out;
  InvokeHost host(out);
  tarvel::core::AppState state;
  const tarvel::core::Locations locations;
  const auto registry = tarvel::core::make_command_registry();
  tarvel::core::CommandDispatcher dispatcher(registry, {state, host, host, locations});

  std::string line;
  while (std::getline(std::cin, line)) {
    if (line.find_first_not_of(" \t\r") == std::string::npos) continue;
    // Bounded like every text from outside: an answer echoes the id, and writing it recurses.
    const Json request = tarvel::core::parse_bounded_json(line).value_or(Json());
    if (!request.is_object() || !request.contains("cmd") || !request["cmd"].is_string()) {
      out.write(Json{{"id", nullptr}, {"error", "invalid request: expected {\"id\", \"cmd\", \"args\"}"}});
      continue;
    }
    Json id = request.value("id", Json(nullptr));
    Json args = request.value("args", Json::object());
    dispatcher.dispatch(
        request["cmd"].get<std::string>(), std::move(args), [&out, &host, id](tarvel::core::CommandResult result) {
          out.write(result ? Json{{"id", id}, {"ok", *result}} : Json{{"id", id}, {"error", result.error()}});
          host.exit_if_requested();
        });
  }
  dispatcher.wait_idle();
  // Input is over but an engine may still serve: it must not outlive this tool.
  (void)tarvel::core::stop_engine_process(state);
  return 0;
}
