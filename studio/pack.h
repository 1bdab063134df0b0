// Texture pack export: one recipe or a preset collection rendered, reduced, quantised and written
// into one ZIP archive in memory, with a contact sheet, manifest.json and INSTALL.txt.
#pragma once

#include <chrono>
#include <cstdint>
#include <ctime>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"
#include "imaging/image.h"
#include "imaging/palette.h"
#include "studio/recipe.h"

// The five pack modes: "single", "starter", "collection", "creative", "architecture".
bool knownPackMode(std::string_view mode);

// The one folder every member lies in: "Vantorel-Creative-Collection/" for "creative",
// "Vantorel-Architectural-Collection/" for "architecture", otherwise "Vantorel-Industrial-" and the
// mode with its first letter in upper case and "/".
std::string packRoot(std::string_view mode);

// The 48 variants of the industrial collection: six theme passes over the 8 industrial presets.
std::vector<StudioRequest> collectionRecipes();
// One variant: pass p (0..5) of a preset: name "_p+1", the pass's theme, seed + 401 p, wear moved by
// (p - 2) * 0.055 and clamped to 0..1; pass 5 also sets grime 0.62 and accent 0.7.
StudioRequest collectionVariant(const StudioRequest& preset, int pass);

// The textures of a known mode, in pack order ("single": the request's recipe as sent).
std::vector<StudioRequest> packRecipes(const StudioPackRequest& request);

// Textures made at once: one per core (at most 8), never more than there are textures.
int packWorkers(std::size_t textures);

// Master edge of a native size: 4 x size, at least 256 and at most 1024.
int masterSize(std::int64_t nativeSize);

// The contact sheet of T textures: 1040 x 260*ceil(T/4), background #101a25.
Image contactSheet(int textures);
// Draws texture i's 248 x 248 nearest-neighbour thumbnail of its master into its cell.
void drawThumbnail(Image& sheet, int i, const Image& master);

// The local date and time in RFC 3339 form to the second, with the zone offset (Z for UTC).
std::string rfc3339Local(std::time_t when);

// INSTALL.txt, with or without the note about missing WAL files.
std::string installText(bool hasWAL);

// Compact JSON text indented by two spaces (keys followed by ": "), no trailing line feed.
std::string indentJSON(std::string_view compact);

// Where a pack's time went (summed over textures), for the benchmark.
struct PackTimings {
  std::chrono::nanoseconds render{0}, png{0}, rescale{0}, quantise{0}, zip{0}, lut{0};
};

// The whole archive, written into out (replaced) only when the export succeeds. Checks, in order:
// the mode ("Unknown pack mode"), the palette when WAL files are asked for, then every recipe;
// after that the first render, encoding or WAL error. now is the manifest's time stamp. madeOne,
// when given, is called once for every texture made (from the worker threads, one at a time or at
// once: it must be safe to call concurrently).
Status packStudio(std::string& out, const StudioPackRequest& request, const std::optional<Palette>& palette,
                  std::time_t now, PackTimings* timings = nullptr, const std::function<void()>& madeOne = {});
Status packStudio(std::string& out, const StudioPackRequest& request, const std::optional<Palette>& palette);
