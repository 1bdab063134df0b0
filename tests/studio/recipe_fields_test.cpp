// Every field of every recipe record: its key reaches its own member, a value of the wrong kind is
// refused with the field's name and type, and the writer puts the member back under the same key.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "studio/recipe.h"

namespace {

// One row is used four ways: value must decode into the member, wrong must be refused, other rows
// must leave the member alone, and the written text must decode again. The value has to differ
// from what the member holds when its key is absent (zero, empty or false), or holds would be true
// for recipes that never set it.
struct FieldCase {
  // A dot marks a key inside a list element: layers.scale means the key scale in the first object
  // of layers. The refusal text spells the field with the same dotted path.
  const char* key;      // as written
  const char* value;    // a JSON value of the field's kind
  const char* wrong;    // a JSON value of another kind
  // Compared as a whole string, so a change in the decoder's wording has to be made here too.
  const char* refusal;  // the decoder's message for it
  // For a dotted key this reads element 0 of the list, so it may only be called on a recipe whose
  // body contained that list with an entry.
  std::function<bool(const StudioRequest&)> holds;  // the member took the value
};

// A recipe body with one field set, at the top level or inside one layer or one paint layer.
std::string withField(const std::string& key, const std::string& value) {
  // rfind with position 0 is a prefix test, so paintLayers.name does not match here. Dropping the
  // 7 characters of the prefix turns layers.scale with value 5 into {"layers":[{"scale":5}]}.
  if (key.rfind("layers.", 0) == 0) return R"({"layers":[{")" + key.substr(7) + "\":" + value + "}]}";
  // The prefix is 12 characters long here, dot included.
  if (key.rfind("paintLayers.", 0) == 0) return R"({"paintLayers":[{")" + key.substr(12) + "\":" + value + "}]}";
  // Keys without a dot end up here, the two list keys included. The value is pasted in as it is,
  // so a string value has to bring its own quotes.
  return "{\"" + key + "\":" + value + "}";
}

// "layers" for a layer's field, "paintLayers" for a paint layer's, "" for the recipe's own.
std::string recordOf(const std::string& key) {
  // The text before the dot names the record, so layers.x and layers.y share one, while name and
  // layers both give the empty string.
  const std::size_t dot = key.find('.');
  return dot == std::string::npos ? "" : key.substr(0, dot);
}
// True for the two rows whose value is a whole list. They take no part in the comparison between
// rows, but their decoding, refusal and rewriting are tested like those of any other row.
bool isList(const std::string& key) { return key == "layers" || key == "paintLayers"; }

// at() throws on an empty list, so a decoder that lost the element makes the test fail instead of
// reading out of bounds. The reference points into r and lives no longer than r does.
const StudioLayer& layer0(const StudioRequest& r) { return r.Layers.at(0); }
const StudioPaintLayer& paint0(const StudioRequest& r) { return r.PaintLayers.at(0); }

const FieldCase kFieldCases[] = {
    {"name", R"("nm")", "1", "json: cannot unmarshal number 1 into field name of type string",
     [](const StudioRequest& r) { return r.Name == "nm"; }},
    {"style", R"("st")", "1", "json: cannot unmarshal number 1 into field style of type string",
     [](const StudioRequest& r) { return r.Style == "st"; }},
    {"theme", R"("th")", "1", "json: cannot unmarshal number 1 into field theme of type string",
     [](const StudioRequest& r) { return r.Theme == "th"; }},
    {"size", "64", R"("x")", "json: cannot unmarshal string into field size of type int64",
     [](const StudioRequest& r) { return r.Size == 64; }},
    {"seed", "65", "true", "json: cannot unmarshal bool into field seed of type int64",
     [](const StudioRequest& r) { return r.Seed == 65; }},
    {"wear", "0.25", R"("x")", "json: cannot unmarshal string into field wear of type float64",
     [](const StudioRequest& r) { return r.Wear == 0.25; }},
    {"grime", "0.375", "[]", "json: cannot unmarshal array into field grime of type float64",
     [](const StudioRequest& r) { return r.Grime == 0.375; }},
    {"accent", "0.5", "{}", "json: cannot unmarshal object into field accent of type float64",
     [](const StudioRequest& r) { return r.Accent == 0.5; }},
    {"fasteners", "0.625", R"("x")", "json: cannot unmarshal string into field fasteners of type float64",
     [](const StudioRequest& r) { return r.Fasteners == 0.625; }},
    {"flags", "66", "1.5", "json: cannot unmarshal number 1.5 into field flags of type int32",
     [](const StudioRequest& r) { return r.Flags == 66; }},
    {"contents", "67", "2147483648", "json: cannot unmarshal number 2147483648 into field contents of type int32",
     [](const StudioRequest& r) { return r.Contents == 67; }},
    {"value", "68", R"("x")", "json: cannot unmarshal string into field value of type int32",
     [](const StudioRequest& r) { return r.Value == 68; }},
    {"animName", R"("an")", "1", "json: cannot unmarshal number 1 into field animName of type string",
     [](const StudioRequest& r) { return r.AnimName == "an"; }},
    {"inputImage", R"("QQ==")", "1", "json: cannot unmarshal number 1 into field inputImage of type string",
     [](const StudioRequest& r) { return r.InputImage == "QQ=="; }},
    {"paintPNG", R"("Qg==")", "1", "json: cannot unmarshal number 1 into field paintPNG of type string",
     [](const StudioRequest& r) { return r.PaintPNG == "Qg=="; }},
    {"baseColor", R"("#000001")", "1", "json: cannot unmarshal number 1 into field baseColor of type string",
     [](const StudioRequest& r) { return r.BaseColor == "#000001"; }},
    {"shadowColor", R"("#000002")", "1", "json: cannot unmarshal number 1 into field shadowColor of type string",
     [](const StudioRequest& r) { return r.ShadowColor == "#000002"; }},
    {"highlightColor", R"("#000003")", "1",
     "json: cannot unmarshal number 1 into field highlightColor of type string",
     [](const StudioRequest& r) { return r.HighlightColor == "#000003"; }},
    {"accentColor", R"("#000004")", "1", "json: cannot unmarshal number 1 into field accentColor of type string",
     [](const StudioRequest& r) { return r.AccentColor == "#000004"; }},
    {"rustColor", R"("#000005")", "1", "json: cannot unmarshal number 1 into field rustColor of type string",
     [](const StudioRequest& r) { return r.RustColor == "#000005"; }},
    {"colorMix", "0.75", R"("x")", "json: cannot unmarshal string into field colorMix of type float64",
     [](const StudioRequest& r) { return r.ColorMix == 0.75; }},
    {"layers", "[{}]", "{}", "json: cannot unmarshal object into field layers of type []StudioLayer",
     [](const StudioRequest& r) { return r.Layers.size() == 1; }},
    {"paintLayers", "[{}]", "1", "json: cannot unmarshal number 1 into field paintLayers of type []StudioPaintLayer",
     [](const StudioRequest& r) { return r.PaintLayers.size() == 1; }},
    {"layers.type", R"("dots")", "1", "json: cannot unmarshal number 1 into field layers.type of type string",
     [](const StudioRequest& r) { return layer0(r).Type == "dots"; }},
    {"layers.color", R"("#0000aa")", "1", "json: cannot unmarshal number 1 into field layers.color of type string",
     [](const StudioRequest& r) { return layer0(r).Color == "#0000aa"; }},
    {"layers.opacity", "0.125", R"("x")", "json: cannot unmarshal string into field layers.opacity of type float64",
     [](const StudioRequest& r) { return layer0(r).Opacity == 0.125; }},
    {"layers.scale", "5", "0.5", "json: cannot unmarshal number 0.5 into field layers.scale of type int64",
     [](const StudioRequest& r) { return layer0(r).Scale == 5; }},
    {"layers.width", "0.0625", R"("x")", "json: cannot unmarshal string into field layers.width of type float64",
     [](const StudioRequest& r) { return layer0(r).Width == 0.0625; }},
    {"layers.angle", "45", R"("x")", "json: cannot unmarshal string into field layers.angle of type float64",
     [](const StudioRequest& r) { return layer0(r).Angle == 45; }},
    {"layers.x", "-0.5", R"("x")", "json: cannot unmarshal string into field layers.x of type float64",
     [](const StudioRequest& r) { return layer0(r).X == -0.5; }},
    {"layers.y", "0.25", R"("x")", "json: cannot unmarshal string into field layers.y of type float64",
     [](const StudioRequest& r) { return layer0(r).Y == 0.25; }},
    {"layers.blend", R"("screen")", "1", "json: cannot unmarshal number 1 into field layers.blend of type string",
     [](const StudioRequest& r) { return layer0(r).Blend == "screen"; }},
    {"layers.seed", "77", R"("x")", "json: cannot unmarshal string into field layers.seed of type int64",
     [](const StudioRequest& r) { return layer0(r).Seed == 77; }},
    {"layers.enabled", "true", "1", "json: cannot unmarshal number 1 into field layers.enabled of type bool",
     [](const StudioRequest& r) { return layer0(r).Enabled; }},
    {"paintLayers.name", R"("pn")", "1", "json: cannot unmarshal number 1 into field paintLayers.name of type string",
     [](const StudioRequest& r) { return paint0(r).Name == "pn"; }},
    {"paintLayers.visible", "true", R"("x")",
     "json: cannot unmarshal string into field paintLayers.visible of type bool",
     [](const StudioRequest& r) { return paint0(r).Visible; }},
    {"paintLayers.opacity", "0.875", "false",
     "json: cannot unmarshal bool into field paintLayers.opacity of type float64",
     [](const StudioRequest& r) { return paint0(r).Opacity == 0.875; }},
    {"paintLayers.blend", R"("overlay")", "1",
     "json: cannot unmarshal number 1 into field paintLayers.blend of type string",
     [](const StudioRequest& r) { return paint0(r).Blend == "overlay"; }},
    {"paintLayers.png", R"("Qw==")", "1", "json: cannot unmarshal number 1 into field paintLayers.png of type string",
     [](const StudioRequest& r) { return paint0(r).PNG == "Qw=="; }},
};

TEST(RecipeFields, EveryKeyReachesItsOwnMemberAndNamesItselfInRefusals) {
  // Each row is also compared with the other rows of its record, so the work grows with the square
  // of the table.
  for (const FieldCase& c : kFieldCases) {
    // Adds the key to each failure message below, since the assertions themselves do not say which
    // row they belong to.
    SCOPED_TRACE(c.key);
    const Result<StudioRequest> r = decodeStudioRequest(withField(c.key, c.value));
    // The result is dereferenced next, so a failed decode has to leave the test here. The rows
    // after it are then not run.
    ASSERT_TRUE(r) << r.error();
    EXPECT_TRUE(c.holds(*r));
    // Only that member: the other fields of the same record leave it untouched.
    for (const FieldCase& other : kFieldCases) {
      // Rows are told apart by address. A row from another record must be skipped because its body
      // may lack the list that holds reads: for layers.scale against name, the body {"name":"nm"}
      // has no layers and layer0 would throw.
      if (&other == &c || recordOf(other.key) != recordOf(c.key) || isList(other.key) || isList(c.key)) continue;
      const Result<StudioRequest> o = decodeStudioRequest(withField(other.key, other.value));
      ASSERT_TRUE(o) << other.key << ": " << o.error();
      // This recipe has a different field set, so the predicate must say no. With c on wear and
      // other on grime, the body is {"grime":0.375} and Wear must not be 0.25.
      EXPECT_FALSE(c.holds(*o)) << "also set by " << other.key;
    }
    // The wrong value goes to the same place as the good one: for layers.enabled the body is
    // {"layers":[{"enabled":1}]}, so a refusal from inside a list is tested with its full path.
    const Result<StudioRequest> bad = decodeStudioRequest(withField(c.key, c.wrong));
    ASSERT_FALSE(bad);
    EXPECT_EQ(bad.error(), c.refusal);
    // Written back under the same key, and read again into the same member.
    const Result<StudioRequest> again = decodeStudioRequest(studioJSON(*r));
    ASSERT_TRUE(again) << again.error();
    EXPECT_TRUE(c.holds(*again)) << studioJSON(*r);
  }
}

TEST(RecipeFields, PackRequestFields) {
  struct PackCase {
    const char* body;
    // The loop tells the two kinds of row apart by this string alone.
    const char* refusal;  // empty when the body is read
  };
  // A wrong kind for single is reported against the whole nested record type. When the body itself
  // is of the wrong kind there is no field to name, so the message says "a value" instead.
  const PackCase cases[] = {
      {R"({"single":{"name":"ab"},"mode":"starter","includeWAL":true})", ""},
      {R"({"single":"x"})", "json: cannot unmarshal string into field single of type StudioRequest"},
      {R"({"mode":1})", "json: cannot unmarshal number 1 into field mode of type string"},
      {R"({"includeWAL":"yes"})", "json: cannot unmarshal string into field includeWAL of type bool"},
      {R"([])", "json: cannot unmarshal array into a value of type StudioPackRequest"},
  };
  for (const PackCase& c : cases) {
    SCOPED_TRACE(c.body);
    const Result<StudioPackRequest> p = decodeStudioPackRequest(c.body);
    // Looks at the first character, which is the terminating zero for an empty string and so
    // false.
    if (*c.refusal) {
      ASSERT_FALSE(p);
      EXPECT_EQ(p.error(), c.refusal);
      continue;
    }
    ASSERT_TRUE(p) << p.error();
    // The expected values are fixed here and not in the table, so another readable body could be
    // added only if it decoded to the same three members.
    EXPECT_EQ(p->Single.Name, "ab");
    EXPECT_EQ(p->Mode, "starter");
    EXPECT_TRUE(p->IncludeWAL);
    const std::string text = studioJSON(*p);
    // A prefix test: single comes first, and name comes first inside it. The trailing comma shows
    // that more keys of the recipe follow.
    EXPECT_EQ(text.rfind(R"({"single":{"name":"ab",)", 0), 0u) << text;
    // The leading brace is the end of single, so mode must follow it directly, then includeWAL and
    // the end of the object. What lies between name and that brace is not checked here.
    EXPECT_NE(text.find(R"(},"mode":"starter","includeWAL":true})"), std::string::npos) << text;
  }
}

}  // namespace
