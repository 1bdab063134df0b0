/*
 * Decodes the first image of a GIF held in memory into an RGBA picture, using giflib.
 * readFromMemory() feeds the library from the caller's bytes, while decodeGIF() takes the records
 * in file order: extensions for the transparent index, then the image descriptor, then the pixel
 * rows. The reader only moves forward, so these steps cannot be swapped.
 */
#include "imaging/gif.h"

#include <gif_lib.h>

#include <cstring>
#include <string>
#include <vector>

#include "common/limits.h"

namespace {

struct MemoryReader {
  const unsigned char* data;
  std::size_t size;
  std::size_t pos;
};

int readFromMemory(GifFileType* gif, GifByteType* out, int length) {
  auto* reader = static_cast<MemoryReader*>(gif->UserData);
  if (length <= 0) return 0;
  // pos never passes size, so this cannot wrap. Near the end the count comes out short: with 10
  // bytes left and 16 asked for, 10 are copied and returned.
  std::size_t n = reader->size - reader->pos;
  if (n > std::size_t(length)) n = std::size_t(length);
  std::memcpy(out, reader->data + reader->pos, n);
  reader->pos += n;
  return int(n);
}

struct GifHandle {
  GifFileType* gif = nullptr;
  ~GifHandle() {
    if (gif) {
      int error = 0;
      DGifCloseFile(gif, &error);
    }
  }
};

Error gifError(int code) {
  const char* text = GifErrorString(code);
  return err(std::string("gif: ") + (text ? text : "decode error"));
}

}  // namespace

bool isGIF(std::string_view data) {
  return data.size() >= 6 && (data.substr(0, 6) == "GIF87a" || data.substr(0, 6) == "GIF89a");
}

Result<Image> decodeGIF(std::string_view data) {
  if (!isGIF(data)) return err("gif: not a GIF file");
  MemoryReader reader{reinterpret_cast<const unsigned char*>(data.data()), data.size(), 0};
  int error = 0;
  // Declared after reader, so it is destroyed first: on every return the library is closed while
  // the reader it points to still exists.
  GifHandle handle;
  handle.gif = DGifOpen(&reader, readFromMemory, &error);
  if (!handle.gif) return gifError(error);
  GifFileType* gif = handle.gif;

  const int screenW = gif->SWidth;
  const int screenH = gif->SHeight;
  if (std::int64_t(screenW) * screenH > limits::kMaxPixels) return err("image dimensions too large");

  // Walk the records up to the first image, remembering the transparent index of the graphic
  // control block in front of it.
  int transparent = NO_TRANSPARENT_COLOR;
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(gif, &type) == GIF_ERROR) return gifError(gif->Error);
    if (type == TERMINATE_RECORD_TYPE) return err("gif: no image in file");
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType* block = nullptr;
      if (DGifGetExtension(gif, &code, &block) == GIF_ERROR) return gifError(gif->Error);
      bool first = true;
      while (block != nullptr) {
        if (first && code == GRAPHICS_EXT_FUNC_CODE) {
          GraphicsControlBlock gcb;
          // block[0] is the length of the data behind it. When giflib rejects the block, the index
          // found earlier stays.
          if (DGifExtensionToGCB(block[0], block + 1, &gcb) == GIF_OK) transparent = gcb.TransparentColor;
        }
        first = false;
        if (DGifGetExtensionNext(gif, &block) == GIF_ERROR) return gifError(gif->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(gif) == GIF_ERROR) return gifError(gif->Error);
    break;
  }

  const GifImageDesc& desc = gif->Image;
  const ColorMapObject* map = desc.ColorMap ? desc.ColorMap : gif->SColorMap;
  if (!map) return err("gif: no color table");
  // A frame larger than the logical screen widens the picture, as browsers show it.
  const int width = screenW > desc.Left + desc.Width ? screenW : desc.Left + desc.Width;
  // The same for rows: a screen 100 high with a frame 20 high at Top 90 gives a picture 110 high.
  const int height = screenH > desc.Top + desc.Height ? screenH : desc.Top + desc.Height;
  if (width <= 0 || height <= 0) return err("gif: empty image");
  // Checked again because a frame reaching past the screen can enlarge a size that passed the
  // first check.
  if (std::int64_t(width) * height > limits::kMaxPixels) return err("image dimensions too large");

  // Colours of the frame's table; indices past the table's end show black, opaque.
  std::uint8_t colors[256][4] = {};
  for (int i = 0; i < 256; ++i) {
    colors[i][3] = 255;
    if (i < map->ColorCount) {
      colors[i][0] = map->Colors[i].Red;
      colors[i][1] = map->Colors[i].Green;
      colors[i][2] = map->Colors[i].Blue;
    }
  }
  // The colour bytes are cleared along with alpha, so these pixels equal the untouched area around
  // the frame.
  if (transparent >= 0 && transparent < 256) std::memset(colors[transparent], 0, 4);

  Image image;
  image.width = width;
  image.height = height;
  // Outside the first frame the picture is transparent.
  image.rgba.assign(std::size_t(width) * std::size_t(height) * 4, 0);
  std::vector<GifPixelType> line(std::size_t(desc.Width > 0 ? desc.Width : 1));
  // Interlaced frames store rows in four passes: every 8th from 0, every 8th from 4, every 4th from
  // 2, every 2nd from 1.
  static constexpr int kStart[4] = {0, 4, 2, 1};
  static constexpr int kStep[4] = {8, 8, 4, 2};
  const int passes = desc.Width <= 0 || desc.Height <= 0 ? 0 : desc.Interlace ? 4 : 1;
  for (int pass = 0; pass < passes; ++pass) {
    const int start = desc.Interlace ? kStart[pass] : 0;
    const int step = desc.Interlace ? kStep[pass] : 1;
    // An interlaced frame 10 rows high arrives as rows 0, 8, then 4, then 2, 6, then 1, 3, 5, 7,
    // 9.
    for (int row = start; row < desc.Height; row += step) {
      if (DGifGetLine(gif, line.data(), desc.Width) == GIF_ERROR) return gifError(gif->Error);
      // row is the place in the frame, not the order of arrival. width and height reach at least
      // to the frame's right and bottom edges, so its pixels fit in rgba.
      std::uint8_t* out = image.rgba.data() + (std::size_t(desc.Top + row) * width + desc.Left) * 4;
      for (int x = 0; x < desc.Width; ++x, out += 4) std::memcpy(out, colors[line[x]], 4);
    }
  }
  return image;
}
