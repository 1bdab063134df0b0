#include "studio/recipe.h"

#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>

#include <nlohmann/json.hpp>

#include "common/limits.h"
#include "common/text.h"

namespace {

using json = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// Reading: a SAX handler that decodes straight into the records, so nothing but the kept fields
// is ever stored.

enum class Kind { Skip, Str, I64, I32, F64, Bool, Request, Pack, Layer, PaintLayer, LayerList, PaintList };

struct Target {
  Kind kind = Kind::Skip;
  void* p = nullptr;
  const char* name = "";
};

bool keyIs(std::string_view key, std::string_view lower) { return equalsIgnoreAsciiCase(key, lower); }

Target requestField(StudioRequest& r, std::string_view k) {
  if (keyIs(k, "name")) return {Kind::Str, &r.Name, "name"};
  if (keyIs(k, "style")) return {Kind::Str, &r.Style, "style"};
  if (keyIs(k, "theme")) return {Kind::Str, &r.Theme, "theme"};
  if (keyIs(k, "size")) return {Kind::I64, &r.Size, "size"};
  if (keyIs(k, "seed")) return {Kind::I64, &r.Seed, "seed"};
  if (keyIs(k, "wear")) return {Kind::F64, &r.Wear, "wear"};
  if (keyIs(k, "grime")) return {Kind::F64, &r.Grime, "grime"};
  if (keyIs(k, "accent")) return {Kind::F64, &r.Accent, "accent"};
  if (keyIs(k, "fasteners")) return {Kind::F64, &r.Fasteners, "fasteners"};
  if (keyIs(k, "flags")) return {Kind::I32, &r.Flags, "flags"};
  if (keyIs(k, "contents")) return {Kind::I32, &r.Contents, "contents"};
  if (keyIs(k, "value")) return {Kind::I32, &r.Value, "value"};
  if (keyIs(k, "animname")) return {Kind::Str, &r.AnimName, "animName"};
  if (keyIs(k, "inputimage")) return {Kind::Str, &r.InputImage, "inputImage"};
  if (keyIs(k, "paintpng")) return {Kind::Str, &r.PaintPNG, "paintPNG"};
  if (keyIs(k, "paintlayers")) return {Kind::PaintList, &r.PaintLayers, "paintLayers"};
  if (keyIs(k, "basecolor")) return {Kind::Str, &r.BaseColor, "baseColor"};
  if (keyIs(k, "shadowcolor")) return {Kind::Str, &r.ShadowColor, "shadowColor"};
  if (keyIs(k, "highlightcolor")) return {Kind::Str, &r.HighlightColor, "highlightColor"};
  if (keyIs(k, "accentcolor")) return {Kind::Str, &r.AccentColor, "accentColor"};
  if (keyIs(k, "rustcolor")) return {Kind::Str, &r.RustColor, "rustColor"};
  if (keyIs(k, "colormix")) return {Kind::F64, &r.ColorMix, "colorMix"};
  if (keyIs(k, "layers")) return {Kind::LayerList, &r.Layers, "layers"};
  return {};
}

Target layerField(StudioLayer& l, std::string_view k) {
  if (keyIs(k, "type")) return {Kind::Str, &l.Type, "layers.type"};
  if (keyIs(k, "color")) return {Kind::Str, &l.Color, "layers.color"};
  if (keyIs(k, "opacity")) return {Kind::F64, &l.Opacity, "layers.opacity"};
  if (keyIs(k, "scale")) return {Kind::I64, &l.Scale, "layers.scale"};
  if (keyIs(k, "width")) return {Kind::F64, &l.Width, "layers.width"};
  if (keyIs(k, "angle")) return {Kind::F64, &l.Angle, "layers.angle"};
  if (keyIs(k, "x")) return {Kind::F64, &l.X, "layers.x"};
  if (keyIs(k, "y")) return {Kind::F64, &l.Y, "layers.y"};
  if (keyIs(k, "blend")) return {Kind::Str, &l.Blend, "layers.blend"};
  if (keyIs(k, "seed")) return {Kind::I64, &l.Seed, "layers.seed"};
  if (keyIs(k, "enabled")) return {Kind::Bool, &l.Enabled, "layers.enabled"};
  return {};
}

Target paintField(StudioPaintLayer& l, std::string_view k) {
  if (keyIs(k, "name")) return {Kind::Str, &l.Name, "paintLayers.name"};
  if (keyIs(k, "visible")) return {Kind::Bool, &l.Visible, "paintLayers.visible"};
  if (keyIs(k, "opacity")) return {Kind::F64, &l.Opacity, "paintLayers.opacity"};
  if (keyIs(k, "blend")) return {Kind::Str, &l.Blend, "paintLayers.blend"};
  if (keyIs(k, "png")) return {Kind::Str, &l.PNG, "paintLayers.png"};
  return {};
}

Target packField(StudioPackRequest& p, std::string_view k) {
  if (keyIs(k, "single")) return {Kind::Request, &p.Single, "single"};
  if (keyIs(k, "mode")) return {Kind::Str, &p.Mode, "mode"};
  if (keyIs(k, "includewal")) return {Kind::Bool, &p.IncludeWAL, "includeWAL"};
  return {};
}

const char* typeName(Kind k) {
  switch (k) {
    case Kind::Str: return "string";
    case Kind::I64: return "int64";
    case Kind::I32: return "int32";
    case Kind::F64: return "float64";
    case Kind::Bool: return "bool";
    case Kind::Request: return "StudioRequest";
    case Kind::Pack: return "StudioPackRequest";
    case Kind::Layer: return "StudioLayer";
    case Kind::PaintLayer: return "StudioPaintLayer";
    case Kind::LayerList: return "[]StudioLayer";
    case Kind::PaintList: return "[]StudioPaintLayer";
    case Kind::Skip: break;
  }
  return "value";
}

class Decoder {
 public:
  using number_integer_t = json::number_integer_t;
  using number_unsigned_t = json::number_unsigned_t;
  using number_float_t = json::number_float_t;
  using string_t = json::string_t;
  using binary_t = json::binary_t;

  explicit Decoder(Target root) : root_(root) {}

  std::string error;

  bool null() {
    if (skip_) return true;
    Target t = next();
    if (t.kind == Kind::LayerList) static_cast<std::vector<StudioLayer>*>(t.p)->clear();
    if (t.kind == Kind::PaintList) static_cast<std::vector<StudioPaintLayer>*>(t.p)->clear();
    return true;  // null leaves every other field as it is
  }

  bool boolean(bool v) {
    if (skip_) return true;
    Target t = next();
    if (t.kind == Kind::Skip) return true;
    if (t.kind != Kind::Bool) return mismatch("bool", t);
    *static_cast<bool*>(t.p) = v;
    return true;
  }

  bool number_integer(number_integer_t v) {
    if (skip_) return true;
    Target t = next();
    return integer(t, v < 0, static_cast<std::uint64_t>(v), static_cast<double>(v), std::to_string(v));
  }

  bool number_unsigned(number_unsigned_t v) {
    if (skip_) return true;
    Target t = next();
    return integer(t, false, v, static_cast<double>(v), std::to_string(v));
  }

  bool number_float(number_float_t v, const string_t& text) {
    if (skip_) return true;
    Target t = next();
    if (t.kind == Kind::Skip) return true;
    // A literal beyond the float range (1e400) does not fit a float field either.
    if (t.kind != Kind::F64 || !std::isfinite(v)) return mismatch("number " + text, t);
    *static_cast<double*>(t.p) = v;
    return true;
  }

  bool string(string_t& v) {
    if (skip_) return true;
    Target t = next();
    if (t.kind == Kind::Skip) return true;
    if (t.kind != Kind::Str) return mismatch("string", t);
    static_cast<std::string*>(t.p)->swap(v);
    return true;
  }

  bool binary(binary_t&) { return true; }  // not produced by the text reader

  bool start_object(std::size_t) {
    if (skip_) return ++skip_, true;
    Target t = next();
    switch (t.kind) {
      case Kind::Skip: skip_ = 1; return true;
      case Kind::Request: case Kind::Pack: case Kind::Layer: case Kind::PaintLayer:
        stack_.push_back({t, {}});
        return true;
      default: return mismatch("object", t);
    }
  }

  bool key(string_t& k) {
    if (skip_) return true;
    Frame& f = stack_.back();
    switch (f.obj.kind) {
      case Kind::Request: f.pending = requestField(*static_cast<StudioRequest*>(f.obj.p), k); break;
      case Kind::Pack: f.pending = packField(*static_cast<StudioPackRequest*>(f.obj.p), k); break;
      case Kind::Layer: f.pending = layerField(*static_cast<StudioLayer*>(f.obj.p), k); break;
      case Kind::PaintLayer: f.pending = paintField(*static_cast<StudioPaintLayer*>(f.obj.p), k); break;
      default: f.pending = {}; break;
    }
    return true;
  }

  bool end_object() {
    if (skip_) return --skip_, true;
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    if (skip_) return ++skip_, true;
    Target t = next();
    switch (t.kind) {
      case Kind::Skip: skip_ = 1; return true;
      case Kind::LayerList: static_cast<std::vector<StudioLayer>*>(t.p)->clear(); break;
      case Kind::PaintList: static_cast<std::vector<StudioPaintLayer>*>(t.p)->clear(); break;
      default: return mismatch("array", t);
    }
    stack_.push_back({t, {}});
    return true;
  }

  bool end_array() {
    if (skip_) return --skip_, true;
    stack_.pop_back();
    return true;
  }

  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception& ex) {
    // "[json.exception.parse_error.101] parse error at line 1, ..." -> "parse error at line 1, ..."
    std::string_view what = ex.what();
    if (!what.empty() && what.front() == '[') {
      auto close = what.find("] ");
      if (close != std::string_view::npos) what.remove_prefix(close + 2);
    }
    error = "invalid JSON: " + std::string(what);
    return false;
  }

 private:
  struct Frame {
    Target obj;
    Target pending;
  };

  // The target of the value that starts now: the root, the field of the last key, or a new list entry.
  Target next() {
    if (stack_.empty()) {
      Target t = root_;
      root_ = {};  // only the first value is read
      return t;
    }
    Frame& f = stack_.back();
    if (f.obj.kind == Kind::LayerList) {
      auto& list = *static_cast<std::vector<StudioLayer>*>(f.obj.p);
      if (list.size() <= static_cast<std::size_t>(limits::kMaxStudioLayers)) {
        list.emplace_back();
        return {Kind::Layer, &list.back(), "layers"};
      }
      scratchLayer_ = StudioLayer{};
      return {Kind::Layer, &scratchLayer_, "layers"};
    }
    if (f.obj.kind == Kind::PaintList) {
      auto& list = *static_cast<std::vector<StudioPaintLayer>*>(f.obj.p);
      if (list.size() <= static_cast<std::size_t>(limits::kMaxPaintLayers)) {
        list.emplace_back();
        return {Kind::PaintLayer, &list.back(), "paintLayers"};
      }
      scratchPaint_ = StudioPaintLayer{};
      return {Kind::PaintLayer, &scratchPaint_, "paintLayers"};
    }
    Target t = f.pending;
    f.pending = {};
    return t;
  }

  bool integer(const Target& t, bool negative, std::uint64_t bits, double asDouble, const std::string& text) {
    switch (t.kind) {
      case Kind::Skip: return true;
      case Kind::F64: *static_cast<double*>(t.p) = asDouble; return true;
      case Kind::I64: {
        if (!negative && bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return mismatch("number " + text, t);
        *static_cast<std::int64_t*>(t.p) = static_cast<std::int64_t>(bits);
        return true;
      }
      case Kind::I32: {
        const auto v = static_cast<std::int64_t>(bits);
        if ((!negative && bits > static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max())) ||
            (negative && v < std::numeric_limits<std::int32_t>::min()))
          return mismatch("number " + text, t);
        *static_cast<std::int32_t*>(t.p) = static_cast<std::int32_t>(v);
        return true;
      }
      default: return mismatch("number " + text, t);
    }
  }

  bool mismatch(const std::string& what, const Target& t) {
    if (stack_.empty()) {
      error = "json: cannot unmarshal " + what + " into a value of type " + typeName(t.kind);
    } else {
      error = "json: cannot unmarshal " + what + " into field " + t.name + " of type " + typeName(t.kind);
    }
    return false;
  }

  Target root_;
  std::vector<Frame> stack_;
  int skip_ = 0;  // depth inside a value that no field takes
  StudioLayer scratchLayer_;
  StudioPaintLayer scratchPaint_;
};

Status decodeInto(std::string_view text, Target root) {
  Decoder d(root);
  bool ok = false;
  try {
    ok = json::sax_parse(text.begin(), text.end(), &d, json::input_format_t::json, /*strict=*/false);
  } catch (const std::exception& e) {
    return err(std::string("invalid JSON: ") + e.what());
  }
  if (!ok) return err(d.error.empty() ? std::string("invalid JSON") : d.error);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Writing.

void appendInt(std::string& out, std::int64_t v) { out += std::to_string(v); }

void appendKey(std::string& out, bool& first, const char* key) {
  if (!first) out += ',';
  first = false;
  out += '"';
  out += key;
  out += "\":";
}

void field(std::string& out, bool& first, const char* key, std::string_view v) {
  appendKey(out, first, key);
  appendJSONString(out, v);
}
void field(std::string& out, bool& first, const char* key, double v) {
  appendKey(out, first, key);
  out += jsonNumber(v);
}
void fieldInt(std::string& out, bool& first, const char* key, std::int64_t v) {
  appendKey(out, first, key);
  appendInt(out, v);
}
void fieldBool(std::string& out, bool& first, const char* key, bool v) {
  appendKey(out, first, key);
  out += v ? "true" : "false";
}

}  // namespace

Result<StudioRequest> decodeStudioRequest(std::string_view text) {
  StudioRequest r;
  Status s = decodeInto(text, {Kind::Request, &r, ""});
  if (!s) return err(s.error());
  return r;
}

Result<StudioPackRequest> decodeStudioPackRequest(std::string_view text) {
  StudioPackRequest p;
  Status s = decodeInto(text, {Kind::Pack, &p, ""});
  if (!s) return err(s.error());
  return p;
}

std::string jsonNumber(double v) {
  if (!std::isfinite(v)) return "null";
  char buf[64];
  const double a = std::fabs(v);
  std::to_chars_result r;
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // "1e-07" -> "1e-7", as JavaScript writes it.
    std::string s(buf, r.ptr);
    const std::size_t n = s.size();
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  if (s == "-0") s = "0";
  return s;
}

void appendJSONString(std::string& out, std::string_view text) { out += jsonStringLiteral(text); }

void appendJSON(std::string& out, const StudioPaintLayer& l) {
  bool first = true;
  out += '{';
  field(out, first, "name", l.Name);
  fieldBool(out, first, "visible", l.Visible);
  field(out, first, "opacity", l.Opacity);
  field(out, first, "blend", l.Blend);
  field(out, first, "png", l.PNG);
  out += '}';
}

void appendJSON(std::string& out, const StudioLayer& l) {
  bool first = true;
  out += '{';
  field(out, first, "type", l.Type);
  field(out, first, "color", l.Color);
  field(out, first, "opacity", l.Opacity);
  fieldInt(out, first, "scale", l.Scale);
  field(out, first, "width", l.Width);
  field(out, first, "angle", l.Angle);
  field(out, first, "x", l.X);
  field(out, first, "y", l.Y);
  field(out, first, "blend", l.Blend);
  fieldInt(out, first, "seed", l.Seed);
  fieldBool(out, first, "enabled", l.Enabled);
  out += '}';
}

void appendJSON(std::string& out, const StudioRequest& r) {
  bool first = true;
  out += '{';
  field(out, first, "name", r.Name);
  field(out, first, "style", r.Style);
  field(out, first, "theme", r.Theme);
  fieldInt(out, first, "size", r.Size);
  fieldInt(out, first, "seed", r.Seed);
  field(out, first, "wear", r.Wear);
  field(out, first, "grime", r.Grime);
  field(out, first, "accent", r.Accent);
  if (r.Fasteners != 0) field(out, first, "fasteners", r.Fasteners);
  fieldInt(out, first, "flags", r.Flags);
  fieldInt(out, first, "contents", r.Contents);
  fieldInt(out, first, "value", r.Value);
  field(out, first, "animName", r.AnimName);
  if (!r.InputImage.empty()) field(out, first, "inputImage", r.InputImage);
  if (!r.PaintPNG.empty()) field(out, first, "paintPNG", r.PaintPNG);
  if (!r.PaintLayers.empty()) {
    appendKey(out, first, "paintLayers");
    out += '[';
    for (std::size_t i = 0; i < r.PaintLayers.size(); ++i) {
      if (i) out += ',';
      appendJSON(out, r.PaintLayers[i]);
    }
    out += ']';
  }
  if (!r.BaseColor.empty()) field(out, first, "baseColor", r.BaseColor);
  if (!r.ShadowColor.empty()) field(out, first, "shadowColor", r.ShadowColor);
  if (!r.HighlightColor.empty()) field(out, first, "highlightColor", r.HighlightColor);
  if (!r.AccentColor.empty()) field(out, first, "accentColor", r.AccentColor);
  if (!r.RustColor.empty()) field(out, first, "rustColor", r.RustColor);
  if (r.ColorMix != 0) field(out, first, "colorMix", r.ColorMix);
  if (!r.Layers.empty()) {
    appendKey(out, first, "layers");
    out += '[';
    for (std::size_t i = 0; i < r.Layers.size(); ++i) {
      if (i) out += ',';
      appendJSON(out, r.Layers[i]);
    }
    out += ']';
  }
  out += '}';
}

void appendJSON(std::string& out, const StudioPackRequest& p) {
  bool first = true;
  out += '{';
  appendKey(out, first, "single");
  appendJSON(out, p.Single);
  field(out, first, "mode", p.Mode);
  fieldBool(out, first, "includeWAL", p.IncludeWAL);
  out += '}';
}

std::string studioJSON(const StudioRequest& r) {
  std::string out;
  appendJSON(out, r);
  return out;
}
std::string studioJSON(const StudioLayer& l) {
  std::string out;
  appendJSON(out, l);
  return out;
}
std::string studioJSON(const StudioPaintLayer& l) {
  std::string out;
  appendJSON(out, l);
  return out;
}
std::string studioJSON(const StudioPackRequest& p) {
  std::string out;
  appendJSON(out, p);
  return out;
}
