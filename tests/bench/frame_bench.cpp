// A running clock's frame through the layer, on the null backend, at three
// screen sizes: each iteration is one timer tick (the second hand moves a
// tenth, and the seconds roll over with the real clock) and the paint that
// follows, as the saver's loop runs them. Beside it, the floor: a
// memset and a memcpy of a screen-sized buffer, the least a frame that
// cleared and copied the whole screen would cost. With repetitions, the
// fastest and the slowest repetition are reported too (_min, _max), for the
// range beside the median.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <vector>

#include "bench_saver.h"

namespace {

void Frame(benchmark::State& state) {
    int width = static_cast<int>(state.range(0)), height = static_cast<int>(state.range(1));
    HWND window = CreateBenchSaver(width, height);
    // A second of frames first, so that the buffer and the window are in
    // their steady state.
    for (int i = 0; i < 10; ++i) {
        BenchFrame(window);
    }
    for (auto _ : state) {
        BenchFrame(window);
    }
    // Its WM_DESTROY releases the back buffer, as at the end of a run.
    DestroyWindow(window);
}

void Floor(benchmark::State& state) {
    size_t count = static_cast<size_t>(state.range(0)) * static_cast<size_t>(state.range(1));
    std::vector<uint32_t> buffer(count, 1), image(count, 2);
    for (auto _ : state) {
        memset(buffer.data(), 0, count * sizeof(uint32_t));
        benchmark::ClobberMemory();
        memcpy(image.data(), buffer.data(), count * sizeof(uint32_t));
        benchmark::ClobberMemory();
    }
}

double Fastest(const std::vector<double>& times) {
    return times.empty() ? 0 : *std::min_element(times.begin(), times.end());
}

double Slowest(const std::vector<double>& times) {
    return times.empty() ? 0 : *std::max_element(times.begin(), times.end());
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Args({1024, 768})->Args({1920, 1080})->Args({3840, 2160})->Unit(benchmark::kMicrosecond);
    b->ComputeStatistics("min", Fastest)->ComputeStatistics("max", Slowest);
}

BENCHMARK(Frame)->Apply(Sizes);
BENCHMARK(Floor)->Apply(Sizes);

}  // namespace

BENCHMARK_MAIN();
