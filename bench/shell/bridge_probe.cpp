// Measures the page bridge in a real view showing the embedded page: command round trips one after another,
// a burst of calls at once, and a flood of events while the page's own timer watches for stalls.
// Prints one JSON object with the figures.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/command_dispatcher.hpp"
#include "platform/page_engine_env_linux.hpp"
#include "shell/page/bridge.hpp"
#include "shell/page/embedded_files.hpp"
#include "shell/page/page_view.hpp"
#include "shell/window/shell_host.hpp"

namespace {

using namespace tarvel;
using core::CommandKind;
using core::CommandResult;
using core::Json;

// When each "ping" ran: the gaps between calls made one after another are their round trips, timed on a clock
// finer than the page's (WebKit's is coarsened to a millisecond). Gaps are kept per path; a break makes the next
// stamp start a new run, so the switch from one path to the other is never counted.
class Stamps {
 public:
  // The values index `gaps_`, so they must stay 0 and 1 while that array has two entries.
  enum Path { immediate, pool };

  // Called by the handlers of "ping" and "ping_async" as they run. A gap thus spans the previous
  // call's answer reaching the page, the page's next call and that call's way in. The clock is
  // read before the lock, so waiting for the mutex does not delay the stamp.
  void add(Path path) {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    // The first stamp after a break only sets `last_`. A block of 500 calls therefore yields 499
    // gaps, and 20 blocks yield 9,980 per path.
    if (!broken_) gaps_[path].push_back(std::chrono::duration<double, std::milli>(now - last_).count());
    last_ = now;
    broken_ = false;
  }
  // Keeps the gaps gathered so far, unlike `clear`. The page awaits this before each block, so the
  // time between blocks is not recorded.
  void cut() {
    std::lock_guard lock(mutex_);
    broken_ = true;
  }
  // Drops the gaps of the warm-up calls, and breaks the run so that the next stamp is not measured
  // from the last of them.
  void clear() {
    std::lock_guard lock(mutex_);
    gaps_[immediate].clear();
    gaps_[pool].clear();
    broken_ = true;
  }
  // The gaps' 50th and 99th percentiles in milliseconds, per path.
  Json percentiles() {
    std::lock_guard lock(mutex_);
    return Json{{"immediate", percentiles_of(gaps_[immediate])}, {"pool", percentiles_of(gaps_[pool])}};
  }

 private:
  // Takes its own copy, so sorting leaves the recorded gaps in their order of arrival.
  static Json percentiles_of(std::vector<double> gaps) {
    // Without this check `gaps.size() - 1` would wrap around for an empty list and index far
    // outside it. The page gets null instead.
    if (gaps.empty()) return Json(nullptr);
    std::sort(gaps.begin(), gaps.end());
    // Picks an existing gap by truncating the index, without interpolating. With 9,980 gaps, p50
    // is index 4989 (from 4989.5) and p99 is index 9879 (from 9879.21).
    const auto at = [&](double share) { return gaps[static_cast<std::size_t>(share * (gaps.size() - 1))]; };
    return Json{{"p50", at(0.5)}, {"p99", at(0.99)}, {"max", gaps.back()}, {"calls", gaps.size()}};
  }

  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_;
  // Starts true because `last_` holds no real stamp until the first `add`.
  bool broken_ = true;
  std::vector<double> gaps_[2];
};

// At namespace scope because the command handlers below capture nothing and still have to share
// it.
Stamps stamps;

// The commands that `kMeasure` calls by name; a name or argument changed here must change in the
// script too. Both pings do nothing but stamp and answer null, so the figures show the cost of the
// path rather than of the work.
core::CommandRegistry probe_registry() {
  core::CommandRegistry registry;
  registry.add<>("ping", CommandKind::immediate, {}, [](core::CommandContext&) -> CommandResult {
    stamps.add(Stamps::immediate);
    return Json(nullptr);
  });
  registry.add<>("ping_async", CommandKind::asynchronous, {}, [](core::CommandContext&) -> CommandResult {
    stamps.add(Stamps::pool);
    return Json(nullptr);
  });
  registry.add<>("stamps_cut", CommandKind::immediate, {}, [](core::CommandContext&) -> CommandResult {
    stamps.cut();
    return Json(nullptr);
  });
  registry.add<>("stamps_clear", CommandKind::immediate, {}, [](core::CommandContext&) -> CommandResult {
    stamps.clear();
    return Json(nullptr);
  });
  registry.add<>("stamps_percentiles", CommandKind::immediate, {},
                 [](core::CommandContext&) -> CommandResult { return stamps.percentiles(); });
  // The program's clock in milliseconds, for spans too short for the page's.
  registry.add<>("clock_ms", CommandKind::immediate, {}, [](core::CommandContext&) -> CommandResult {
    // Only the difference between two answers means anything, as the steady clock's epoch is
    // arbitrary.
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
  });
  // Emits `count` events spread evenly over `spread_ms` (0: all at once), like a chatty engine.
  registry.add<std::string, std::string>(
      "flood", CommandKind::asynchronous, {"count", "spread_ms"},
      [](core::CommandContext& ctx, std::string count_text, std::string spread_text) -> CommandResult {
        // The page sends both numbers as strings; `std::stoi` throws on text that does not start
        // with a number.
        const int count = std::stoi(count_text), spread = std::stoi(spread_text);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
          // Each due time is counted from `start`, so a late event does not delay the later ones:
          // 10,000 events over 1,000 ms put event i at 100 * i microseconds. `1000LL` keeps the
          // product in 64 bits, since 1000 * 1000 * 9999 does not fit in 32.
          if (spread > 0) std::this_thread::sleep_until(start + std::chrono::microseconds(1000LL * spread * i / count));
          // The page reads the index as the third word of the line, split at spaces, to check the
          // order. Rewording the text before the number would break that check.
          ctx.emitter.emit("flood", "engine line " + std::to_string(i) + " GET /some/file.txt 200");
        }
        return Json(nullptr);
      });
  return registry;
}

// Runs as the body of an async function, hence the bare `await` and `return`. The percentiles are
// read before the bursts, so the gaps those add are not in them. Burst rates come from the median
// of nine: 250 ms for 5,000 calls gives 20,000 per second. After a flood the page waits for
// outstanding events, up to 10 s from its start, then 30 ms more so its timer can tick again and
// catch a stall at the end.
constexpr const char* kMeasure = R"JS(
const { invoke, listen } = window.__TARVEL__;
const median = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
// Both paths in turn, in blocks, so a change in the machine's load falls on both alike.
async function alternatingRoundTrips(blocks, perBlock) {
  for (let i = 0; i < 300; i++) await invoke("ping");
  for (let i = 0; i < 300; i++) await invoke("ping_async");
  await invoke("stamps_clear");
  for (let block = 0; block < blocks; block++) {
    for (const name of ["ping", "ping_async"]) {
      await invoke("stamps_cut");
      for (let i = 0; i < perBlock; i++) await invoke(name);
    }
  }
  return invoke("stamps_percentiles");
}
// Milliseconds on the program's clock from before the first call to after the last answer.
async function burst(count, name) {
  const start = await invoke("clock_ms");
  await Promise.all(Array.from({ length: count }, () => invoke(name)));
  return (await invoke("clock_ms")) - start;
}
async function flood(count, spread) {
  let received = 0, inOrder = true, last = -1, maxGap = 0, tick = performance.now();
  const timer = setInterval(() => { const now = performance.now(); maxGap = Math.max(maxGap, now - tick); tick = now; }, 4);
  const unlisten = await listen("flood", (line) => {
    const n = Number(line.split(" ")[2]);
    if (n !== last + 1) inOrder = false;
    last = n;
    received++;
  });
  const start = performance.now();
  await invoke("flood", { count: String(count), spread_ms: String(spread) });
  while (received < count && performance.now() - start < 10000) await new Promise((r) => setTimeout(r, 1));
  const elapsed = performance.now() - start;
  await new Promise((r) => setTimeout(r, 30));
  clearInterval(timer);
  unlisten();
  return { received, inOrder, elapsed_ms: elapsed, max_timer_gap_ms: maxGap };
}
const result = {};
const roundTrips = await alternatingRoundTrips(20, 500);
result.round_trip_ms_immediate = roundTrips.immediate;
result.round_trip_ms_pool = roundTrips.pool;
const bursts = [], immediateBursts = [];
for (let i = 0; i < 9; i++) {
  immediateBursts.push(await burst(5000, "ping"));
  bursts.push(await burst(5000, "ping_async"));
}
result.burst_calls_per_second_immediate = 5000 / (median(immediateBursts) / 1000);
const burstMs = median(bursts);
result.burst_5000_ms = burstMs;
result.burst_calls_per_second = 5000 / (burstMs / 1000);
result.flood_10000_over_1s = await flood(10000, 1000);
result.flood_10000_at_once = await flood(10000, 0);
return JSON.stringify(result);
)JS";

}  // namespace

int main(int argc, char** argv) {
  platform::set_page_engine_environment();  // the page engine as the program runs it
  if (!gtk_init_check(&argc, &argv)) return 1;
  core::AppState state;
  shell::ShellHost host;
  const core::Locations locations;
  const auto registry = probe_registry();
  // The host serves as both emitter and host of the commands. The bridge needs the dispatcher and
  // the dispatcher needs the host, so the host gets its bridge last, through `attach`.
  core::CommandDispatcher dispatcher(registry, {state, host, host, locations});
  shell::Bridge bridge(
      dispatcher, [](const std::string&, const Json&, shell::Bridge::Reply reply) { reply(Json(nullptr)); }, "main");
  host.attach(&bridge, nullptr);
  // A writable array, because `mkdtemp` replaces the X's in place.
  char scratch_template[] = "/tmp/tarvel-bridge-probe-XXXXXX";
  const std::string scratch = mkdtemp(scratch_template);
  shell::PageView page(shell::page_files(), {scratch + "/data", scratch + "/cache", {"en-US"}, false}, bridge);
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  gtk_window_set_default_size(GTK_WINDOW(window), 1100, 700);
  gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(page.view()));
  gtk_widget_show_all(window);
  page.load_start_document();

  // Let the page mount and settle before measuring.
  const auto settle = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (std::chrono::steady_clock::now() < settle) g_main_context_iteration(nullptr, FALSE) || (g_usleep(1000), 0);

  std::string output;
  bool done = false;
  // The callback is a plain C function pointer and cannot capture, so it gets these pointers as
  // user data. They stay valid because `main` keeps iterating until `done` is set.
  struct Outcome {
    std::string* output;
    bool* done;
  } outcome{&output, &done};
  // The null world name means the page's own script world, where `window.__TARVEL__` can be seen.
  // The callback runs from the main context iterated below, on this same thread, so `done` needs
  // no lock.
  webkit_web_view_call_async_javascript_function(
      page.view(), kMeasure, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        // A null value means the script threw or could not run; the output is then an object with
        // the error's message, and the exit status is still 0.
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
          // The script already returns JSON text, so it is printed as it stands. Both the string
          // and the value belong to the caller and are released here.
          gchar* text = jsc_value_to_string(value);
          *out->output = text;
          g_free(text);
          g_object_unref(value);
        } else {
          *out->output = Json{{"error", error->message}}.dump();
          g_error_free(error);
        }
        *out->done = true;
      },
      &outcome);
  while (!done) g_main_context_iteration(nullptr, TRUE);
  std::printf("%s\n", output.c_str());
  // `_exit` does not flush stdio, so without this the figures could be lost when the output is a
  // pipe or a file.
  std::fflush(stdout);
  std::error_code ignored;
  // Done by hand before `_exit`, which runs no destructors or exit handlers. The error code
  // overload keeps a failed removal from throwing.
  std::filesystem::remove_all(scratch, ignored);
  _exit(0);
}
