// Render cost of the studio families at preview size: every preset, every layer type drawn on top of
// a base, and a recipe with sixteen layers against the same recipe without them.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <vector>

#include "studio/layers.h"
#include "studio/presets.h"
#include "studio/render.h"
#include "studio/vocab.h"

namespace {

constexpr int kPreview = 512;

StudioLayer layerOf(std::string_view type, std::int64_t scale, double width) {
  return presetLayer(type, "#c08040", 0.7, scale, width);
}

// A plain creative base without layers.
StudioRequest plainBase() {
  StudioRequest r = creativePresets()[0];
  r.Style = "stone";
  r.Layers.clear();
  return r;
}

void BM_Preset(benchmark::State& state) {
  const StudioRequest recipe = allStudioPresets()[static_cast<std::size_t>(state.range(0))];
  state.SetLabel(recipe.Name + " (" + recipe.Style + ")");
  for (auto _ : state) {
    Result<Image> img = renderStudio(kPreview, recipe);
    if (!img) state.SkipWithError(img.error().c_str());
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_Preset)->DenseRange(0, 47)->Unit(benchmark::kMillisecond)->UseRealTime();

// The compositor alone: one layer of each type over a ready base image.
void BM_LayerOnTop(benchmark::State& state) {
  const std::string_view type = studioLayerTypes[static_cast<std::size_t>(state.range(0))];
  StudioRequest base = plainBase();
  Result<Image> img = renderStudio(kPreview, base);
  if (!img) {
    state.SkipWithError(img.error().c_str());
    return;
  }
  StudioRequest withLayer = base;
  withLayer.Layers.push_back(layerOf(type, 6, 0.04));
  state.SetLabel(std::string(type));
  for (auto _ : state) {
    Image out = applyCreativeLayers(*img, withLayer);
    benchmark::DoNotOptimize(out);
  }
}
BENCHMARK(BM_LayerOnTop)->DenseRange(0, 29)->Unit(benchmark::kMillisecond)->UseRealTime();

StudioRequest sixteenLayers() {
  StudioRequest r = plainBase();
  const char* types[16] = {"panelgrid", "bricks", "hex",     "herringbone", "chevron", "dots",  "rivets", "vents",
                           "circuits",  "scratches", "cracks", "stains",     "corrosion", "grain", "marble", "glow"};
  for (int i = 0; i < 16; ++i) r.Layers.push_back(layerOf(types[i], 2 + i, 0.03));
  return r;
}

void BM_SixteenLayers(benchmark::State& state) {
  const StudioRequest recipe = sixteenLayers();
  for (auto _ : state) {
    Result<Image> img = renderStudio(kPreview, recipe);
    if (!img) state.SkipWithError(img.error().c_str());
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_SixteenLayers)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_SixteenLayersBase(benchmark::State& state) {
  StudioRequest recipe = sixteenLayers();
  recipe.Layers.clear();
  for (auto _ : state) {
    Result<Image> img = renderStudio(kPreview, recipe);
    if (!img) state.SkipWithError(img.error().c_str());
    benchmark::DoNotOptimize(img);
  }
}
BENCHMARK(BM_SixteenLayersBase)->Unit(benchmark::kMillisecond)->UseRealTime();

// Both renders alternating in one loop, so that a noisy machine slows both alike: the counters are
// the mean milliseconds of each and their ratio.
void BM_SixteenLayersAgainstBase(benchmark::State& state) {
  const StudioRequest layered = sixteenLayers();
  StudioRequest base = layered;
  base.Layers.clear();
  double baseSeconds = 0, layeredSeconds = 0;
  auto timed = [&state](const StudioRequest& r) {
    const auto t0 = std::chrono::steady_clock::now();
    Result<Image> img = renderStudio(kPreview, r);
    if (!img) state.SkipWithError(img.error().c_str());
    benchmark::DoNotOptimize(img);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  };
  for (auto _ : state) {
    baseSeconds += timed(base);
    layeredSeconds += timed(layered);
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["base_ms"] = baseSeconds * 1000 / n;
  state.counters["layered_ms"] = layeredSeconds * 1000 / n;
  state.counters["ratio"] = layeredSeconds / baseSeconds;
}
BENCHMARK(BM_SixteenLayersAgainstBase)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
