// Preview and download pictures of one texture's bytes (PNG previews, thumbnails, PNG downloads) and
// the memory each may take.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "common/result.h"
#include "imaging/palette.h"

// The PNG preview: mip level mip (WAL only) of the decoded picture, cut down to a thumbnail within
// kThumbnailBound when thumb, encoded with the preview settings. Fails with ErrorKind::Undecodable and
// the decoder's message, or ErrorKind::Internal when encoding fails.
Result<std::string> previewPNG(std::string_view data, std::string_view format, int mip, bool thumb,
                               const std::optional<Palette>& palette);

// The PNG of a download: mip level mip (WAL only) of the decoded picture, encoded with the download
// settings. Fails as previewPNG does.
Result<std::string> downloadPNG(std::string_view data, std::string_view format, int mip, const std::optional<Palette>& palette);

// Bytes a preview or a PNG download of these bytes may hold at its peak (the decoded picture, the
// decoder's own buffers and the PNG), estimated from the picture's header before decoding.
std::int64_t previewMemory(std::string_view data, std::string_view format, int mip, bool thumb);
std::int64_t exportMemory(std::string_view data, std::string_view format, std::string_view as);
