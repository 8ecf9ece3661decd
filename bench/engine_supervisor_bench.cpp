// Whole-program figures of the engine supervisor, measured through tarvel-invoke with the stand-in engine:
//   flood: every line of an engine printing 200,000 lines reaches the host's output, in order, and how fast;
//   start: how long start_server takes to answer, and a get_server_status sent during its 800 ms wait.
// Run: build/bench/engine_supervisor_bench

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>

#include "core/json.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;
using tarvel::core::Json;

// The two benchmarks drive a real tarvel-invoke process over its line protocol: a JSON request
// goes in, and answers and events come back as lines. Each builds an InvokeCopy, sends it a
// start_server request on a free loopback port and times what comes back with a steady clock. The
// flood benchmark reads raw lines itself, because it has to see events as well as answers, while
// the start benchmark only waits for answers by id. Both report their own measured time to the
// library, so set-up and shutdown stay out of the figures.
constexpr long kFloodLines = 200000;

double milliseconds(Clock::duration span) { return std::chrono::duration<double, std::milli>(span).count(); }

// A portable copy of tarvel-invoke with the stand-in as its engine, and a folder for it to share.
class InvokeCopy {
 public:
  InvokeCopy() : process_(scratch_ / "app") { fs::create_directories(scratch_ / "share"); }

  void send(const Json& request) { process_.send(request); }
  Json answer(int id) { return process_.answer(id); }
  // The next line the tool writes; throws after 10 s of silence.
  std::string_view next_line() {
    const auto line = process_.next_line(std::chrono::seconds(10));
    if (!line) throw std::runtime_error("tarvel-invoke fell silent");
    return *line;
  }

  // The shared folder is the one the constructor created. The caller picks the id, which must
  // differ between requests on one process so that answers can be told apart.
  Json start_request(int id, std::uint16_t port) const {
    Json config = {{"path", (scratch_ / "share").string()},
                   {"port", port},
                   {"interfaces", "127.0.0.1"},
                   {"upload", false},
                   {"mkdir", false},
                   {"color_scheme", ""},
                   {"title", ""},
                   {"compress", ""},
                   {"hidden", false}};
    return {{"id", id}, {"cmd", "start_server"}, {"args", {{"config", config}}}};
  }

 private:
  // Declared before process_, whose constructor argument is built from it. Members are destroyed
  // in reverse order, so the process object goes before its folder.
  tarvel::test::ScratchDir scratch_;
  tarvel::test::InvokeProcess process_;
};

// The flood size travels through the environment, so it has to be set before an InvokeCopy is
// built. It is removed at the end so that the other benchmark's engine does not flood too.
void BM_EngineFloodThroughInvoke(benchmark::State& state) {
  ::setenv("TARVEL_STAND_IN_FLOOD", std::to_string(kFloodLines).c_str(), 1);
  const std::string_view prefix = R"({"event":"server-log","payload":"line )";
  double rate_sum = 0;
  double slowest_rate = 0;
  double from_request_sum = 0;
  long lost = 0;
  long out_of_order = 0;
  for (auto _ : state) {
    // A new copy for each iteration lets the request id be 1 and the line numbers start at 0
    // again.
    InvokeCopy invoke;
    const auto sent = Clock::now();
    invoke.send(invoke.start_request(1, tarvel::test::free_loopback_port()));
    long received = 0;
    Clock::time_point last_line;
    long next = 0;
    std::optional<Clock::time_point> first;
    std::optional<Json> answer;
    // Both conditions are needed, as the answer may come before, among or after the flood lines.
    // Leaving the loop also guarantees that first and answer hold values, which the code below
    // dereferences. If the final line never comes, next_line throws after its silence limit.
    while (next < kFloodLines || !answer) {
      const std::string_view line = invoke.next_line();
      if (line.starts_with(R"({"id":1,)")) answer = Json::parse(line);
      if (!line.starts_with(prefix)) continue;
      if (!first) first = Clock::now();
      // strtol stops at the first character that is not a digit, so the rest of the JSON line does
      // not matter.
      const long number = std::strtol(line.data() + prefix.size(), nullptr, 10);
      // next is the number expected now and never moves back. For 0, 1, 3, 4 the 3 counts once and
      // next becomes 4; for 0, 1, 3, 2, 4 both the 3 and the 2 count, and the 4 matches again.
      if (number != next) ++out_of_order;
      next = std::max(next, number + 1);
      ++received;
      last_line = Clock::now();
    }
    const auto last = last_line;
    // Measured from the first flood line to the last, so engine start-up is left out: 200,000
    // lines over 0.5 s give 400,000 per second. The rate from the request, below, includes
    // start-up.
    const double rate = kFloodLines / std::chrono::duration<double>(last - *first).count();
    rate_sum += rate;
    // Zero means that no iteration has set a rate yet; without that case the minimum would stay at
    // zero.
    slowest_rate = slowest_rate == 0 ? rate : std::min(slowest_rate, rate);
    from_request_sum += kFloodLines / std::chrono::duration<double>(last - sent).count();
    lost += kFloodLines - received;
    state.SetIterationTime(std::chrono::duration<double>(last - sent).count());
    if (answer->contains("error")) state.SkipWithError("start_server failed");
  }
  ::unsetenv("TARVEL_STAND_IN_FLOOD");
  const auto runs = static_cast<double>(state.iterations());
  state.counters["lines_per_s"] = rate_sum / runs;
  state.counters["lines_per_s_slowest"] = slowest_rate;
  state.counters["lines_per_s_from_request"] = from_request_sum / runs;
  state.counters["out_of_order"] = static_cast<double>(out_of_order);
  state.counters["lost"] = static_cast<double>(lost);
}
BENCHMARK(BM_EngineFloodThroughInvoke)->Iterations(5)->UseManualTime()->Unit(benchmark::kMillisecond);

// One process serves every iteration, so ids keep rising: 1, 2 and 3 in the first, then 4, 5 and
// 6.
void BM_StartAnswerAndStatusDuringTheWait(benchmark::State& state) {
  InvokeCopy invoke;
  double start_sum = 0;
  double start_max = 0;
  double status_sum = 0;
  double status_max = 0;
  int id = 0;
  for (auto _ : state) {
    const int start_id = ++id;
    const int status_id = ++id;
    const auto sent = Clock::now();
    invoke.send(invoke.start_request(start_id, tarvel::test::free_loopback_port()));
    // Puts the status request inside the 800 ms wait, well after the start request and well before
    // its end.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    const auto asked = Clock::now();
    invoke.send({{"id", status_id}, {"cmd", "get_server_status"}, {"args", Json::object()}});
    invoke.answer(status_id);
    const double status_ms = milliseconds(Clock::now() - asked);
    if (invoke.answer(start_id).contains("error")) state.SkipWithError("start_server failed");
    const double start_ms = milliseconds(Clock::now() - sent);
    start_sum += start_ms;
    start_max = std::max(start_max, start_ms);
    status_sum += status_ms;
    status_max = std::max(status_max, status_ms);
    state.SetIterationTime(start_ms / 1000);
    // Stops the engine and waits for the answer, so the next iteration does not start on top of a
    // running one. The time was already set, so this is not counted.
    invoke.send({{"id", ++id}, {"cmd", "stop_server"}, {"args", Json::object()}});
    invoke.answer(id);
  }
  const auto runs = static_cast<double>(state.iterations());
  state.counters["start_ms"] = start_sum / runs;
  state.counters["start_ms_max"] = start_max;
  state.counters["status_ms"] = status_sum / runs;
  state.counters["status_ms_max"] = status_max;
}
BENCHMARK(BM_StartAnswerAndStatusDuringTheWait)->Iterations(10)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
