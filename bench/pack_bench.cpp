// Pack export cost: every mode with WAL files (time, peak RSS, and where the time goes), the colour
// lookup table, and our quantisation of native images against ImageMagick's ordered-dither remap of
// the same images (bench/pack_peer.sh runs the peer and prints the ratio).
//
// PACK_BENCH_DUMP=<dir> writes the native images and the palette (entries 0..254) as PNG files there
// for the peer.
#include <benchmark/benchmark.h>
#include <sys/resource.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "imaging/pcx.h"
#include "imaging/png.h"
#include "studio/pack.h"
#include "studio/quantize.h"
#include "studio/render.h"
#include "studio/wal_writer.h"

namespace {

double seconds(std::chrono::nanoseconds ns) { return std::chrono::duration<double>(ns).count(); }

double peakRssMB() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_maxrss) / 1024.0;
}

// The game palette from the fixtures when present, else a made-up one of 256 distinct colours.
const Palette& benchPalette() {
  static const Palette palette = [] {
    const auto source = std::filesystem::path(__FILE__).parent_path().parent_path();
    std::ifstream f(source / "../shared/fixtures/quake2/colormap.pcx", std::ios::binary);
    Palette p{};
    if (f) {
      std::string data((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
      if (pcxPalette(data, p)) return p;
    }
    for (int i = 0; i < 256; ++i) {
      p[3 * i] = static_cast<std::uint8_t>(i);
      p[3 * i + 1] = static_cast<std::uint8_t>(255 - i);
      p[3 * i + 2] = static_cast<std::uint8_t>((7 * i) & 255);
    }
    return p;
  }();
  return palette;
}

// The native images of the industrial collection (48 x 128 x 128), rendered once.
const std::vector<Image>& collectionNatives() {
  static const std::vector<Image> natives = [] {
    std::vector<Image> out;
    for (const StudioRequest& r : collectionRecipes()) {
      Result<Image> master = renderStudio(masterSize(r.Size), r);
      if (!master) std::abort();
      out.push_back(rescaleBox(*master, static_cast<int>(r.Size), static_cast<int>(r.Size)));
    }
    if (const char* dir = std::getenv("PACK_BENCH_DUMP")) {
      std::filesystem::create_directories(dir);
      for (std::size_t i = 0; i < out.size(); ++i) {
        Result<std::string> png = encodePNG(out[i]);
        std::ofstream(std::string(dir) + "/native" + std::to_string(i) + ".png", std::ios::binary) << *png;
      }
      Image pal;
      pal.width = 255;
      pal.height = 1;
      for (int n = 0; n < 255; ++n) {
        for (int c = 0; c < 3; ++c) pal.rgba.push_back(benchPalette()[3 * n + c]);
        pal.rgba.push_back(255);
      }
      std::ofstream(std::string(dir) + "/palette.png", std::ios::binary) << *encodePNG(pal);
    }
    return out;
  }();
  return natives;
}

const char* const kModes[] = {"single", "starter", "collection", "creative", "architecture"};

void BM_Export(benchmark::State& state) {
  StudioPackRequest request;
  request.Mode = kModes[state.range(0)];
  request.IncludeWAL = true;
  request.Single = collectionRecipes()[0];
  state.SetLabel(request.Mode);
  PackTimings t;
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    if (Status s = packStudio(out, request, benchPalette(), std::time(nullptr), &t); !s) {
      state.SkipWithError(s.error().c_str());
      return;
    }
    bytes = out.size();
  }
  const double n = static_cast<double>(state.iterations());
  state.counters["render_s"] = seconds(t.render) / n;
  state.counters["png_s"] = seconds(t.png) / n;
  state.counters["rescale_s"] = seconds(t.rescale) / n;
  state.counters["quantise_s"] = seconds(t.quantise) / n;
  state.counters["lut_s"] = seconds(t.lut) / n;
  state.counters["zip_s"] = seconds(t.zip) / n;
  state.counters["archive_MB"] = static_cast<double>(bytes) / 1e6;
  state.counters["peakRSS_MB"] = peakRssMB();
}
BENCHMARK(BM_Export)->DenseRange(0, 4)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime()->UseRealTime();

void BM_ColorLUT(benchmark::State& state) {
  for (auto _ : state) benchmark::DoNotOptimize(makeColorLUT(benchPalette()));
}
BENCHMARK(BM_ColorLUT)->Unit(benchmark::kMillisecond);

// Level 0 only: the like-for-like of the peer's remap of each native image.
void BM_QuantiseNatives(benchmark::State& state) {
  const auto& natives = collectionNatives();
  const ColorLUT lut = makeColorLUT(benchPalette());
  for (auto _ : state) {
    for (const Image& im : natives) benchmark::DoNotOptimize(indexedPalette(im, lut));
  }
  state.counters["images"] = static_cast<double>(natives.size());
}
BENCHMARK(BM_QuantiseNatives)->Unit(benchmark::kMillisecond);

// The whole WAL writer over the same images: four levels, each reduced and dithered.
void BM_WalNatives(benchmark::State& state) {
  const auto& natives = collectionNatives();
  const ColorLUT lut = makeColorLUT(benchPalette());
  for (auto _ : state) {
    for (const Image& im : natives) benchmark::DoNotOptimize(walBytes(im, "ir_panel01", "", 0, 0, 0, lut));
  }
}
BENCHMARK(BM_WalNatives)->Unit(benchmark::kMillisecond);

}  // namespace
