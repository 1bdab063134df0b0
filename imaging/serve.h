// Preview and download answers for one texture's bytes: PNG previews, thumbnails, original or PNG downloads.
#pragma once

#include <string>
#include <string_view>

#include "common/memory_budget.h"
#include "common/reply.h"
#include "common/result.h"
#include "imaging/palette.h"

// A PNG preview. mipParam and thumbParam are the raw query values of "mip" and "thumb" (empty when
// absent). Decode failures answer 422 with the decoder's message. The memory of the decode is
// reserved from the budget first (waiting while it is spent); the reply holds the part that
// accounts for its body until it has been sent.
Reply serveImage(std::string_view mipParam, std::string_view thumbParam, std::string_view data,
                 std::string_view format, const std::optional<Palette>& palette, MemoryBudget& budget);

// A download: as == "original" answers the bytes untouched; anything else a PNG of mip level 0
// offered under the name with its extension replaced by ".png", its memory reserved as for a preview.
Reply exportData(std::string_view data, std::string_view name, std::string_view format,
                 std::string_view as, const std::optional<Palette>& palette, MemoryBudget& budget);

// The PNG of a download: mip level mip (WAL only) of the decoded picture, encoded with the download
// settings. decodeFailed, when given, tells a decode failure (true) from an encoding one.
Result<std::string> downloadPNG(std::string_view data, std::string_view format, int mip, const std::optional<Palette>& palette,
                                bool* decodeFailed = nullptr);

// Bytes a preview or a PNG download of these bytes may hold at its peak (the decoded picture, the
// decoder's own buffers and the PNG), estimated from the picture's header before decoding.
std::int64_t previewMemory(std::string_view data, std::string_view format, int mip, bool thumb);
std::int64_t exportMemory(std::string_view data, std::string_view format, std::string_view as);

// Keeps printable ASCII except '"', '/', ';' and '\\'; "texture" when nothing is left.
std::string safeFilename(std::string_view name);
