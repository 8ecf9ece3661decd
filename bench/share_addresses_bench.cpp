// How long list_share_addresses takes to answer: the whole command on this machine's interfaces (run it through
// bench/share_addresses.sh for a namespace with 20 of them), and the ranking alone over 20 listed interfaces.
#include <benchmark/benchmark.h>

#include <fmt/format.h>

#include "core/commands.hpp"
#include "core/server_urls.hpp"
#include "core/share_addresses.hpp"
#include "test_support.hpp"

namespace {

using namespace tarvel;

// Times a command through the registry, as a caller would reach it, and separately the ranking
// function on made-up interfaces. The first depends on the machine's real network links, so it
// reports their number and the number of URLs beside the time. The second has fixed input and can
// be compared between machines with different networks. In both, the URLs are built before the
// timed loop.
void BM_ListShareAddressesCommand(benchmark::State& state) {
  test::ScratchDir scratch;
  test::RecordingHost host;
  const core::Locations locations = test::locations_for(scratch / "tarvel-gui", scratch / "home");
  core::AppState app;
  const auto urls = core::build_server_urls("0.0.0.0", 8080, "", platform::system_address_source());
  if (auto cell = app.share_urls.lock()) **cell = urls;
  core::CommandContext ctx{app, host, host, locations};
  const core::CommandRegistry registry = core::make_command_registry();
  for (auto _ : state) {
    auto answer = registry.run("list_share_addresses", core::Json::object(), ctx);
    if (!answer) {
      state.SkipWithError(answer.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(answer);
  }
  state.counters["urls"] = static_cast<double>(urls.size());
  state.counters["interfaces"] = static_cast<double>(platform::system_address_source().links()->size());
}
// Wall-clock time also counts any waiting on the system, which CPU time would miss.
BENCHMARK(BM_ListShareAddressesCommand)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_RankTwentyInterfaces(benchmark::State& state) {
  std::vector<platform::NetworkLink> links;
  std::vector<std::string> urls;
  for (int i = 0; i < 20; ++i) {
    const std::string ip = fmt::format("10.{}.0.2", i);
    platform::NetworkLink link{fmt::format("br-{:012x}", i),
                               platform::LinkMedium::ethernet,
                               "bridge",
                               i == 19,
                               {*platform::parse_ip_address(ip)}};
    links.push_back(link);
    urls.push_back(fmt::format("http://{}:8080", ip));
  }
  for (auto _ : state) benchmark::DoNotOptimize(core::rank_share_addresses(urls, links));
}
BENCHMARK(BM_RankTwentyInterfaces)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
