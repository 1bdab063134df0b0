#include "imaging/jpeg.h"

// jpeglib.h needs size_t and FILE declared first.
#include <cstddef>
#include <cstdio>

#include <jerror.h>
#include <jpeglib.h>

#include <csetjmp>
#include <cstring>
#include <vector>

#include "common/limits.h"

// libjpeg's default error handler prints and exits the process. Ours formats the message and
// longjmps back to the setjmp of the step that called libjpeg; those steps keep only plain C values
// alive between setjmp and the library calls, so the jump skips no destructor.

namespace {

// Progressive files can carry thousands of tiny scans that each cost a full pass; real ones have
// about ten.
constexpr int kMaxScans = 256;

struct JpegError {
  jpeg_error_mgr pub;
  std::jmp_buf jump;
  char message[JMSG_LENGTH_MAX + 16];
};

void failWith(j_common_ptr cinfo, const char* text) {
  auto* e = reinterpret_cast<JpegError*>(cinfo->err);
  std::snprintf(e->message, sizeof e->message, "jpeg: %s", text);
  std::longjmp(e->jump, 1);
}

void onErrorExit(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  cinfo->err->format_message(cinfo, text);
  failWith(cinfo, text);
}

// Warnings are not printed. Data that ends early is an error here, as other decoders treat it,
// rather than a picture with a grey bottom: the end of the bytes, and a marker (such as the end of
// image) met in the middle of the picture's data, both read as a premature end.
void onEmitMessage(j_common_ptr cinfo, int level) {
  if (level >= 0) return;
  if (cinfo->err->msg_code == JWRN_HIT_MARKER) cinfo->err->msg_code = JWRN_JPEG_EOF;
  if (cinfo->err->msg_code == JWRN_JPEG_EOF) onErrorExit(cinfo);
}

void onOutputMessage(j_common_ptr) {}

void onProgress(j_common_ptr cinfo) {
  auto* d = reinterpret_cast<j_decompress_ptr>(cinfo);
  if (d->input_scan_number > kMaxScans) failWith(cinfo, "too many progressive scans");
}

struct DecompressHandle {
  jpeg_decompress_struct cinfo;
  bool created = false;
  ~DecompressHandle() {
    if (created) jpeg_destroy_decompress(&cinfo);
  }
};

bool readHeader(jpeg_decompress_struct* cinfo, JpegError* e, const unsigned char* data, unsigned long size) {
  if (setjmp(e->jump)) return false;
  jpeg_mem_src(cinfo, data, size);
  jpeg_read_header(cinfo, TRUE);
  return true;
}

bool startDecompress(jpeg_decompress_struct* cinfo, JpegError* e, bool cmyk) {
  if (setjmp(e->jump)) return false;
  cinfo->out_color_space = cmyk ? JCS_CMYK : JCS_EXT_RGBA;
  jpeg_start_decompress(cinfo);
  return true;
}

// Decodes every row into row (one row of stride bytes) and hands each to keep. Only C values and
// the caller's objects live here (see the note at the top).
bool readLines(jpeg_decompress_struct* cinfo, JpegError* e, unsigned char* row, void (*keep)(void*, const unsigned char*),
               void* sink) {
  if (setjmp(e->jump)) return false;
  while (cinfo->output_scanline < cinfo->output_height) {
    JSAMPROW rows = row;
    if (jpeg_read_scanlines(cinfo, &rows, 1) == 1) keep(sink, row);
  }
  jpeg_finish_decompress(cinfo);
  return true;
}

struct RowSink {
  std::vector<std::uint8_t>* pixels;
  std::size_t stride;
};

void appendRow(void* sink, const unsigned char* row) {
  auto* s = static_cast<RowSink*>(sink);
  s->pixels->insert(s->pixels->end(), row, row + s->stride);
}

}  // namespace

bool isJPEG(std::string_view data) {
  return data.size() >= 2 && static_cast<unsigned char>(data[0]) == 0xff &&
         static_cast<unsigned char>(data[1]) == 0xd8;
}

Result<Image> decodeJPEG(std::string_view data) {
  if (!isJPEG(data)) return err("jpeg: not a JPEG file");
  JpegError e{};
  DecompressHandle handle;
  handle.cinfo.err = jpeg_std_error(&e.pub);
  e.pub.error_exit = onErrorExit;
  e.pub.emit_message = onEmitMessage;
  e.pub.output_message = onOutputMessage;
  jpeg_progress_mgr progress{};
  progress.progress_monitor = onProgress;
  if (setjmp(e.jump)) return err(e.message);  // jpeg_create_decompress can fail only on memory
  jpeg_create_decompress(&handle.cinfo);
  handle.created = true;
  handle.cinfo.progress = &progress;

  const auto* bytes = reinterpret_cast<const unsigned char*>(data.data());
  if (!readHeader(&handle.cinfo, &e, bytes, static_cast<unsigned long>(data.size()))) return err(e.message);
  // Refuse before any pixel memory is taken.
  if (std::uint64_t(handle.cinfo.image_width) * handle.cinfo.image_height > std::uint64_t(limits::kMaxPixels)) {
    return err("image dimensions too large");
  }
  const bool cmyk = handle.cinfo.jpeg_color_space == JCS_CMYK || handle.cinfo.jpeg_color_space == JCS_YCCK;
  if (!startDecompress(&handle.cinfo, &e, cmyk)) return err(e.message);
  const int width = int(handle.cinfo.output_width);
  const int height = int(handle.cinfo.output_height);
  if (handle.cinfo.output_components != 4 || width <= 0 || height <= 0) return err("jpeg: unexpected layout");

  Image image;
  image.width = width;
  image.height = height;
  const std::size_t stride = std::size_t(width) * 4;
  // The pixel memory is reserved, not filled: rows are appended as they are decoded, so a file that
  // declares a large picture and ends early fails after touching only the rows it held.
  image.rgba.reserve(stride * std::size_t(height));
  std::vector<unsigned char> row(stride);
  RowSink sink{&image.rgba, stride};
  if (!readLines(&handle.cinfo, &e, row.data(), appendRow, &sink)) return err(e.message);
  if (image.rgba.size() != stride * std::size_t(height)) return err("jpeg: unexpected layout");
  if (cmyk) {
    // Adobe writes CMYK inverted (255 = no ink), as nearly every CMYK JPEG is; a plain CMYK file
    // stores ink amounts.
    const bool inverted = handle.cinfo.saw_Adobe_marker;
    for (std::size_t i = 0; i < image.rgba.size(); i += 4) {
      std::uint8_t* p = image.rgba.data() + i;
      unsigned c = p[0], m = p[1], y = p[2], k = p[3];
      if (!inverted) {
        c = 255 - c;
        m = 255 - m;
        y = 255 - y;
        k = 255 - k;
      }
      p[0] = std::uint8_t(c * k / 255);
      p[1] = std::uint8_t(m * k / 255);
      p[2] = std::uint8_t(y * k / 255);
      p[3] = 255;
    }
  }
  return image;
}
