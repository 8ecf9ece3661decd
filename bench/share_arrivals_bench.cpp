// The arrivals watch, measured: how long after a file's last write its announcement comes (the settle time
// taken off), and what the watch of a tree of 10,000 folders costs while nothing arrives: set-up time,
// memory, CPU. A plain program rather than a Google Benchmark loop: each sample waits out a real settle time.
// Usage: share_arrivals_bench [samples] [folders]
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "core/contract.hpp"
#include "core/share_arrivals.hpp"
#include "test_support.hpp"

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using tarvel::core::Json;

constexpr auto kSettle = 2000ms;

class Announcements final : public tarvel::core::Emitter {
 public:
  void emit(std::string_view event, const Json&) override {
    if (event != tarvel::core::event::kShareFilesArrived) return;
    {
      const std::lock_guard lock(mutex_);
      ++count_;
      last_ = Clock::now();
    }
    wake_.notify_all();
  }
  // When the announcement after the `seen`-th came, or nothing within `limit`.
  std::optional<Clock::time_point> next(int seen, std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (!wake_.wait_for(lock, limit, [&] { return count_ > seen; })) return std::nullopt;
    return last_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable wake_;
  int count_ = 0;
  Clock::time_point last_;
};

long rss_kib() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.starts_with("VmRSS:")) return std::stol(line.substr(6));
  return -1;
}

double cpu_ms() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  const auto ms = [](const timeval& t) { return t.tv_sec * 1000.0 + t.tv_usec / 1000.0; };
  return ms(usage.ru_utime) + ms(usage.ru_stime);
}

// The inotify watches this process holds, as the kernel lists them (none on a system without inotify).
int system_watches() {
  int watches = 0;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator("/proc/self/fdinfo", error)) {
    std::ifstream info(entry.path());
    for (std::string line; std::getline(info, line);) watches += line.starts_with("inotify wd:") ? 1 : 0;
  }
  return watches;
}

void wait_watching(tarvel::core::ShareArrivals& arrivals) {
  for (const auto until = Clock::now() + 60s; Clock::now() < until && !arrivals.watching();)
    std::this_thread::sleep_for(1ms);
}

void latency(int samples) {
  tarvel::test::ScratchDir share;
  Announcements announcements;
  tarvel::core::ShareArrivals arrivals;
  arrivals.set_settle_time(kSettle);
  arrivals.begin(share.path(), announcements);
  wait_watching(arrivals);
  std::vector<double> late;
  for (int i = 0; i < samples; ++i) {
    {
      std::ofstream out(share / fmt::format("sample-{}.bin", i), std::ios::binary);
      out << std::string(64 * 1024, 'x');
    }
    const auto written = Clock::now();
    const auto came = announcements.next(i, kSettle + 5s);
    if (!came) {
      std::fprintf(stderr, "sample %d was never announced\n", i);
      std::exit(1);
    }
    late.push_back(std::chrono::duration<double, std::milli>(*came - written - kSettle).count());
  }
  std::sort(late.begin(), late.end());
  fmt::print(
      "last write to share-files-arrived, settle ({} ms) taken off, {} samples: median {:.1f} ms, "
      "min {:.1f} ms, max {:.1f} ms\n",
      kSettle.count(), samples, late[late.size() / 2], late.front(), late.back());
}

void idle_tree(int folders) {
  tarvel::test::ScratchDir share;
  // 100 folders of 99 each: `folders` in all below the shared one.
  const int parents = 100, children = std::max(0, folders / parents - 1);
  for (int p = 0; p < parents; ++p)
    for (int c = 0; c < std::max(children, 1); ++c)
      fs::create_directories(children > 0 ? share / fmt::format("d{}", p) / fmt::format("e{}", c)
                                          : share / fmt::format("d{}", p));
  const int made = parents * (1 + children);
  Announcements announcements;
  tarvel::core::ShareArrivals arrivals;
  const long rss_before = rss_kib();
  const double cpu_before = cpu_ms();
  const auto started = Clock::now();
  arrivals.begin(share.path(), announcements);
  wait_watching(arrivals);
  const auto set_up = std::chrono::duration<double, std::milli>(Clock::now() - started).count();
  const double cpu_set_up = cpu_ms() - cpu_before;
  const long rss_watching = rss_kib();
  const double cpu_idle_from = cpu_ms();
  std::this_thread::sleep_for(10s);
  const double cpu_idle = cpu_ms() - cpu_idle_from;
  fmt::print(
      "tree of {} folders, the shared one included ({} system watches): watched in {:.0f} ms ({:.0f} ms CPU); "
      "resident memory +{} KiB; CPU while idle for 10 s: {:.1f} ms\n",
      made + 1, system_watches(), set_up, cpu_set_up, rss_watching - rss_before, cpu_idle);
}

}  // namespace

int main(int argc, char** argv) {
  const int samples = argc > 1 ? std::atoi(argv[1]) : 15;
  const int folders = argc > 2 ? std::atoi(argv[2]) : 10000;
  latency(samples);
  idle_tree(folders);
}
