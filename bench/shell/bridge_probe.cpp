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
// finer than the page's.
class Stamps {
 public:
  void add() {
    const auto now = std::chrono::steady_clock::now();
    std::lock_guard lock(mutex_);
    stamps_.push_back(now);
  }
  void clear() {
    std::lock_guard lock(mutex_);
    stamps_.clear();
  }
  // The gaps' 50th and 99th percentiles in milliseconds.
  Json percentiles() {
    std::vector<double> gaps;
    {
      std::lock_guard lock(mutex_);
      for (std::size_t i = 1; i < stamps_.size(); ++i)
        gaps.push_back(std::chrono::duration<double, std::milli>(stamps_[i] - stamps_[i - 1]).count());
    }
    if (gaps.empty()) return Json(nullptr);
    std::sort(gaps.begin(), gaps.end());
    const auto at = [&](double share) { return gaps[static_cast<std::size_t>(share * (gaps.size() - 1))]; };
    return Json{{"p50", at(0.5)}, {"p99", at(0.99)}, {"calls", gaps.size()}};
  }

 private:
  std::mutex mutex_;
  std::vector<std::chrono::steady_clock::time_point> stamps_;
};

Stamps stamps;

core::CommandRegistry probe_registry() {
  core::CommandRegistry registry;
  registry.add<>("ping", CommandKind::immediate, {}, [](core::CommandContext&) -> CommandResult {
    stamps.add();
    return Json(nullptr);
  });
  registry.add<>("ping_async", CommandKind::asynchronous, {}, [](core::CommandContext&) -> CommandResult {
    stamps.add();
    return Json(nullptr);
  });
  registry.add<>("stamps_clear", CommandKind::immediate, {}, [](core::CommandContext&) -> CommandResult {
    stamps.clear();
    return Json(nullptr);
  });
  registry.add<>("stamps_percentiles", CommandKind::immediate, {},
                 [](core::CommandContext&) -> CommandResult { return stamps.percentiles(); });
  // Emits `count` events spread evenly over `spread_ms` (0: all at once), like a chatty engine.
  registry.add<std::string, std::string>(
      "flood", CommandKind::asynchronous, {"count", "spread_ms"},
      [](core::CommandContext& ctx, std::string count_text, std::string spread_text) -> CommandResult {
        const int count = std::stoi(count_text), spread = std::stoi(spread_text);
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < count; ++i) {
          if (spread > 0) std::this_thread::sleep_until(start + std::chrono::microseconds(1000LL * spread * i / count));
          ctx.emitter.emit("flood", "engine line " + std::to_string(i) + " GET /some/file.txt 200");
        }
        return Json(nullptr);
      });
  return registry;
}

constexpr const char* kMeasure = R"JS(
const { invoke, listen } = window.__TARVEL__;
const median = (list) => { const s = [...list].sort((a, b) => a - b); return s[Math.floor(s.length / 2)]; };
async function roundTrips(name) {
  for (let i = 0; i < 300; i++) await invoke(name);
  const perCall = [];
  for (let batch = 0; batch < 100; batch++) {
    const start = performance.now();
    for (let i = 0; i < 20; i++) await invoke(name);
    perCall.push((performance.now() - start) / 20);
  }
  return median(perCall);
}
async function percentiles(name) {
  for (let i = 0; i < 300; i++) await invoke(name);
  await invoke("stamps_clear");
  for (let i = 0; i < 3000; i++) await invoke(name);
  return invoke("stamps_percentiles");
}
async function burst(count, name) {
  const start = performance.now();
  await Promise.all(Array.from({ length: count }, () => invoke(name)));
  return performance.now() - start;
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
result.round_trip_ms_median_immediate = await roundTrips("ping");
result.round_trip_ms_median_pool = await roundTrips("ping_async");
result.round_trip_ms_immediate = await percentiles("ping");
result.round_trip_ms_pool = await percentiles("ping_async");
const bursts = [], immediateBursts = [];
for (let i = 0; i < 5; i++) {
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
  if (!gtk_init_check(&argc, &argv)) return 1;
  core::AppState state;
  shell::ShellHost host;
  const core::Locations locations;
  const auto registry = probe_registry();
  core::CommandDispatcher dispatcher(registry, {state, host, host, locations});
  shell::Bridge bridge(
      dispatcher, [](const std::string&, const Json&, shell::Bridge::Reply reply) { reply(Json(nullptr)); }, "main");
  host.attach(&bridge, nullptr);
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
  struct Outcome {
    std::string* output;
    bool* done;
  } outcome{&output, &done};
  webkit_web_view_call_async_javascript_function(
      page.view(), kMeasure, -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        if (JSCValue* value =
                webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error)) {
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
  std::fflush(stdout);
  std::error_code ignored;
  std::filesystem::remove_all(scratch, ignored);
  _exit(0);
}
