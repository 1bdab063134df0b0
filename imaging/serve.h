// Preview and download answers for one texture's bytes: PNG previews, thumbnails, original or PNG downloads.
#pragma once

#include <string>
#include <string_view>

#include "common/reply.h"
#include "imaging/palette.h"

// A PNG preview. mipParam and thumbParam are the raw query values of "mip" and "thumb" (empty when
// absent). Decode failures answer 422 with the decoder's message.
Reply serveImage(std::string_view mipParam, std::string_view thumbParam, std::string_view data,
                 std::string_view format, bool hasPalette, const Palette& palette);

// A download: as == "original" answers the bytes untouched; anything else a PNG of mip level 0
// offered under the name with its extension replaced by ".png".
Reply exportData(std::string_view data, std::string_view name, std::string_view format,
                 std::string_view as, const Palette& palette, bool hasPalette);

// Keeps printable ASCII except '"', '/', ';' and '\\'; "texture" when nothing is left.
std::string safeFilename(std::string_view name);
