// The game palette for the batch commands: from a colormap.pcx, or from a library folder.
#pragma once

#include <string>

#include "common/result.h"
#include "imaging/palette.h"

// The trailing palette of the PCX file at pcxFile when it is not empty, else the palette the
// library scan finds in folder. Errors name the file or folder and the reason.
Result<Palette> loadPalette(const std::string& pcxFile, const std::string& folder);
