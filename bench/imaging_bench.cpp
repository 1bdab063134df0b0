// The preview path end to end (decode, thumbnail, PNG encode) per format, beside Pillow doing the
// same steps on the same files; and the PNG encoder's settings compared on typical images.
#include <benchmark/benchmark.h>
#include <httplib.h>
#include <jpeglib.h>
#include <png.h>
#include <stdlib.h>
#include <zlib.h>

#include <algorithm>
#include <time.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <fstream>
#include <map>
#include <string>
#include <thread>
#include <vector>

#include "imaging/decode.h"
#include "imaging/pcx.h"
#include "imaging/png.h"
#include "imaging/thumbnail.h"
// The fixture builders are plain code without test dependencies; the benchmark compiles them in.
#include "support/imaging_fixtures.cpp"

namespace {

// A texture-like field: smooth shapes, fine grain and flat patches, index or channel 0..255.
int field(int x, int y, int size, int channel) {
  // size divides both axes, so a picture that is not square keeps its shapes undistorted: at 320 x
  // 200 with size 320, v stops just short of 0.625.
  const double u = double(x) / size, v = double(y) / size;
  // The hash mixes position and channel, and its unsigned products wrap by definition, so the
  // grain looks random yet is the same on every run.
  std::uint32_t h = std::uint32_t(x) * 374761393u + std::uint32_t(y) * 668265263u + std::uint32_t(channel) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  const int grain = int(h >> 28);  // 0..15
  // The waves keep shape within 0.05 to 0.95, so with grain added the value stays between about 10
  // and 205.
  const double shape = 0.5 + 0.25 * std::sin(u * 19.0 + channel) * std::cos(v * 13.0) + 0.2 * std::sin((u + v) * 7.0);
  // Blocks of 16 x 16 whose block coordinates add up to a multiple of 5 are flat: pixel (85, 3)
  // lies in block (5, 0) and gets 40, 70 or 100 for channels 0 to 2.
  const bool flat = ((x / 16) + (y / 16)) % 5 == 0;
  return flat ? 40 + channel * 30 : std::clamp(int(shape * 200.0) + grain, 0, 255);
}

Palette gamePalette() {
  Palette p{};
  for (int i = 0; i < 256; ++i) {
    // Entry 100 becomes (44, 28, 155), as 300 and 540 wrap at 256. Blue differs in each entry, so
    // no two indices share a colour.
    p[3 * i] = std::uint8_t((i * 3) & 255);
    p[3 * i + 1] = std::uint8_t((i * 5 + 40) & 255);
    p[3 * i + 2] = std::uint8_t(255 - i);
  }
  return p;
}

std::string walFile(int size) {
  // Each level halves the side: 64 gives 64, 32, 16 and 8. Shifting x and y left samples the
  // full-size field at wider steps, so smaller levels show the same picture without averaging.
  std::array<std::vector<std::uint8_t>, 4> levels;
  for (int i = 0; i < 4; ++i) {
    const int s = size >> i;
    for (int y = 0; y < s; ++y)
      for (int x = 0; x < s; ++x) levels[i].push_back(std::uint8_t(field(x << i, y << i, size, 0)));
  }
  return fixtures::makeWAL(std::uint32_t(size), std::uint32_t(size), levels);
}

std::string pcxFile(int w, int h) {
  std::vector<std::uint8_t> indices;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) indices.push_back(std::uint8_t(field(x, y, w, 0)));
  const Palette p = gamePalette();
  return fixtures::makePCX(indices, w, h, &p);
}

std::string tgaFile(int size) {
  std::string pixels;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      for (int c = 0; c < 4; ++c) pixels += char(c == 3 ? 255 : field(x, y, size, c));
  return fixtures::tgaHeader(0, 0, 10, size, size, 32, 8) + fixtures::tgaRLE(pixels, 4, size);
}

Image rgbImage(int size) {
  Image im;
  im.width = im.height = size;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x)
      for (int c = 0; c < 4; ++c) im.rgba.push_back(std::uint8_t(c == 3 ? 255 : field(x, y, size, c)));
  return im;
}

// A PNG as other tools write it: zlib level 6, adaptive filters.
std::string pngFile(int size) {
  std::string out;
  if (!encodePNGWith(rgbImage(size), PngSettings{6, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS, true}, out)) std::abort();
  return out;
}


std::string jpegFile(int size) {
  const Image im = rgbImage(size);
  jpeg_compress_struct c;
  jpeg_error_mgr e;
  c.err = jpeg_std_error(&e);
  jpeg_create_compress(&c);
  // With a null buffer and zero length, jpeg_mem_dest allocates and grows the memory itself, and
  // the caller has to release it with free.
  unsigned char* buffer = nullptr;
  unsigned long length = 0;
  jpeg_mem_dest(&c, &buffer, &length);
  c.image_width = JDIMENSION(size);
  c.image_height = JDIMENSION(size);
  c.input_components = 4;
  // This libjpeg-turbo colour space takes the RGBA rows as they are and ignores the alpha byte. It
  // must be set before jpeg_set_defaults, which chooses the JPEG's own colour space from it; the
  // quality comes after, or the defaults would replace it.
  c.in_color_space = JCS_EXT_RGBA;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 90, TRUE);
  jpeg_start_compress(&c, TRUE);
  // jpeg_write_scanlines advances next_scanline, which is what ends this loop.
  while (c.next_scanline < c.image_height) {
    JSAMPROW row = const_cast<std::uint8_t*>(im.rgba.data()) + std::size_t(c.next_scanline) * size * 4;
    jpeg_write_scanlines(&c, &row, 1);
  }
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // buffer and length are final only after jpeg_finish_compress, so the copy is made here and not
  // earlier.
  std::string out(reinterpret_cast<char*>(buffer), length);
  free(buffer);
  return out;
}

struct Input {
  // Labels the benchmark and names the sample file, and is the key by which Pillow's figure is
  // found again.
  std::string name;
  std::string format;
  std::string data;
  int width, height;
};

const std::vector<Input>& inputs() {
  // Static because the registered benchmarks keep pointers to these elements; the vector must not
  // change after it is built.
  static const std::vector<Input> all = {
      {"wal64", "wal", walFile(64), 64, 64},
      {"wal256", "wal", walFile(256), 256, 256},
      {"wal512", "wal", walFile(512), 512, 512},
      {"pcx320x200", "pcx", pcxFile(320, 200), 320, 200},
      {"tga512rle32", "tga", tgaFile(512), 512, 512},
      {"png1024", "png", pngFile(1024), 1024, 1024},
      {"jpeg1024", "jpg", jpegFile(1024), 1024, 1024},
  };
  return all;
}

std::string benchDir() {
  const std::string self = __FILE__;
  return self.substr(0, self.rfind('/'));
}

// Pillow's figures for every input, measured once in a child process on the same files.
const std::map<std::string, double>& pillowNsPerPixel() {
  static const std::map<std::string, double> figures = [] {
    std::map<std::string, double> out;
    // mkdtemp replaces the X's in place, so this must be a writable array. If it fails, the map
    // stays empty and the Pillow counters are left out.
    char dir[] = "/tmp/vantorel-bench-XXXXXX";
    if (!mkdtemp(dir)) return out;
    for (const auto& in : inputs()) {
      // The stream closes at the end of each round, so every file is complete before the child
      // process starts.
      std::ofstream f(std::string(dir) + "/" + in.name + "." + in.format, std::ios::binary);
      f.write(in.data.data(), std::streamsize(in.data.size()));
    }
    const std::string command = "/usr/bin/python3 " + benchDir() + "/pillow_imaging.py " + dir +
                                " " + std::to_string(kPreviewPng.level) + " 2>/dev/null";
    if (FILE* p = popen(command.c_str(), "r")) {
      // The scan reads at most 63 characters plus the terminator into name, and stops at the first
      // output that is not a name and a number. Figures read up to then are kept.
      char name[64];
      double ns = 0;
      while (std::fscanf(p, "%63s %lf", name, &ns) == 2) out[name] = ns;
      // pclose waits for the child to end, so the folder is removed only after the script has
      // finished with it.
      pclose(p);
    }
    std::system((std::string("rm -rf ") + dir).c_str());
    return out;
  }();
  return figures;
}

// CPU time of this thread: the machine is shared, so wall time would count other work too.
std::int64_t threadNs() {
  timespec t;
  // Work done on other threads is not counted, so this clock suits only steps that run on the
  // calling thread.
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return std::int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

void pipeline(benchmark::State& state, const Input* in) {
  const Palette palette = gamePalette();
  std::int64_t ns = 0;
  std::size_t bytes = 0;
  for (auto _ : state) {
    const std::int64_t start = threadNs();
    Result<Image> image = decodeImage(in->data, in->format, 0, palette);
    // Returning here skips the counters, which would otherwise be worked out from an incomplete
    // run.
    if (!image) {
      state.SkipWithError(image.error().c_str());
      return;
    }
    const Image small = thumbnail(*image, kThumbnailBound);
    std::string png;
    if (!encodePNGInto(small, png)) std::abort();
    benchmark::DoNotOptimize(png.data());
    ns += threadNs() - start;
    bytes = png.size();
  }
  // The cost is spread over the input's pixels, not the thumbnail's. For 256 x 256, 10 iterations
  // totalling 65,536,000 ns give 100 ns per pixel; a Pillow figure of 250 would make x_faster 2.5.
  const double pixels = double(in->width) * in->height;
  const double ours = double(ns) / double(state.iterations()) / pixels;
  state.counters["ns_per_px"] = ours;
  state.counters["png_bytes"] = double(bytes);
  // The first call runs the Python script, so it stands after the loop, outside the timed
  // iterations.
  const auto& pillow = pillowNsPerPixel();
  if (auto it = pillow.find(in->name); it != pillow.end()) {
    state.counters["pillow_ns_per_px"] = it->second;
    state.counters["x_faster"] = it->second / ours;
  }
}

// --- PNG settings: encode time and size for previews ---

struct Setting {
  const char* name;
  PngSettings s;
};

const std::vector<Setting>& settings() {
  // Most entries vary one thing around l1_sub: level, strategy or filter. l1_sub_rgba differs from
  // it only in the last flag. Benchmarks hold pointers into this vector, so it too must stay
  // unchanged.
  static const std::vector<Setting> all = {
      {"l0_none", {0, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE, true}},
      {"l1_none", {1, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE, true}},
      {"l1_sub", {1, Z_DEFAULT_STRATEGY, PNG_FILTER_SUB, true}},
      {"l1_up", {1, Z_DEFAULT_STRATEGY, PNG_FILTER_UP, true}},
      {"l1_paeth", {1, Z_DEFAULT_STRATEGY, PNG_FILTER_PAETH, true}},
      {"l1_all", {1, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS, true}},
      {"l1_sub_rle", {1, Z_RLE, PNG_FILTER_SUB, true}},
      {"l1_up_rle", {1, Z_RLE, PNG_FILTER_UP, true}},
      {"l1_sub_huff", {1, Z_HUFFMAN_ONLY, PNG_FILTER_SUB, true}},
      {"l1_up_huff", {1, Z_HUFFMAN_ONLY, PNG_FILTER_UP, true}},
      {"l1_none_huff", {1, Z_HUFFMAN_ONLY, PNG_FILTER_NONE, true}},
      {"l1_none_rle", {1, Z_RLE, PNG_FILTER_NONE, true}},
      {"l1_sub_rgba", {1, Z_DEFAULT_STRATEGY, PNG_FILTER_SUB, false}},
      {"l2_sub", {2, Z_DEFAULT_STRATEGY, PNG_FILTER_SUB, true}},
      {"l3_sub", {3, Z_DEFAULT_STRATEGY, PNG_FILTER_SUB, true}},
      {"l6_all", {6, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS, true}},
  };
  return all;
}

// The game's b_pv_v1a1.wal (128 x 256) with the game palette, tiled to 512 x 512; empty when the
// sample files are not beside the project.
Image realTexture() {
  const std::string root = benchDir() + "/../../shared/fixtures/quake2/";
  std::string colormap, wal;
  {
    // A file that cannot be opened gives an empty string, not an error; the checks below then
    // decide whether an image can be made.
    std::ifstream a(root + "colormap.pcx", std::ios::binary), b(root + "b_pv_v1a1.wal", std::ios::binary);
    colormap.assign(std::istreambuf_iterator<char>(a), {});
    wal.assign(std::istreambuf_iterator<char>(b), {});
  }
  Palette palette;
  if (!pcxPalette(colormap, palette)) return {};
  Result<Image> tile = decodeImage(wal, "wal", 0, palette);
  if (!tile) return {};
  Image out;
  out.width = out.height = 512;
  out.rgba.resize(512 * 512 * 4);
  // The remainders repeat the tile: with a 128 x 256 tile, pixel (300, 300) copies tile pixel (44,
  // 44), four bytes at a time.
  for (int y = 0; y < 512; ++y)
    for (int x = 0; x < 512; ++x)
      std::memcpy(&out.rgba[(std::size_t(y) * 512 + x) * 4],
                  &tile->rgba[(std::size_t(y % tile->height) * tile->width + x % tile->width) * 4], 4);
  return out;
}

void encodeSetting(benchmark::State& state, const Setting* setting, int which) {
  // 0: a 512 x 512 synthetic WAL decoded, 1: its 220 x 220 thumbnail, 2: a 512 x 512 smooth
  // true-colour image (studio-like), 3: a real game texture tiled to 512 x 512.
  static const Image wal = *decodeImage(walFile(512), "wal", 0, gamePalette());
  // Made from wal, so it must be declared after it. These images are built on the first call and
  // shared by all settings, which keeps decoding and scaling out of the timed loop.
  static const Image thumb = thumbnail(wal, 220);
  static const Image smooth = rgbImage(512);
  static const Image real = realTexture();
  const Image& image = which == 0 ? wal : which == 1 ? thumb : which == 2 ? smooth : real;
  // Width 0 marks the image realTexture returns when it has no sample to show; the other settings
  // and images still run.
  if (image.width == 0) {
    state.SkipWithError("game sample files not found");
    return;
  }
  std::size_t bytes = 0;
  for (auto _ : state) {
    std::string out;
    if (!encodePNGWith(image, setting->s, out)) std::abort();
    bytes = out.size();
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["png_bytes"] = double(bytes);
  state.counters["px"] = double(image.width) * image.height;
}

// One preview over the loopback: encode with the setting, answer it from an in-process HTTP server,
// fetch it with a client and decode it again (as the browser would). Wall time of the whole trip.
void loopbackTrip(benchmark::State& state, const Setting* setting, int which) {
  static const Image thumb = thumbnail(*decodeImage(walFile(512), "wal", 0, gamePalette()), 220);
  static const Image real = realTexture();
  const Image& image = which == 0 ? thumb : real;
  if (image.width == 0) {
    state.SkipWithError("game sample files not found");
    return;
  }
  httplib::Server server;
  // The handler encodes anew for each request, so encoding is part of every trip. It refers to
  // this function's locals, so the server must have stopped before they go out of scope.
  server.Get("/p", [&](const httplib::Request&, httplib::Response& res) {
    std::string body;
    if (!encodePNGWith(image, setting->s, body)) std::abort();
    res.set_content(body, "image/png");
  });
  // The system picks a free port, so the runs need no fixed number.
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread thread([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  httplib::Client client("127.0.0.1", port);
  // Lets trips share a connection, so that connecting does not weigh on each one.
  client.set_keep_alive(true);
  std::size_t bytes = 0;
  for (auto _ : state) {
    auto r = client.Get("/p");
    if (!r || r->status != 200) std::abort();
    Result<Image> back = decodePNG(r->body);
    if (!back) std::abort();
    bytes = r->body.size();
  }
  // stop makes listen_after_bind return, and join waits for that. Without the join, destroying a
  // thread that is still joinable would end the program.
  server.stop();
  thread.join();
  state.counters["png_bytes"] = double(bytes);
}

// Initialising this constant registers the benchmarks during static initialisation. It also builds
// every input file then, even for benchmarks that a filter leaves out.
const bool registered = [] {
  for (const auto& in : inputs()) {
    benchmark::RegisterBenchmark(("Preview/" + in.name).c_str(), pipeline, &in)->Unit(benchmark::kMicrosecond);
  }
  // The position of a name is the number passed as which, so this order must match the choice in
  // encodeSetting.
  const char* images[] = {"wal512", "thumb220", "smooth512", "game512"};
  for (const auto& s : settings()) {
    for (int which = 0; which < 4; ++which) {
      benchmark::RegisterBenchmark((std::string("PngEncode/") + images[which] + "/" + s.name).c_str(), encodeSetting, &s,
                                   which)
          ->Unit(benchmark::kMicrosecond);
    }
  }
  // loopbackTrip numbers its images differently: here 1 is the game texture, while in
  // encodeSetting it is the thumbnail.
  const char* tripImages[] = {"thumb220", "game512"};
  for (const auto& s : settings()) {
    for (int which = 0; which < 2; ++which) {
      // Real time is needed because the encoding runs on a server thread, which the benchmark
      // thread's CPU time would miss.
      benchmark::RegisterBenchmark((std::string("LoopbackTrip/") + tripImages[which] + "/" + s.name).c_str(),
                                   loopbackTrip, &s, which)
          ->Unit(benchmark::kMicrosecond)
          ->UseRealTime();
    }
  }
  return true;
}();

}  // namespace
