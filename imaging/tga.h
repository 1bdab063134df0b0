// TGA pictures: uncompressed and run-length true colour (24/32-bit) and grey (8-bit).
#pragma once

#include <string_view>

#include "common/result.h"
#include "imaging/image.h"

Result<Image> decodeTGA(std::string_view data);
