#include "imaging/png.h"

#include <png.h>

#include <zlib.h>

#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <vector>

#include "common/limits.h"

// libpng reports errors by calling our handler, which longjmps back to the setjmp in the step that
// called libpng. Every such step below keeps only plain C values alive between setjmp and the
// libpng calls, so the jump skips no destructor. Warnings are dropped: nothing is ever printed.

namespace {

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";

struct PngErrorState {
  std::jmp_buf jump;
  char message[200];
};

void onError(png_structp png, png_const_charp message) {
  auto* state = static_cast<PngErrorState*>(png_get_error_ptr(png));
  std::snprintf(state->message, sizeof state->message, "png: %s", message ? message : "decode error");
  std::longjmp(state->jump, 1);
}

void onWarning(png_structp, png_const_charp) {}

struct MemoryReader {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
};

void readFromMemory(png_structp png, png_bytep out, png_size_t length) {
  auto* reader = static_cast<MemoryReader*>(png_get_io_ptr(png));
  if (reader->size - reader->pos < length) png_error(png, "unexpected end of data");
  std::memcpy(out, reader->data + reader->pos, length);
  reader->pos += length;
}

struct ReadHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~ReadHandles() {
    if (png) png_destroy_read_struct(&png, info ? &info : nullptr, nullptr);
  }
};

struct HeaderInfo {
  png_uint_32 width;
  png_uint_32 height;
  int bitDepth;
  int colorType;
  int interlace;
};

// Reads the chunks up to the first image data. Only C values live here (see the note at the top).
bool readHeader(png_structp png, png_infop info, PngErrorState& state, HeaderInfo& header) {
  if (setjmp(state.jump)) return false;
  png_read_info(png, info);
  png_get_IHDR(png, info, &header.width, &header.height, &header.bitDepth, &header.colorType,
               &header.interlace, nullptr, nullptr);
  return true;
}

// Sets every transform to 8-bit RGBA and checks the resulting row size.
bool setTransforms(png_structp png, png_infop info, PngErrorState& state, const HeaderInfo& header,
                   png_size_t& rowBytes) {
  if (setjmp(state.jump)) return false;
  // 16-bit samples keep their high byte, as other viewers show them.
  if (header.bitDepth == 16) png_set_strip_16(png);
  if (header.colorType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (header.colorType == PNG_COLOR_TYPE_GRAY && header.bitDepth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (png_get_valid(png, info, PNG_INFO_tRNS)) png_set_tRNS_to_alpha(png);
  if (header.colorType == PNG_COLOR_TYPE_GRAY || header.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
  png_set_interlace_handling(png);
  png_read_update_info(png, info);
  rowBytes = png_get_rowbytes(png, info);
  return true;
}

bool readRows(png_structp png, PngErrorState& state, png_bytepp rows) {
  if (setjmp(state.jump)) return false;
  png_read_image(png, rows);
  return true;
}

struct WriteHandles {
  png_structp png = nullptr;
  png_infop info = nullptr;
  ~WriteHandles() {
    if (png) png_destroy_write_struct(&png, info ? &info : nullptr);
  }
};

void writeToString(png_structp png, png_bytep data, png_size_t length) {
  auto* out = static_cast<std::string*>(png_get_io_ptr(png));
  out->append(reinterpret_cast<const char*>(data), length);
}

void flushNothing(png_structp) {}

// The write structures of one encoding into out; false when libpng has no memory for them.
bool startWriting(WriteHandles& handles, PngErrorState& state, std::string& out) {
  handles.png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
  if (!handles.png) return false;
  handles.info = png_create_info_struct(handles.png);
  if (!handles.info) return false;
  png_set_write_fn(handles.png, &out, writeToString, flushNothing);
  return true;
}

bool writeImage(png_structp png, png_infop info, PngErrorState& state, const Image* image, bool opaque,
                const PngSettings* settings, png_bytepp rows) {
  if (setjmp(state.jump)) return false;
  png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), 8,
               opaque ? PNG_COLOR_TYPE_RGB : PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
               PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_set_compression_level(png, settings->level);
  png_set_compression_strategy(png, settings->strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, settings->filters);
  png_write_info(png, info);
  // Opaque images are written as RGB: libpng drops the fourth byte of every pixel on the way.
  if (opaque) png_set_filler(png, 0, PNG_FILLER_AFTER);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

bool writeIndexed(png_structp png, png_infop info, PngErrorState& state, const IndexedImage* image,
                  const PngSettings* settings, png_bytepp rows) {
  if (setjmp(state.jump)) return false;
  png_set_IHDR(png, info, png_uint_32(image->width), png_uint_32(image->height), 8, PNG_COLOR_TYPE_PALETTE,
               PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
  png_color table[kMaxIndexedColours];
  png_byte alphas[kMaxIndexedColours];
  const int n = static_cast<int>(image->colours.size());
  for (int i = 0; i < n; ++i) {
    table[i] = {image->colours[i][0], image->colours[i][1], image->colours[i][2]};
    alphas[i] = image->colours[i][3];
  }
  png_set_PLTE(png, info, table, n);
  if (!image->opaque) png_set_tRNS(png, info, alphas, n, nullptr);
  png_set_compression_level(png, settings->indexedLevel);
  png_set_compression_strategy(png, settings->strategy);
  png_set_filter(png, PNG_FILTER_TYPE_BASE, settings->filters);
  png_write_info(png, info);
  png_write_image(png, rows);
  png_write_end(png, info);
  return true;
}

bool allOpaque(const Image& image) {
  const std::uint8_t* p = image.rgba.data();
  const std::size_t n = image.rgba.size();
  std::uint8_t acc = 255;
  for (std::size_t i = 3; i < n; i += 4) acc &= p[i];
  return acc == 255;
}

}  // namespace

// Chosen by measurement (bench/imaging_bench.cpp, PngEncode and LoopbackTrip): previews cross the
// loopback, where sending a few hundred kilobytes more costs less than any deflate pass, so they are
// stored without compression. Downloads are kept on disk and are worth a deflate pass: level 3 with
// adaptive filters wrote 20,000 textures in 6.0 s against level 6's 10.4 s (bench/batch_peer.sh), with
// files of the same size for game textures and 4 % smaller for noise.
const PngSettings kPreviewPng{0, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE, true};
const PngSettings kDownloadPng{3, Z_DEFAULT_STRATEGY, PNG_ALL_FILTERS, true};
// Indexed pictures (a byte a pixel) take zlib's fastest level: a fraction of a millisecond for a
// 220 x 220 thumbnail, and about half the bytes of the stored indices for the browser to take in
// (bench/grid_timing.mjs); the others are stored, as kPreviewPng.
const PngSettings kViewerPng{0, Z_DEFAULT_STRATEGY, PNG_FILTER_NONE, true, true, 1};

bool isPNG(std::string_view data) {
  return data.size() >= 8 && std::memcmp(data.data(), kSignature, 8) == 0;
}

Result<Image> decodePNG(std::string_view data) {
  if (!isPNG(data)) return err("png: not a PNG file");
  PngErrorState state{};
  ReadHandles handles;
  handles.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
  if (!handles.png) return err("png: out of memory");
  handles.info = png_create_info_struct(handles.png);
  if (!handles.info) return err("png: out of memory");
  // Ancillary chunks (text, ICC profiles) may not inflate without bound.
  png_set_chunk_malloc_max(handles.png, 8u << 20);
  // Our own pixel limit guards memory; libpng's default side limit of 1,000,000 would refuse long
  // thin images that fit it.
  png_set_user_limits(handles.png, 0x7fffffff, 0x7fffffff);
  MemoryReader reader{reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0};
  png_set_read_fn(handles.png, &reader, readFromMemory);

  HeaderInfo header{};
  if (!readHeader(handles.png, handles.info, state, header)) return err(state.message);
  // Refuse before any pixel memory is taken.
  if (std::uint64_t(header.width) * header.height > std::uint64_t(limits::kMaxPixels)) {
    return err("image dimensions too large");
  }
  png_size_t rowBytes = 0;
  if (!setTransforms(handles.png, handles.info, state, header, rowBytes)) return err(state.message);
  if (rowBytes != png_size_t(header.width) * 4) return err("png: unexpected row layout");

  Image image;
  image.width = int(header.width);
  image.height = int(header.height);
  image.rgba.resize(std::size_t(header.width) * header.height * 4);
  std::vector<png_bytep> rows(header.height);
  for (png_uint_32 y = 0; y < header.height; ++y) rows[y] = image.rgba.data() + std::size_t(y) * rowBytes;
  if (!readRows(handles.png, state, rows.data())) return err(state.message);
  return image;
}

Status encodePNGInto(const Image& image, std::string& out) { return encodePNGWith(image, kPreviewPng, out); }

Status encodePNGWith(const Image& image, const PngSettings& settings, std::string& out) {
  if (image.width <= 0 || image.height <= 0 ||
      image.rgba.size() != std::size_t(image.width) * std::size_t(image.height) * 4) {
    return err("png: invalid image size");
  }
  if (settings.indexedWhenFew) {
    if (const std::optional<IndexedImage> indexed = indexColours(image)) return encodeIndexedPNG(*indexed, settings, out);
  }
  PngErrorState state{};
  WriteHandles handles;
  if (!startWriting(handles, state, out)) return err("png: out of memory");

  const bool opaque = settings.rgbWhenOpaque && allOpaque(image);
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  const std::size_t stride = std::size_t(image.width) * 4;
  // libpng takes non-const row pointers but only reads them when writing.
  auto* base = const_cast<std::uint8_t*>(image.rgba.data());
  for (int y = 0; y < image.height; ++y) rows[y] = base + std::size_t(y) * stride;
  // Stored (level 0) previews take the rows as they are, plus the filter byte of each row and a
  // little framing (zlib's stored blocks, the IDAT chunks): reserved in one step, so the buffer
  // never grows by copying. A compressed encoding is usually far smaller.
  const std::size_t channels = opaque ? 3 : 4;
  const std::size_t raw = (1 + std::size_t(image.width) * channels) * std::size_t(image.height);
  out.reserve(out.size() + (settings.level == 0 ? raw + raw / 64 + 4096 : stride * std::size_t(image.height) / 2 + 1024));
  if (!writeImage(handles.png, handles.info, state, &image, opaque, &settings, rows.data())) return err(state.message);
  return {};
}

Status encodeIndexedPNG(const IndexedImage& image, const PngSettings& settings, std::string& out) {
  if (image.width <= 0 || image.height <= 0 || image.colours.empty() || image.colours.size() > kMaxIndexedColours ||
      image.indices.size() != std::size_t(image.width) * std::size_t(image.height)) {
    return err("png: invalid image size");
  }
  PngErrorState state{};
  WriteHandles handles;
  if (!startWriting(handles, state, out)) return err("png: out of memory");
  std::vector<png_bytep> rows(static_cast<std::size_t>(image.height));
  auto* base = const_cast<std::uint8_t*>(image.indices.data());
  for (int y = 0; y < image.height; ++y) rows[y] = base + std::size_t(y) * std::size_t(image.width);
  const std::size_t raw = (1 + std::size_t(image.width)) * std::size_t(image.height);
  out.reserve(out.size() + raw + raw / 64 + 4096);
  if (!writeIndexed(handles.png, handles.info, state, &image, &settings, rows.data())) return err(state.message);
  return {};
}

Result<std::string> encodePNG(const Image& image) {
  std::string out;
  Status s = encodePNGInto(image, out);
  if (!s) return err(s.error());
  return out;
}
