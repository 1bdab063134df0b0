// Format dispatch: the format word of a file name, which words are images, and raw file bytes -> decoded image.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"
#include "imaging/image.h"
#include "imaging/palette.h"

// The format word of a file name: the lower-cased part after its last ".", when no "/" or "\"
// follows that dot; empty otherwise.
std::string formatOf(std::string_view name);

// True for "wal", "pcx", "tga", "png", "jpg", "jpeg" and "gif".
bool isImage(std::string_view format);

// Decodes file bytes by format word. PNG, JPEG and GIF are told apart by their signature, not the
// word. The mip level matters only for WAL, the palette only for WAL and PCX.
Result<Image> decodeImage(std::string_view data, std::string_view format, int mip, const std::optional<Palette>& palette);
