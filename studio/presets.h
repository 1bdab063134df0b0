// The 48 built-in recipes in three collections, and the presets reply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "common/version.h"  // kStudioVersion: the presets reply's, the pack manifest's and file names'
#include "studio/recipe.h"

// Constant for the life of the process; a consumer that alters a preset works on a copy.
const std::vector<StudioRequest>& industrialPresets();     // 8
const std::vector<StudioRequest>& creativePresets();       // 16
const std::vector<StudioRequest>& architecturalPresets();  // 24

// A layer as the presets write it: normal blend, seed 81, enabled, no rotation.
StudioLayer presetLayer(std::string_view type, std::string_view color, double opacity, std::int64_t scale, double width);

// All 48, industrial, creative and architectural, each collection in its order.
std::vector<StudioRequest> allStudioPresets();

// The JSON object of "/api/studio/presets", keys in ascending order: paletteReady, paletteSource,
// presets (industrial, creative, architectural, each in its order), studioVersion.
std::string studioPresetsJSON(bool paletteReady, const std::string& paletteSource);
