// Reading and writing recipes as JSON.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "common/limits.h"
#include "studio/recipe.h"
#include "studio_fixtures.h"

// The body mixes upper and lower case in its keys and puts mystery, a nested value with arrays and
// a null, among the known ones to show that skipping it does not disturb the fields after it. The
// keys grime and animName are left out on purpose.
TEST(RecipeRead, KeysIgnoreCaseUnknownKeysIgnoredAbsentKeysZero) {
  auto r = decodeStudioRequest(
      R"({"NAME":"ab_1","Style":"panel","theme":"navy","sIzE":256,"seed":7,"wear":0.25,"flags":-5,)"
      R"("contents":2147483647,"value":-2147483648,"colorMIX":1,"mystery":{"deep":[1,[2,{"x":null}]]},)"
      R"("layers":[{"TYPE":"dots","color":"#010203","opacity":0.5,"scale":3,"width":0.1,"angle":90,"x":-1,"y":1,)"
      R"("blend":"screen","seed":9,"enabled":true,"other":1}],"paintLayers":[{"Name":"p","visible":true,"png":"QQ=="}]})");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Name, "ab_1");
  EXPECT_EQ(r->Style, "panel");
  EXPECT_EQ(r->Theme, "navy");
  EXPECT_EQ(r->Size, 256);
  EXPECT_EQ(r->Seed, 7);
  EXPECT_EQ(r->Wear, 0.25);
  EXPECT_EQ(r->Grime, 0);
  EXPECT_EQ(r->Flags, -5);
  // This and the next value are the two ends of the int32 range. The next test refuses the numbers
  // just beyond them.
  EXPECT_EQ(r->Contents, 2147483647);
  EXPECT_EQ(r->Value, -2147483648LL);
  EXPECT_EQ(r->ColorMix, 1);
  EXPECT_EQ(r->AnimName, "");
  ASSERT_EQ(r->Layers.size(), 1u);
  const StudioLayer& l = r->Layers[0];
  EXPECT_EQ(l.Type, "dots");
  EXPECT_EQ(l.Color, "#010203");
  EXPECT_EQ(l.Scale, 3);
  EXPECT_EQ(l.Angle, 90);
  EXPECT_EQ(l.X, -1);
  EXPECT_EQ(l.Blend, "screen");
  EXPECT_EQ(l.Seed, 9);
  EXPECT_TRUE(l.Enabled);
  ASSERT_EQ(r->PaintLayers.size(), 1u);
  EXPECT_EQ(r->PaintLayers[0].Name, "p");
  EXPECT_TRUE(r->PaintLayers[0].Visible);
  EXPECT_EQ(r->PaintLayers[0].PNG, "QQ==");
  // The body gives no opacity for the paint layer, and the decoder supplies no default of its own:
  // absent means 0, not 1.
  EXPECT_EQ(r->PaintLayers[0].Opacity, 0);
}

TEST(RecipeRead, OnlyTheFirstValueIsRead) {
  // Reading stops at the first closing brace, so what follows need not even be JSON.
  auto r = decodeStudioRequest(R"({"name":"ab"} {"name":"cd"} not json at all)");
  ASSERT_TRUE(r) << r.error();
  EXPECT_EQ(r->Name, "ab");
  // null leaves everything at zero, as do null fields.
  auto n = decodeStudioRequest("null");
  ASSERT_TRUE(n);
  EXPECT_EQ(n->Name, "");
  auto f = decodeStudioRequest(R"({"name":null,"size":null,"layers":null})");
  ASSERT_TRUE(f);
  EXPECT_EQ(f->Size, 0);
}

TEST(RecipeRead, ValuesThatDoNotFitAreErrors) {
  const char* bad[] = {
      R"({"size":128.5})",                // fraction for an integer
      R"({"size":1e2})",                  // exponent form is not an integer literal
      R"({"seed":9223372036854775808})",  // beyond int64
      R"({"flags":2147483648})",          // beyond int32
      R"({"value":-2147483649})",
      R"({"contents":1.0})",
      R"({"wear":1e400})",                // beyond the float range
      R"({"layers":[{"x":-1e999}]})",
      R"({"name":5})",
      R"({"wear":"0.5"})",
      R"({"layers":{}})",
      R"({"layers":[5]})",
      R"({"layers":[{"enabled":1}]})",
      R"({"layers":[{"scale":2.5}]})",
      R"({"paintLayers":[{"visible":"yes"}]})",
      R"({"name":true})",
      R"([])",
      R"("text")",
      R"(42)",
  };
  for (const char* body : bad) {
    auto r = decodeStudioRequest(body);
    // EXPECT and not ASSERT, so that one body wrongly accepted does not hide the ones after it.
    EXPECT_FALSE(r) << body;
    // The error text is looked at only when there is one.
    if (!r) {
      EXPECT_FALSE(r.error().empty());
    }
  }
  // The message names the field and the value.
  auto r = decodeStudioRequest(R"({"size":128.5})");
  ASSERT_FALSE(r);
  EXPECT_NE(r.error().find("size"), std::string::npos) << r.error();
  EXPECT_NE(r.error().find("128.5"), std::string::npos) << r.error();
}

TEST(RecipeRead, MalformedOrCutBodiesAreErrors) {
  const std::string whole = studioJSON(fixtures::recipe());
  // The cuts leave nothing, the opening brace alone, half the text, and everything but the closing
  // brace. In the last case each field is complete, yet the object is not.
  for (std::size_t cut : {0ul, 1ul, whole.size() / 2, whole.size() - 1}) {
    EXPECT_FALSE(decodeStudioRequest(whole.substr(0, cut))) << cut;
  }
  // The uncut text must decode, or the refusals above would prove nothing about cutting.
  EXPECT_TRUE(decodeStudioRequest(whole));
  EXPECT_FALSE(decodeStudioRequest("{\"name\":\"a\xff\"}"));  // not UTF-8
  EXPECT_FALSE(decodeStudioRequest("{'name':'ab'}"));
}

TEST(RecipeRead, LongListsAreKeptOnlyPastTheirLimit) {
  // A hostile list of a million layers is read (and type-checked) without storing a million
  // records; enough are kept for the check to see that there are too many.
  std::string body = R"({"layers":[)";
  // The first entry has no comma before it. The list comes to 2 + 999999 x 3 = 2999999 bytes of
  // text.
  for (int i = 0; i < 1000000; ++i) body += i ? ",{}" : "{}";
  body += R"(],"paintLayers":[)";
  // A null entry counts as an element, just as {} does.
  for (int i = 0; i < 1000; ++i) body += i ? ",null" : "null";
  body += "]}";
  auto r = decodeStudioRequest(body);
  ASSERT_TRUE(r) << r.error();
  // One entry past the limit is the least that still tells a list that is too long from one
  // exactly at the limit.
  EXPECT_EQ(r->Layers.size(), static_cast<std::size_t>(limits::kMaxStudioLayers) + 1);
  EXPECT_EQ(r->PaintLayers.size(), static_cast<std::size_t>(limits::kMaxPaintLayers) + 1);
  // Entries past the kept ones are still checked for their types.
  body = R"({"layers":[)";
  // The bad entry is number 41. It lies past the kept ones only while kMaxStudioLayers is at most
  // 39, so raising the limit beyond that means raising this count too.
  for (int i = 0; i < 40; ++i) body += "{},";
  body += R"({"scale":"big"}]})";
  EXPECT_FALSE(decodeStudioRequest(body));
}

TEST(RecipeWrite, KeyOrderOmissionsAndNumbers) {
  StudioRequest r = fixtures::recipe();
  r.Wear = 0.42;
  r.Grime = 1;
  r.Accent = 0;
  std::string text = studioJSON(r);
  // Fasteners, the two pictures, the colours, colorMix and both lists are left out when unset,
  // while accent, flags, contents, value and animName are written even at zero or empty.
  EXPECT_EQ(text,
            R"({"name":"test_tex","style":"panel","theme":"gunmetal","size":128,"seed":42,"wear":0.42,"grime":1,)"
            R"("accent":0,"flags":0,"contents":0,"value":0,"animName":""})");

  r.Fasteners = 0.5;
  r.InputImage = "QQ==";
  r.PaintPNG = "Qg==";
  r.PaintLayers.push_back({"a<b>&c", true, 0.3, "normal", ""});
  r.BaseColor = "#010203";
  r.RustColor = "#0a0b0c";
  // One millionth is still written in plain decimals, while the layer's opacity of 1e-7 below
  // takes the exponent form.
  r.ColorMix = 0.000001;
  StudioLayer l;
  l.Type = "dots";
  l.Color = "#ffffff";
  l.Opacity = 1e-7;
  l.Scale = 2;
  l.Width = 0.003;
  l.Enabled = true;
  r.Layers.push_back(l);
  text = studioJSON(r);
  // Key order is part of the comparison: fasteners sits between accent and flags, paintLayers
  // comes before the colours, and layers comes last. Each colour is omitted on its own, so
  // shadowColor, highlightColor and accentColor are missing here. A layer writes its zero and
  // empty fields too.
  EXPECT_EQ(text,
            R"({"name":"test_tex","style":"panel","theme":"gunmetal","size":128,"seed":42,"wear":0.42,"grime":1,)"
            R"("accent":0,"fasteners":0.5,"flags":0,"contents":0,"value":0,"animName":"","inputImage":"QQ==",)"
            R"("paintPNG":"Qg==","paintLayers":[{"name":"a\u003cb\u003e\u0026c","visible":true,"opacity":0.3,)"
            R"("blend":"normal","png":""}],"baseColor":"#010203","rustColor":"#0a0b0c","colorMix":0.000001,)"
            R"("layers":[{"type":"dots","color":"#ffffff","opacity":1e-7,"scale":2,"width":0.003,"angle":0,"x":0,)"
            R"("y":0,"blend":"","seed":0,"enabled":true}]})");

  // What is written reads back to the same record, and is valid JSON for any other reader.
  auto back = decodeStudioRequest(text);
  ASSERT_TRUE(back) << back.error();
  // Comparing the second writing with the first covers each written field without listing the
  // members.
  EXPECT_EQ(studioJSON(*back), text);
  EXPECT_TRUE(nlohmann::json::accept(text));
}

TEST(RecipeWrite, NumbersAreShortestAndExact) {
  struct Case {
    double v;
    const char* text;
  };
  // The pairs mark where the notation changes: 1e20 is written out in digits and 1e21 takes an
  // exponent. The sum 0.1 + 0.2 needs all 17 digits to read back exactly. Naming Case in the first
  // entry gives the list its element type.
  for (Case c : {Case{0.42, "0.42"}, {128, "128"}, {0, "0"}, {-0.0, "0"}, {1, "1"}, {0.1 + 0.2, "0.30000000000000004"},
                 {1e21, "1e+21"}, {1e20, "100000000000000000000"}, {1e-7, "1e-7"}, {-2.5e-8, "-2.5e-8"},
                 {123456.789, "123456.789"}, {0.003, "0.003"}}) {
    EXPECT_EQ(jsonNumber(c.v), c.text) << c.text;
    // This holds for -0.0 as well, although it is written as 0, because the two zeros compare
    // equal.
    EXPECT_EQ(std::stod(jsonNumber(c.v)), c.v);
  }
}

TEST(RecipeRead, PackRequest) {
  auto p = decodeStudioPackRequest(R"({"MODE":"single","includeWal":true,"single":{"name":"ab","size":64}})");
  ASSERT_TRUE(p) << p.error();
  EXPECT_EQ(p->Mode, "single");
  EXPECT_TRUE(p->IncludeWAL);
  EXPECT_EQ(p->Single.Name, "ab");
  EXPECT_EQ(p->Single.Size, 64);
  // An error inside the nested recipe refuses the whole pack request.
  EXPECT_FALSE(decodeStudioPackRequest(R"({"single":{"size":"x"}})"));
  EXPECT_FALSE(decodeStudioPackRequest(R"({"single":[]})"));
  auto back = decodeStudioPackRequest(studioJSON(*p));
  ASSERT_TRUE(back);
  // Compared as text, so the nested recipe is covered along with the two outer fields.
  EXPECT_EQ(studioJSON(*back), studioJSON(*p));
}
