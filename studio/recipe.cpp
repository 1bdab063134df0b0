/*
 * Converts recipes and pack requests to and from JSON, driven by one table per record that pairs
 * each key with a kind and untyped accessors. For reading, decodeInto runs the JSON library's SAX
 * parser, whose events reach Decoder; it keeps a stack of open records and lists, resolves each
 * key to a Target and stores the value straight through its pointer. For writing, writeRecord,
 * writeValue and writeList walk the same tables and call each other down the nesting. Unknown keys
 * are skipped with their values, while a value of the wrong type stops the parse.
 */
#include "studio/recipe.h"

#include <array>
#include <charconv>
#include <cmath>
#include <cstring>
#include <limits>
#include <type_traits>

#include <nlohmann/json.hpp>

#include "common/limits.h"
#include "common/text.h"

namespace {

using json = nlohmann::json;

// ---------------------------------------------------------------------------------------------
// The fields of every record, described once for the reader and the writer: the key as written,
// the kind of value, where it lives, and whether the writer leaves it out when empty or zero. The
// writer follows the table's order; the reader matches keys without regard to ASCII case.

enum class Kind { Skip, Str, I64, I32, F64, Bool, Request, Pack, Layer, PaintLayer, LayerList, PaintList };

// Members have different types, so at and get hand out untyped pointers, and kind tells the reader
// and writer which cast is right. at serves a record being filled, get a const one being written.
template <class R>
struct Field {
  const char* key;
  Kind kind;
  bool omitWhenEmpty;
  void* (*at)(R&);
  const void* (*get)(const R&);
};

// Derives the kind from the member's exact type, so a table entry cannot carry a wrong one and the
// later casts hold. The final assert depends on V, so it stops the build only when a field of an
// unlisted type enters a table.
template <class V>
constexpr Kind kindOf() {
  if constexpr (std::is_same_v<V, std::string>) return Kind::Str;
  else if constexpr (std::is_same_v<V, std::int64_t>) return Kind::I64;
  else if constexpr (std::is_same_v<V, std::int32_t>) return Kind::I32;
  else if constexpr (std::is_same_v<V, double>) return Kind::F64;
  else if constexpr (std::is_same_v<V, bool>) return Kind::Bool;
  else if constexpr (std::is_same_v<V, StudioRequest>) return Kind::Request;
  else if constexpr (std::is_same_v<V, std::vector<StudioLayer>>) return Kind::LayerList;
  else if constexpr (std::is_same_v<V, std::vector<StudioPaintLayer>>) return Kind::PaintList;
  else static_assert(sizeof(V) == 0, "a record field of a kind the reader and writer do not know");
}

template <auto M>
struct Member;
// Splits a pointer to member into its record and value types. at and get are static functions, so
// their addresses can sit in a constexpr table without an object.
template <class R, class V, V R::*M>
struct Member<M> {
  using Record = R;
  using Value = V;
  static void* at(R& r) { return &(r.*M); }
  static const void* get(const R& r) { return &(r.*M); }
};

// The record type follows from the member pointer. All entries of a table must come from one
// record, or std::array could not deduce a single element type.
template <auto M>
constexpr Field<typename Member<M>::Record> field(const char* key, bool omitWhenEmpty = false) {
  using F = Member<M>;
  return {key, kindOf<typename F::Value>(), omitWhenEmpty, &F::at, &F::get};
}

constexpr bool kOmitted = true;  // left out by the writer when empty or zero

// Reordering the entries changes the JSON that is written. Only those marked kOmitted are put to
// emptyValue.
constexpr std::array kRequestFields = {
    field<&StudioRequest::Name>("name"),
    field<&StudioRequest::Style>("style"),
    field<&StudioRequest::Theme>("theme"),
    field<&StudioRequest::Size>("size"),
    field<&StudioRequest::Seed>("seed"),
    field<&StudioRequest::Wear>("wear"),
    field<&StudioRequest::Grime>("grime"),
    field<&StudioRequest::Accent>("accent"),
    field<&StudioRequest::Fasteners>("fasteners", kOmitted),
    field<&StudioRequest::Flags>("flags"),
    field<&StudioRequest::Contents>("contents"),
    field<&StudioRequest::Value>("value"),
    field<&StudioRequest::AnimName>("animName"),
    field<&StudioRequest::InputImage>("inputImage", kOmitted),
    field<&StudioRequest::PaintPNG>("paintPNG", kOmitted),
    field<&StudioRequest::PaintLayers>("paintLayers", kOmitted),
    field<&StudioRequest::BaseColor>("baseColor", kOmitted),
    field<&StudioRequest::ShadowColor>("shadowColor", kOmitted),
    field<&StudioRequest::HighlightColor>("highlightColor", kOmitted),
    field<&StudioRequest::AccentColor>("accentColor", kOmitted),
    field<&StudioRequest::RustColor>("rustColor", kOmitted),
    field<&StudioRequest::ColorMix>("colorMix", kOmitted),
    field<&StudioRequest::Layers>("layers", kOmitted),
};

// No entry is marked kOmitted, so a layer is written with all these fields, zeros and empty
// strings included.
constexpr std::array kLayerFields = {
    field<&StudioLayer::Type>("type"),   field<&StudioLayer::Color>("color"), field<&StudioLayer::Opacity>("opacity"),
    field<&StudioLayer::Scale>("scale"), field<&StudioLayer::Width>("width"), field<&StudioLayer::Angle>("angle"),
    field<&StudioLayer::X>("x"),         field<&StudioLayer::Y>("y"),         field<&StudioLayer::Blend>("blend"),
    field<&StudioLayer::Seed>("seed"),   field<&StudioLayer::Enabled>("enabled"),
};

constexpr std::array kPaintLayerFields = {
    field<&StudioPaintLayer::Name>("name"),   field<&StudioPaintLayer::Visible>("visible"),
    field<&StudioPaintLayer::Opacity>("opacity"), field<&StudioPaintLayer::Blend>("blend"),
    field<&StudioPaintLayer::PNG>("png"),
};

constexpr std::array kPackFields = {
    field<&StudioPackRequest::Single>("single"),
    field<&StudioPackRequest::Mode>("mode"),
    field<&StudioPackRequest::IncludeWAL>("includeWAL"),
};

// ---------------------------------------------------------------------------------------------
// Reading: a SAX handler that decodes straight into the records, so nothing but the kept fields
// is ever stored.

struct Target {
  // A default Target is a Skip, so a value that gets one is read past and dropped.
  Kind kind = Kind::Skip;
  void* p = nullptr;
  const char* prefix = "";  // "layers." or "paintLayers." inside list entries
  const char* name = "";    // the field's key ("" for the root)
};

// The target of key k in record r: the first field whose key matches, or Skip.
template <class R, std::size_t N>
Target fieldOf(const std::array<Field<R>, N>& fields, R& r, std::string_view k, const char* prefix) {
  // The returned pointer leads into r, which must stay in place until the value has been stored.
  for (const Field<R>& f : fields) {
    if (equalsIgnoreAsciiCase(k, f.key)) return {f.kind, f.at(r), prefix, f.key};
  }
  return {};
}

// The type a decoder error names for a kind of value.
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

// Receives the parser's events in document order. Outside skipped values, each value event calls
// next() exactly once to learn where the value goes; a second call would lose the pending field or
// add a list entry. Returning false stops the parser, so the first error is the one kept. Method
// names and signatures are those the library's SAX interface expects.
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
    // Called although null stores nothing: it uses up the pending key, and inside a list it adds
    // an entry, so [null] gives one entry with default values.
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
    // The sign travels apart from the bits because the cast to unsigned hides it: -1 becomes 2^64
    // - 1, and integer() casts it back.
    return integer(t, v < 0, static_cast<std::uint64_t>(v), static_cast<double>(v), std::to_string(v));
  }

  bool number_unsigned(number_unsigned_t v) {
    if (skip_) return true;
    Target t = next();
    return integer(t, false, v, static_cast<double>(v), std::to_string(v));
  }

  // Gets literals with a fraction or an exponent, and integers too large for 64 bits. An integer
  // field refuses them by spelling, not by value: 2.0 is a mismatch.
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
    // Swapping takes over the parser's string instead of copying it; the parser resets its buffer
    // before the next token.
    static_cast<std::string*>(t.p)->swap(v);
    return true;
  }

  bool binary(binary_t&) { return true; }  // not produced by the text reader

  // An object is accepted only where a record is the target. For an unknown key, skip_ counts the
  // open brackets: in {"x":{"y":[1]}} with x unknown it goes 1, 2, 1, 0, and normal reading
  // resumes at 0.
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

  // Only notes the target; the value event that follows collects it through next(). The top frame
  // is an object here, since list entries have no keys.
  bool key(string_t& k) {
    if (skip_) return true;
    Frame& f = stack_.back();
    switch (f.obj.kind) {
      case Kind::Request: f.pending = fieldOf(kRequestFields, *static_cast<StudioRequest*>(f.obj.p), k, ""); break;
      case Kind::Pack: f.pending = fieldOf(kPackFields, *static_cast<StudioPackRequest*>(f.obj.p), k, ""); break;
      case Kind::Layer: f.pending = fieldOf(kLayerFields, *static_cast<StudioLayer*>(f.obj.p), k, "layers."); break;
      case Kind::PaintLayer:
        f.pending = fieldOf(kPaintLayerFields, *static_cast<StudioPaintLayer*>(f.obj.p), k, "paintLayers.");
        break;
      default: f.pending = {}; break;
    }
    return true;
  }

  bool end_object() {
    // A bracket closing inside a skipped value pushed no frame, so the stack must stay as it is.
    if (skip_) return --skip_, true;
    stack_.pop_back();
    return true;
  }

  bool start_array(std::size_t) {
    if (skip_) return ++skip_, true;
    Target t = next();
    switch (t.kind) {
      case Kind::Skip: skip_ = 1; return true;
      // Emptied before the entries arrive, so a list key given twice keeps the last list instead
      // of joining both.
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
    // Uses the same lead-in as decodeInto does for exceptions, so both kinds of failure read
    // alike.
    error = "invalid JSON: " + std::string(what);
    return false;
  }

 private:
  // One open record or list. pending holds the target of the last key until its value starts; list
  // frames leave it unused, since next() makes their targets.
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
      // Lets the list grow to one entry past the limit, so its size still shows that the limit was
      // exceeded, while further entries take no memory. Were the limit 4, five entries would be
      // stored and the sixth would go to scratchLayer_.
      if (list.size() <= static_cast<std::size_t>(limits::kMaxStudioLayers)) {
        list.emplace_back();
        // The pointer into the vector holds while this entry is open: the list grows only when the
        // next entry starts.
        return {Kind::Layer, &list.back(), "", "layers"};
      }
      // Reset for each surplus entry, which is still decoded, so a wrong type in it fails the
      // parse as it would in a stored one.
      scratchLayer_ = StudioLayer{};
      return {Kind::Layer, &scratchLayer_, "", "layers"};
    }
    if (f.obj.kind == Kind::PaintList) {
      auto& list = *static_cast<std::vector<StudioPaintLayer>*>(f.obj.p);
      // The same bound as for layers, with scratchPaint_ taking the surplus.
      if (list.size() <= static_cast<std::size_t>(limits::kMaxPaintLayers)) {
        list.emplace_back();
        return {Kind::PaintLayer, &list.back(), "", "paintLayers"};
      }
      scratchPaint_ = StudioPaintLayer{};
      return {Kind::PaintLayer, &scratchPaint_, "", "paintLayers"};
    }
    Target t = f.pending;
    // Cleared so that one key's target serves one value only.
    f.pending = {};
    return t;
  }

  // Shared end of both integer events. bits with the sign flag covers -2^63 to 2^64 - 1 in one
  // form. A float field takes integer literals too, rounded to a double when above 2^53.
  bool integer(const Target& t, bool negative, std::uint64_t bits, double asDouble, const std::string& text) {
    switch (t.kind) {
      case Kind::Skip: return true;
      case Kind::F64: *static_cast<double*>(t.p) = asDouble; return true;
      case Kind::I64: {
        // Without the sign test, a negative value's bits would look larger than the maximum.
        // 9223372036854775808 is refused.
        if (!negative && bits > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
          return mismatch("number " + text, t);
        *static_cast<std::int64_t*>(t.p) = static_cast<std::int64_t>(bits);
        return true;
      }
      case Kind::I32: {
        const auto v = static_cast<std::int64_t>(bits);
        // Both ends are tested before narrowing: 2147483648 is refused, -2147483648 accepted.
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
    // The root fails before any frame is pushed, so there is no field to name: a recipe body of 5
    // gives "number 5 into a value of type StudioRequest", while {"layers":5} gives "number 5 into
    // field layers of type []StudioLayer".
    if (stack_.empty()) {
      error = "json: cannot unmarshal " + what + " into a value of type " + typeName(t.kind);
    } else {
      error = "json: cannot unmarshal " + what + " into field " + t.prefix + t.name + " of type " + typeName(t.kind);
    }
    return false;
  }

  Target root_;
  std::vector<Frame> stack_;
  int skip_ = 0;  // depth inside a value that no field takes
  StudioLayer scratchLayer_;
  StudioPaintLayer scratchPaint_;
};

// The root's kind must match the record its pointer leads to. After a failure that record may be
// partly filled, so the callers return only the error.
Status decodeInto(std::string_view text, Target root) {
  Decoder d(root);
  bool ok = false;
  try {
    // With strict off, parsing ends after the first complete value, and text behind it raises no
    // error.
    ok = json::sax_parse(text.begin(), text.end(), &d, json::input_format_t::json, /*strict=*/false);
  } catch (const std::exception& e) {
    return err(std::string("invalid JSON: ") + e.what());
  }
  if (!ok) return err(d.error.empty() ? std::string("invalid JSON") : d.error);
  return {};
}

// ---------------------------------------------------------------------------------------------
// Writing.

template <class R, std::size_t N>
void writeRecord(std::string& out, const std::array<Field<R>, N>& fields, const R& r);

// Needs writeRecord declared ahead, because the two call each other through writeValue. An empty
// list gives [].
template <class T, class R, std::size_t N>
void writeList(std::string& out, const std::vector<T>& list, const std::array<Field<R>, N>& fields) {
  out += '[';
  for (std::size_t i = 0; i < list.size(); ++i) {
    if (i) out += ',';
    writeRecord(out, fields, list[i]);
  }
  out += ']';
}

// True when the writer leaves an optional field of this value out.
bool emptyValue(Kind kind, const void* v) {
  switch (kind) {
    case Kind::Str: return static_cast<const std::string*>(v)->empty();
    // Negative zero equals 0 and is left out as well; NaN does not, and is written as null.
    case Kind::F64: return *static_cast<const double*>(v) == 0;
    case Kind::LayerList: return static_cast<const std::vector<StudioLayer>*>(v)->empty();
    case Kind::PaintList: return static_cast<const std::vector<StudioPaintLayer>*>(v)->empty();
    default: return false;
  }
}

// Writes the value alone, after writeRecord has put the key. Each cast relies on the kind that
// kindOf derived.
void writeValue(std::string& out, Kind kind, const void* v) {
  switch (kind) {
    case Kind::Str: appendJSONString(out, *static_cast<const std::string*>(v)); break;
    case Kind::I64: out += std::to_string(*static_cast<const std::int64_t*>(v)); break;
    case Kind::I32: out += std::to_string(*static_cast<const std::int32_t*>(v)); break;
    case Kind::F64: out += jsonNumber(*static_cast<const double*>(v)); break;
    case Kind::Bool: out += *static_cast<const bool*>(v) ? "true" : "false"; break;
    case Kind::Request: writeRecord(out, kRequestFields, *static_cast<const StudioRequest*>(v)); break;
    case Kind::LayerList: writeList(out, *static_cast<const std::vector<StudioLayer>*>(v), kLayerFields); break;
    case Kind::PaintList:
      writeList(out, *static_cast<const std::vector<StudioPaintLayer>*>(v), kPaintLayerFields);
      break;
    case Kind::Skip: case Kind::Pack: case Kind::Layer: case Kind::PaintLayer: break;  // never a field's kind
  }
}

template <class R, std::size_t N>
void writeRecord(std::string& out, const std::array<Field<R>, N>& fields, const R& r) {
  // The position in the table cannot place the commas, since earlier fields may have been left
  // out; this turns false at the first field really written.
  bool first = true;
  out += '{';
  for (const Field<R>& f : fields) {
    const void* v = f.get(r);
    if (f.omitWhenEmpty && emptyValue(f.kind, v)) continue;
    if (!first) out += ',';
    first = false;
    out += '"';
    // Keys go out unescaped, which works because the tables hold only plain letters.
    out += f.key;
    out += "\":";
    writeValue(out, f.kind, v);
  }
  out += '}';
}

}  // namespace

Result<StudioRequest> decodeStudioRequest(std::string_view text) {
  // Starts from the record's defaults, so a key that is absent keeps its default; {} and null both
  // give a default recipe.
  StudioRequest r;
  Status s = decodeInto(text, {Kind::Request, &r});
  if (!s) return err(s.error());
  return r;
}

Result<StudioPackRequest> decodeStudioPackRequest(std::string_view text) {
  StudioPackRequest p;
  // Kind::Pack makes key() look names up in kPackFields.
  Status s = decodeInto(text, {Kind::Pack, &p});
  if (!s) return err(s.error());
  return p;
}

std::string jsonNumber(double v) {
  // JSON has no notation for NaN or infinity.
  if (!std::isfinite(v)) return "null";
  char buf[64];
  const double a = std::fabs(v);
  std::to_chars_result r;
  // The bounds are JavaScript's: 0.000001 stays in fixed form, 1e-7 and 1e21 get an exponent. Zero
  // is kept out, as it would print as 0e+00. Without a precision, to_chars gives the shortest
  // digits that read back as the same double.
  if (a != 0 && (a < 1e-6 || a >= 1e21)) {
    r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
    // "1e-07" -> "1e-7", as JavaScript writes it.
    std::string s(buf, r.ptr);
    const std::size_t n = s.size();
    // In "1e-07" n is 5, so the tests look at positions 1 to 3 and the zero at 3 goes; "1e-10"
    // stays. Positive exponents start at 21 and have no leading zero.
    if (n >= 4 && s[n - 4] == 'e' && s[n - 3] == '-' && s[n - 2] == '0') s.erase(n - 2, 1);
    return s;
  }
  r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed);
  std::string s(buf, r.ptr);
  // Negative zero prints as "-0" in fixed form; JavaScript writes it as 0.
  if (s == "-0") s = "0";
  return s;
}

void appendJSONString(std::string& out, std::string_view text) { out += jsonStringLiteral(text); }

// Appends and leaves what out already holds, so a caller can build a larger document around the
// record.
void appendJSON(std::string& out, const StudioPaintLayer& l) {
  writeRecord(out, kPaintLayerFields, l);
}

void appendJSON(std::string& out, const StudioLayer& l) {
  writeRecord(out, kLayerFields, l);
}

void appendJSON(std::string& out, const StudioRequest& r) {
  writeRecord(out, kRequestFields, r);
}

void appendJSON(std::string& out, const StudioPackRequest& p) {
  writeRecord(out, kPackFields, p);
}

// Starts from an empty string, so the result is the one object alone.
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
