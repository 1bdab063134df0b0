// The studio recipe records (StudioRequest and its layers, StudioPackRequest) and their JSON form.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "common/result.h"

// One browser-painted layer, carried so that the page can restore it; the server only validates it.
struct StudioPaintLayer {
  std::string Name;
  bool Visible = false;
  double Opacity = 0;
  std::string Blend;
  std::string PNG;  // standard Base64 of a PNG
};

// One geometric or procedural layer drawn over the base.
struct StudioLayer {
  std::string Type;
  std::string Color;
  double Opacity = 0;
  std::int64_t Scale = 0;
  double Width = 0;
  double Angle = 0;  // degrees
  double X = 0;
  double Y = 0;
  std::string Blend;
  std::int64_t Seed = 0;
  bool Enabled = false;
};

// One recipe: everything that decides a studio texture's pixels and its WAL header.
struct StudioRequest {
  std::string Name;
  std::string Style;
  std::string Theme;
  std::int64_t Size = 0;
  std::int64_t Seed = 0;
  double Wear = 0;
  double Grime = 0;
  double Accent = 0;
  double Fasteners = 0;
  std::int32_t Flags = 0;
  std::int32_t Contents = 0;
  std::int32_t Value = 0;
  std::string AnimName;
  std::string InputImage;  // standard Base64 of a PNG, JPEG or GIF file
  std::string PaintPNG;    // standard Base64 of a PNG
  std::vector<StudioPaintLayer> PaintLayers;
  std::string BaseColor;
  std::string ShadowColor;
  std::string HighlightColor;
  std::string AccentColor;
  std::string RustColor;
  double ColorMix = 0;
  std::vector<StudioLayer> Layers;
};

// Body of the pack export request.
struct StudioPackRequest {
  StudioRequest Single;
  std::string Mode;
  bool IncludeWAL = false;
};

// Reading. Only the first JSON value of the text is read; whatever follows it is ignored. Keys are
// matched without regard to ASCII case, unknown keys are ignored, absent keys (and null values)
// leave their field at zero. A value that does not fit its field (a string for a number, a fraction
// or an out-of-range number for an integer) is an error carrying the decoder's message.
//
// Lists are kept only up to one entry past their validation limit (16 geometric, 12 paint layers):
// the entries past that are still read and type-checked but not stored, so a hostile body cannot
// make the decoder allocate millions of records. The validation still sees "too many" and reports
// it with its own message, in its own order.
Result<StudioRequest> decodeStudioRequest(std::string_view text);
Result<StudioPackRequest> decodeStudioPackRequest(std::string_view text);

// Writing: keys in declaration order, the optional ones left out when empty or zero, numbers in
// their shortest exact decimal form (0.42, 128, 0), "<", ">" and "&" escaped as \u003c, \u003e,
// \u0026, invalid UTF-8 replaced by U+FFFD.
std::string studioJSON(const StudioRequest& recipe);
std::string studioJSON(const StudioLayer& layer);
std::string studioJSON(const StudioPaintLayer& layer);
std::string studioJSON(const StudioPackRequest& pack);
void appendJSON(std::string& out, const StudioRequest& recipe);
void appendJSON(std::string& out, const StudioLayer& layer);
void appendJSON(std::string& out, const StudioPaintLayer& layer);
void appendJSON(std::string& out, const StudioPackRequest& pack);

// Building blocks of the writer, for other JSON texts that embed recipes.
// A float in its shortest exact form: fixed notation from 1e-6 up to 1e21, exponent form outside
// (1e-7, 1e+21); whole values without a decimal point (1, not 1.0). Non-finite values give null.
std::string jsonNumber(double value);
void appendJSONString(std::string& out, std::string_view text);
