// PNG decoding (any colour type and depth -> 8-bit RGBA) and encoding, through libpng.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "imaging/image.h"
#include "imaging/indexed.h"

// True when the data starts with the PNG signature.
bool isPNG(std::string_view data);

// Decodes the whole PNG into 8-bit RGBA. Headers claiming more than the pixel limit are refused
// before any pixel is decoded.
Result<Image> decodePNG(std::string_view data);

// How an image is encoded: zlib level and strategy, the PNG row filters (PNG_FILTER_* bits),
// whether opaque images are written as RGB instead of RGBA, and whether an image of at most 256
// colours is written as an indexed PNG (a colour table, with a tRNS chunk for its alphas, and one
// byte a pixel): the same pixels for every decoder, in a third of the bytes.
struct PngSettings {
  int level;
  int strategy;
  int filters;
  bool rgbWhenOpaque;
  bool indexedWhenFew = false;
  int indexedLevel = 0;  // the zlib level of an indexed picture
};

// Previews (encodePNG): fastest, no compression. Downloads: zlib level 6 with adaptive filters.
extern const PngSettings kPreviewPng;
extern const PngSettings kDownloadPng;
// The viewer's previews and thumbnails: indexed when the picture has at most 256 colours (every
// WAL and PCX picture, drawn through a palette), otherwise as kPreviewPng.
extern const PngSettings kViewerPng;

// Encodes an image as an 8-bit PNG with the preview settings: RGB when every pixel is opaque, RGBA
// otherwise. Tuned for speed (previews travel over loopback).
Result<std::string> encodePNG(const Image& image);

// The same, appending to out (lets a reply body be filled without another copy).
Status encodePNGInto(const Image& image, std::string& out);

// The same with explicit settings (the benchmark compares them).
Status encodePNGWith(const Image& image, const PngSettings& settings, std::string& out);

// An indexed image as an 8-bit palette PNG (with a tRNS chunk when a colour is not opaque).
Status encodeIndexedPNG(const IndexedImage& image, const PngSettings& settings, std::string& out);
