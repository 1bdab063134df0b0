/*
 * Checks a studio recipe and returns the message of the first rule it breaks. checkStudio covers
 * names, size, style, sliders and images, then hands over to checkCreative for colours and
 * geometric layers, which can also be called alone. Nothing in the recipe is changed or corrected.
 */
#include "studio/check.h"

#include <string>

#include "common/limits.h"
#include "studio/color.h"
#include "studio/vocab.h"

namespace {

// Both bounds belong to the allowed range: outside(1, 0, 1) is false.
bool outside(double v, double low, double high) { return v < low || v > high; }

// numbered("Layer ", 3, ": unsupported type") gives "Layer 3: unsupported type".
std::string numbered(const char* prefix, std::size_t n, const char* suffix) {
  return prefix + std::to_string(n) + suffix;
}

}  // namespace

bool validStudioName(std::string_view name) {
  // The length test comes first, so name[0] below exists.
  if (name.size() < 2 || name.size() > 22) return false;
  if (name[0] < 'a' || name[0] > 'z') return false;
  for (char c : name.substr(1)) {
    if (!((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_')) return false;
  }
  return true;
}

Status checkStudio(const StudioRequest& r) {
  if (!validStudioName(r.Name))
    return err("Texture name must be 2\u201322 lowercase letters, digits or underscores, starting with a letter");
  // The animation target is optional: empty skips the check.
  if (!r.AnimName.empty() && !validStudioName(r.AnimName))
    return err("Animation target must be a valid short texture name");
  if (r.Size != 64 && r.Size != 128 && r.Size != 256 && r.Size != 512)
    return err("Native size must be 64, 128, 256 or 512");
  if (!styleFamily(r.Style)) return err("Unknown material preset");
  for (double v : {r.Wear, r.Grime, r.Accent, r.Fasteners, r.ColorMix}) {
    if (outside(v, 0, 1)) return err("Material sliders (including fasteners) must be in range 0..1");
  }
  if (r.Seed < 0 || r.Seed > 999999) return err("Seed must be between 0 and 999999");
  if (r.Value < 0 || r.Value > 99999) return err("Light value must be 0..99999");
  if (!allowed(r.Theme, studioThemes)) return err("Unknown theme");
  // The limit applies to the encoded text, so an oversized image is refused without decoding it.
  if (r.InputImage.size() > limits::kStudioImageText) return err("Imported source too large (max 3.7MB encoded)");
  if (r.PaintPNG.size() > limits::kStudioImageText) return err("Flattened paint overlay too large");
  // The count is limited before the loop, which bounds the work on the layers.
  if (r.PaintLayers.size() > static_cast<std::size_t>(limits::kMaxPaintLayers))
    return err("Maximum 12 manual paint layers");
  for (std::size_t i = 0; i < r.PaintLayers.size(); ++i) {
    const StudioPaintLayer& p = r.PaintLayers[i];
    // Layers are numbered from 1 in messages, hence i + 1. The name limit of 80 counts bytes, not
    // characters.
    if (p.Name.size() > 80 || p.PNG.size() > limits::kStudioImageText || outside(p.Opacity, 0, 1) ||
        !allowed(p.Blend, paintBlends))
      return err(numbered("Invalid manual paint layer ", i + 1, ""));
  }
  // Only the "import" style needs an image; other styles pass without one.
  if (r.Style == "import" && r.InputImage.empty()) return err("Import an image first");
  return checkCreative(r);
}

Status checkCreative(const StudioRequest& r) {
  if (r.Layers.size() > static_cast<std::size_t>(limits::kMaxStudioLayers))
    return err("Maximum 16 geometric layers per texture");
  for (const std::string* c : {&r.BaseColor, &r.ShadowColor, &r.HighlightColor, &r.AccentColor, &r.RustColor}) {
    // An empty colour is accepted here because recipeColors then keeps the theme's colour.
    if (!c->empty() && !isHexColor(*c)) return err("Use #RRGGBB color values");
  }
  for (std::size_t i = 0; i < r.Layers.size(); ++i) {
    const StudioLayer& l = r.Layers[i];
    const std::size_t n = i + 1;
    if (!allowed(l.Type, studioLayerTypes)) return err(numbered("Layer ", n, ": unsupported type"));
    // Unlike the five recipe colours, a layer's colour may not be empty.
    if (!isHexColor(l.Color)) return err(numbered("Layer ", n, ": choose a six-digit hex color"));
    // X and Y may be negative, from -1 to 1; the other numbers have a lower bound of zero or more.
    if (outside(l.Opacity, 0, 1) || l.Scale < 1 || l.Scale > 24 || outside(l.Width, 0.003, 0.49) ||
        outside(l.Angle, 0, 360) || std::abs(l.X) > 1 || std::abs(l.Y) > 1 || l.Seed < 0 || l.Seed > 999999 ||
        !allowed(l.Blend, layerBlends))
      return err(numbered("Layer ", n, ": invalid geometry or blend parameters"));
  }
  return {};
}
