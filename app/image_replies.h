// The replies of one texture's bytes: PNG previews and thumbnails, original or PNG downloads, with
// their statuses, headers and offered file names.
#pragma once

#include <string>
#include <string_view>

#include "app/reply.h"
#include "common/memory_budget.h"
#include "imaging/palette.h"

// How long the browser may keep a preview without asking again.
inline constexpr const char* kImageCaching = "private, max-age=1800";

// A PNG preview, "Cache-Control: private, max-age=1800". mipParam and thumbParam are the raw query
// values of "mip" and "thumb" (empty when absent). Decode failures answer 422 with the decoder's
// message. The memory of the decode is reserved from the budget first (waiting while it is spent);
// the reply holds the part that accounts for its body until it has been sent.
Reply serveImage(std::string_view mipParam, std::string_view thumbParam, std::string_view data,
                 std::string_view format, const std::optional<Palette>& palette, MemoryBudget& budget);

// A download: as == "original" answers the bytes untouched; anything else a PNG of mip level 0
// offered under the name with its extension replaced by ".png", its memory reserved as for a preview.
Reply exportData(std::string_view data, std::string_view name, std::string_view format,
                 std::string_view as, const std::optional<Palette>& palette, MemoryBudget& budget);

// Keeps printable ASCII except '"', '/', ';' and '\\'; "texture" when nothing is left.
std::string safeFilename(std::string_view name);
