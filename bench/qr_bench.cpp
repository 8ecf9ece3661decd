// How long generate_qr takes from text to data URL: a typical address, and the largest symbols there are.
#include <benchmark/benchmark.h>

#include <string>

#include <qrcodegen/qrcodegen.hpp>

#include "core/qr_image.hpp"

namespace {

std::string repeat_to(std::string_view pattern, std::size_t size) {
  std::string text;
  while (text.size() < size) text += pattern;
  text.resize(size);
  return text;
}

void generate(benchmark::State& state, const std::string& text) {
  for (auto _ : state) {
    auto response = tarvel::core::generate_qr(text);
    if (!response) {
      state.SkipWithError(response.error().c_str());
      break;
    }
    benchmark::DoNotOptimize(response->data);
  }
  state.counters["bytes_in"] = static_cast<double>(text.size());
}

// An address with a port and a random route, 60 characters in all.
std::string url60() { return "http://192.168.100.200:8080/" + repeat_to("k3v9x2m7", 32); }

void BM_Url60(benchmark::State& state) { generate(state, url60()); }

// The level-M capacity of version 40 in each mode.
void BM_Version40Bytes(benchmark::State& state) { generate(state, repeat_to("abcdefghijklmnopqrstuvwxyz", 2331)); }
void BM_Version40Digits(benchmark::State& state) { generate(state, repeat_to("0123456789", 5596)); }
void BM_Version40Mixed(benchmark::State& state) {
  generate(state, repeat_to("http://[fd12::7]:8080/文件/ABC0123456789/", 2200));
}

// The QR library alone with its own eight-mask search, for the same texts: what the whole of generate_qr
// (segmentation, symbol with our mask choice, PNG, Base64) is to be compared with.
void library_symbol(benchmark::State& state, const std::string& text) {
  const std::vector<std::uint8_t> bytes(text.begin(), text.end());
  for (auto _ : state) {
    auto symbol = qrcodegen::QrCode::encodeSegments({qrcodegen::QrSegment::makeBytes(bytes)},
                                                    qrcodegen::QrCode::Ecc::MEDIUM, 1, 40, -1, false);
    benchmark::DoNotOptimize(symbol);
  }
}
void BM_LibrarySymbolUrl60(benchmark::State& state) { library_symbol(state, url60()); }
void BM_LibrarySymbolVersion40(benchmark::State& state) {
  library_symbol(state, repeat_to("abcdefghijklmnopqrstuvwxyz", 2331));
}

void BM_TooLong(benchmark::State& state) {
  const std::string text(2332, 'x');
  for (auto _ : state) benchmark::DoNotOptimize(tarvel::core::generate_qr(text));
}

constexpr int kRepetitions = 15;

}  // namespace

BENCHMARK(BM_Url60)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Version40Bytes)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Version40Digits)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_Version40Mixed)->Unit(benchmark::kMillisecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_LibrarySymbolUrl60)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);
BENCHMARK(BM_LibrarySymbolVersion40)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(kRepetitions)
    ->ReportAggregatesOnly(true);
BENCHMARK(BM_TooLong)->Unit(benchmark::kMicrosecond)->Repetitions(kRepetitions)->ReportAggregatesOnly(true);

BENCHMARK_MAIN();
