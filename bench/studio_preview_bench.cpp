// Studio render speed: a 512 x 512 preview per industrial style, one thread and all cores, its PNG
// encoding, the whole preview answer of every built-in preset, and the floor of 13 bare noise
// evaluations per pixel.
#include <benchmark/benchmark.h>

#include <thread>

#include "app/studio_replies.h"
#include "common/limits.h"
#include "imaging/png.h"
#include "studio/noise.h"
#include "studio/presets.h"
#include "studio/render.h"

namespace {

constexpr int kEdge = 512;

const StudioRequest& preset(int i) { return industrialPresets()[static_cast<std::size_t>(i)]; }

void RenderOneThread(benchmark::State& state) {
  const StudioRequest& r = preset(static_cast<int>(state.range(0)));
  state.SetLabel(r.Style);
  for (auto _ : state) {
    auto img = renderStudio(kEdge, r, 1);
    benchmark::DoNotOptimize(img);
  }
}

void RenderAllCores(benchmark::State& state) {
  const StudioRequest& r = preset(static_cast<int>(state.range(0)));
  state.SetLabel(r.Style + " x" + std::to_string(std::thread::hardware_concurrency()));
  for (auto _ : state) {
    auto img = renderStudio(kEdge, r);
    benchmark::DoNotOptimize(img);
  }
}

void EncodePNG(benchmark::State& state) {
  const StudioRequest& r = preset(static_cast<int>(state.range(0)));
  state.SetLabel(r.Style);
  const Image img = *renderStudio(kEdge, r);
  for (auto _ : state) {
    auto png = encodePNG(img);
    benchmark::DoNotOptimize(png);
  }
}

// The whole answer: decode the body, check, render with all cores, encode; for each of the 48
// built-in presets (all of native size 128, so previewed at 512). Real time; the CPU column is the
// whole process's, every thread's, which a busy machine disturbs less.
void Preview(benchmark::State& state) {
  const StudioRequest r = allStudioPresets()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(r.Name + " (" + r.Style + ")");
  const std::string body = studioJSON(r);
  MemoryBudget budget{limits::kBudgetCapBytes, limits::kBudgetSmallBytes};
  for (auto _ : state) {
    Reply reply = studioPreview(body, budget);
    benchmark::DoNotOptimize(reply);
  }
}

// The noise a material pixel needs (two fbm sums and five single fields), nothing else, one thread.
void NoiseFloor(benchmark::State& state) {
  const std::int64_t seed = 101;
  for (auto _ : state) {
    double sum = 0;
    for (int y = 0; y < kEdge; ++y) {
      const double v = (y + 0.5) / kEdge;
      for (int x = 0; x < kEdge; ++x) {
        const double u = (x + 0.5) / kEdge;
        sum += fbm(seed, u, v) + noise(93, seed + 21, u, v) + noise(256, seed + 17, u, v) + fbm(seed + 93, u, v) +
               noise(17, seed + 29, u, v) + noise(61, seed + 73, u, v) + noise(235, seed + 214, u, v);
      }
    }
    benchmark::DoNotOptimize(sum);
  }
}

}  // namespace

BENCHMARK(RenderOneThread)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(RenderAllCores)->DenseRange(0, 7)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(EncodePNG)->DenseRange(0, 7)->Unit(benchmark::kMillisecond);
BENCHMARK(Preview)
    ->DenseRange(0, 47)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime()
    ->MeasureProcessCPUTime();
BENCHMARK(NoiseFloor)->Unit(benchmark::kMillisecond);
