// Index pages into listing items: which links qualify, their names, the sort, hostile pages.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "remote/listing.h"

namespace {

// Feeds small hand-written index pages to parseListing, which takes the page's folder and its
// HTML, and checks which links become entries and with what name, path, folder flag and format.
// Item copies those four fields of a RemoteEntry, so that whole lists can be compared and printed;
// parse joins parsing and copying in one call. parseListing keeps page order, so sortListing is
// tested apart, as is listingJson, both on entries built by hand. The last tests use huge or
// malformed pages and check the number of entries and selected fields.
struct Item {
  std::string name, path;
  bool directory;
  std::string format;
  bool operator==(const Item&) const = default;
};

// Copies one for one and in order, so comparing the results also catches wrong order, duplicates
// and extra entries.
std::vector<Item> items(const std::vector<RemoteEntry>& in) {
  std::vector<Item> out;
  for (const auto& e : in) out.push_back({e.Name, e.Path, e.Directory, e.Format});
  return out;
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in Item's namespace. Without
// it a failed comparison would print raw bytes.
void PrintTo(const Item& i, std::ostream* os) {
  *os << "{" << i.name << ", " << i.path << ", " << i.directory << ", " << i.format << "}";
}

std::vector<Item> parse(const std::string& folder, const std::string& page) {
  return items(parseListing(folder, page));
}

TEST(ParseListing, ApacheStyleIndexPage) {
  // The column link starts with "?", the parent link is absolute, "../" resolves to textures/
  // itself, and readme.txt has no image format, so all four are dropped.
  const std::string page = R"(<!DOCTYPE HTML PUBLIC "-//W3C//DTD HTML 3.2 Final//EN">
<html><head><title>Index of /~quake2/baseq2/textures/metal</title></head><body>
<h1>Index of /~quake2/baseq2/textures/metal</h1>
<table><tr><th><img src="/icons/blank.gif" alt="[ICO]"></th><th><a href="?C=N;O=D">Name</a></th></tr>
<tr><td><img src="/icons/back.gif" alt="[PARENTDIR]"></td><td><a href="/~quake2/baseq2/textures/">Parent Directory</a></td></tr>
<tr><td><a href="../">Up</a></td></tr>
<tr><td><a href="sub/">sub/</a></td></tr>
<tr><td><a href="WALL1.WAL">WALL1.WAL</a></td></tr>
<tr><td><a href="readme.txt">readme.txt</a></td></tr>
</table></body></html>)";
  // Name and path keep the case of WALL1.WAL, while the format is lower-cased to "wal". The
  // heading and the icons leave no trace.
  const std::vector<Item> want = {
      {"sub/", "textures/metal/sub/", true, ""},
      {"WALL1.WAL", "textures/metal/WALL1.WAL", false, "wal"},
  };
  EXPECT_EQ(parse("textures/metal/", page), want);
}

TEST(ParseListing, LinkFormsThatQualifyAndThatDoNot) {
  struct Case {
    std::string anchor;
    std::vector<Item> want;  // empty: dropped
  };
  // Percent escapes are decoded before ".." is resolved. From textures/m/,
  // "..%2F..%2Fpics%2Fcolormap.pcx" becomes pics/colormap.pcx, which lies outside textures and is
  // dropped just like its unescaped form, while "../other/o.wal" becomes textures/other/o.wal and
  // stays.
  const Case cases[] = {
      {R"(<a href="x.wal">x</a>)", {{"x", "textures/m/x.wal", false, "wal"}}},
      {R"(<a href='x.pcx'>x</a>)", {{"x", "textures/m/x.pcx", false, "pcx"}}},
      {R"(<A HREF="X.TGA">X</A>)", {{"X", "textures/m/X.TGA", false, "tga"}}},
      {"<a\n  class=\"f\"\n  href = \"y.png\" >y</a>", {{"y", "textures/m/y.png", false, "png"}}},
      {R"(<a href="z.jpg" title="z">Z</a>)", {{"Z", "textures/m/z.jpg", false, "jpg"}}},
      {R"(<a href="j.JPEG">j</a><a href="g.gif">g</a>)",
       {{"j", "textures/m/j.JPEG", false, "jpeg"}, {"g", "textures/m/g.gif", false, "gif"}}},
      // Entities in the link are decoded before anything else.
      {R"(<a href="a&amp;b.wal">a&amp;b</a>)", {{"a&b", "textures/m/a&b.wal", false, "wal"}}},
      // Percent escapes are decoded into the path.
      {R"(<a href="a%20b.wal">a b</a>)", {{"a b", "textures/m/a b.wal", false, "wal"}}},
      {R"(<a href="d%C3%A9j%C3%A0.wal">x</a>)", {{"x", "textures/m/d\xC3\xA9j\xC3\xA0.wal", false, "wal"}}},
      // ".." inside textures is fine; out of it is not.
      {R"(<a href="../other/o.wal">o</a>)", {{"o", "textures/other/o.wal", false, "wal"}}},
      {R"(<a href="../../pics/colormap.pcx">c</a>)", {}},
      {R"(<a href="..%2F..%2Fpics%2Fcolormap.pcx">c</a>)", {}},
      {R"(<a href="../">up</a>)", {}},
      {R"(<a href="./">here</a>)", {}},
      {R"(<a href="/">root</a>)", {}},
      {R"(<a href="/textures/m/x.wal">abs</a>)", {}},
      {R"(<a href="?C=N;O=D">sort</a>)", {}},
      {R"(<a href="#top">top</a>)", {}},
      {R"(<a href="https://evil.example/x.wal">x</a>)", {}},
      {R"(<a href="javascript:alert(1)//x.wal">x</a>)", {}},
      {R"(<a href="c:x.wal">x</a>)", {}},
      {R"(<a href="x.wal?raw=1">x</a>)", {}},
      {R"(<a href="x.wal#frag">x</a>)", {}},
      {R"(<a href="x%zz.wal">x</a>)", {}},
      {R"(<a href="x.wa%">x</a>)", {}},
      {R"(<a href="x%00.wal">x</a>)", {}},
      {R"(<a href="x%5C.wal">x</a>)", {}},
      {"<a href=\"x\tx.wal\">x</a>", {}},
      {R"(<a href=x.wal>unquoted</a>)", {}},
      {R"(<a href="x.wal">never closed)", {}},
      {R"(<a href="readme.txt">readme</a>)", {}},
      {R"(<a href="noext">n</a>)", {}},
      {R"(<abbr href="x.wal">x</abbr>)", {}},
      {R"(<a name="x" href="">x</a>)", {}},
      // A folder is a link ending in "/"; its format is empty whatever its name.
      {R"(<a href="sub.wal/">s</a>)", {{"s", "textures/m/sub.wal/", true, ""}}},
      {R"(<a href="a/b/">ab</a>)", {{"ab", "textures/m/a/b/", true, ""}}},
      {R"(<a href="..%2F">up</a>)", {}},
  };
  for (const auto& c : cases) {
    // Each anchor is parsed as a page of its own, so the repeated x.wal is not dropped as a
    // duplicate of an earlier case.
    EXPECT_EQ(parse("textures/m/", c.anchor), c.want) << c.anchor;
  }
}

TEST(ParseListing, LastHrefInTheStartTagCounts) {
  // The path and the format both follow the second href; the name still comes from the anchor's
  // text.
  EXPECT_EQ(parse("textures/", R"(<a href="first.wal" href="second.wal">n</a>)"),
            (std::vector<Item>{{"n", "textures/second.wal", false, "wal"}}));
}

TEST(ParseListing, NamesLoseTagsGainCharactersAndFallBackToTheFileName) {
  // Tags are stripped before entities are decoded: "<b>bold</b> &lt;b&gt; &amp;" first loses its
  // real tags and then becomes "bold <b> &". In the other order the decoded "<b>" would be
  // stripped too.
  const std::string page =
      "<a href=\"a.wal\"><img src=\"icon.gif\" alt=\"[IMG]\"></a>"  // only an image: falls back
      "<a href=\"a.wal\">the text anchor</a>"                        // same file: dropped
      "<a href=\"b.wal\">  <b>bold</b> &lt;b&gt; &amp;\n</a>"
      "<a href=\"sub/\"><img src=\"dir.gif\"></a>"
      "<a href=\"c.wal\"><span\nclass=\"x\">multi\nline</span></a>"
      "<a href=\"d%20e.wal\">&nbsp;</a>";
  // A name left empty after trimming is replaced by the last part of the decoded path: "sub"
  // without its slash, and "d e.wal" where the text was only a non-breaking space. Line breaks
  // inside a name stay. The first a.wal link wins, although its name is only the fallback.
  const std::vector<Item> want = {
      {"a.wal", "textures/a.wal", false, "wal"},
      {"bold <b> &", "textures/b.wal", false, "wal"},
      {"sub", "textures/sub/", true, ""},
      {"multi\nline", "textures/c.wal", false, "wal"},
      {"d e.wal", "textures/d e.wal", false, "wal"},
  };
  EXPECT_EQ(parse("textures/", page), want);
}

TEST(ParseListing, SamePathReachedTwoWaysIsListedOnce) {
  // Duplicates are found by the resolved path, not by the link as written: "x%2Ewal" becomes x.wal
  // and "s/./" becomes s/. The link "../textures/s/" steps out of textures and back in, and
  // qualifies because only the final path counts.
  const std::string page = R"(<a href="x.wal">one</a><a href="./x.wal">two</a><a href="x%2Ewal">three</a>)"
                           R"(<a href="s/">s1</a><a href="s/./">s2</a><a href="../textures/s/">s3</a>)";
  const std::vector<Item> want = {
      {"one", "textures/x.wal", false, "wal"},
      {"s1", "textures/s/", true, ""},
  };
  EXPECT_EQ(parse("textures/", page), want);
}

TEST(ParseListing, PageWithoutQualifyingLinksGivesNoItems) {
  EXPECT_TRUE(parse("textures/", "").empty());
  EXPECT_TRUE(parse("textures/", "<html><body>No files here</body></html>").empty());
  // A thousand tag openers without a single complete tag must give an empty list as well.
  EXPECT_TRUE(parse("textures/", std::string(1000, '<')).empty());
}

TEST(SortListing, FoldersFirstThenLowerCasedNameStable) {
  // Names that tie in lower case have different paths, so the paths compared below reveal their
  // order. É (U+00C9) lowers to é, which makes e1 and e2 tie, so lower-casing must reach beyond
  // ASCII.
  std::vector<RemoteEntry> in = {
      {"b.wal", "textures/b.wal", false, "wal"},   {"a.wal", "textures/a.wal", false, "wal"},
      {"Metal", "textures/Metal/", true, ""},      {"A.wal", "textures/x/A.wal", false, "wal"},
      {"zz", "textures/zz/", true, ""},            {"B.wal", "textures/y/B.wal", false, "wal"},
      {"\xC3\x89t\xC3\xA9", "textures/e1.wal", false, "wal"},  // Été
      {"_under", "textures/u.wal", false, "wal"},  {"\xC3\xA9t\xC3\xA9", "textures/e2.wal", false, "wal"},
  };
  sortListing(in);
  std::vector<std::string> paths;
  for (const auto& e : in) paths.push_back(e.Path);
  // "_" (0x5F) sorts before lower-case letters; "a.wal" and "A.wal" are equal in lower case and keep
  // page order, as do "b.wal" and "B.wal"; é (U+00E9) comes after every ASCII letter.
  const std::vector<std::string> want = {"textures/Metal/", "textures/zz/",    "textures/u.wal",
                                         "textures/a.wal",  "textures/x/A.wal", "textures/b.wal",
                                         "textures/y/B.wal", "textures/e1.wal", "textures/e2.wal"};
  // "zz" comes before "_under" although "_" sorts below "z", because the folder rule is applied
  // before names are compared.
  EXPECT_EQ(paths, want);
}

TEST(ListingJson, KeysInOrderAndEmptyItemsList) {
  const auto empty = listingJson({}, "textures/");
  // The list must be [] and not null when there are no entries.
  EXPECT_EQ(empty.dump(), R"({"items":[],"path":"textures/"})");
  const auto one = listingJson({{"a", "textures/a/", true, ""}}, "textures/");
  // The dumped text is compared, so key order counts. The default nlohmann::json object sorts its
  // keys and would put "directory" first; this order needs an object type that keeps insertion
  // order.
  EXPECT_EQ(one.dump(), R"({"items":[{"name":"a","path":"textures/a/","directory":true,"format":""}],"path":"textures/"})");
}

// Hostile pages: each must give the right (bounded) answer; RE2 keeps the matching linear.
TEST(ParseListingHostile, ThousandsOfLinks) {
  std::string page;
  for (int i = 0; i < 20000; ++i) page += "<a href=\"t" + std::to_string(i) + ".wal\">t" + std::to_string(i) + "</a>\n";
  // Each repeated: the duplicates are dropped.
  for (int i = 0; i < 20000; ++i) page += "<a href=\"t" + std::to_string(i) + ".wal\">again</a>\n";
  auto got = parseListing("textures/", page);
  ASSERT_EQ(got.size(), 20000u);
  EXPECT_EQ(got.front().Path, "textures/t0.wal");
  // The name is "t19999" and not "again", so the first link to a path is kept and the later one
  // dropped.
  EXPECT_EQ(got.back().Name, "t19999");
}

TEST(ParseListingHostile, DeeplyNestedTagsAndUnclosedAnchors) {
  std::string nested = "<a href=\"deep.wal\">";
  // All 400000 tags lie inside one anchor's text and must be stripped to leave "deep". Recursion
  // per nesting level could exhaust the stack here.
  for (int i = 0; i < 200000; ++i) nested += "<span>";
  nested += "deep";
  for (int i = 0; i < 200000; ++i) nested += "</span>";
  nested += "</a>";
  auto got = parseListing("textures/", nested);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Name, "deep");

  // Many anchor starts with no end: nothing matches.
  std::string open;
  // The page is 1.6 MB long. Searching for "</a>" up to the page's end from each of the 100000
  // starts would take quadratic time.
  for (int i = 0; i < 100000; ++i) open += "<a href=\"x.wal\">";
  EXPECT_TRUE(parseListing("textures/", open).empty());

  // Many "<a " without ">" nor "</a>".
  std::string starts;
  // Each opening quote is closed by the quote of the next start, so there are quoted values but no
  // ">" to end a tag.
  for (int i = 0; i < 200000; ++i) starts += "<a href='";
  EXPECT_TRUE(parseListing("textures/", starts).empty());
}

TEST(ParseListingHostile, HugePageWithOneLinkAtTheEnd) {
  // The link begins only after 32 MiB of filler, so parseListing must read the whole page and not
  // cut it at that size.
  std::string page(32u * 1024u * 1024u, 'x');
  page += "<a href=\"end.wal\">end</a>";
  auto got = parseListing("textures/", page);
  ASSERT_EQ(got.size(), 1u);
  EXPECT_EQ(got[0].Path, "textures/end.wal");
}

TEST(ParseListingHostile, InvalidUtf8AndNulBytes) {
  using namespace std::string_literals;
  // The s suffix keeps the literal's full length. Without it the string would end at the first NUL
  // byte and the second link would be lost.
  const std::string page = "<a href=\"\xFF\xFE.wal\">\xC3(\x00</a>"s + "<a href=\"ok.wal\">ok\0name</a>"s;
  auto got = parseListing("textures/", page);
  ASSERT_EQ(got.size(), 2u);
  // Bytes that are not valid UTF-8 pass into the path unchanged. A NUL in the anchor's text does
  // not drop the link, whereas an escaped one in the href does, as the cases above show.
  EXPECT_EQ(got[0].Path, "textures/\xFF\xFE.wal");
  EXPECT_EQ(got[1].Path, "textures/ok.wal");
}

}  // namespace
