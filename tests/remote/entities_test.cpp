// HTML character references as index pages write them.
#include <gtest/gtest.h>

#include "remote/entities.h"

namespace {

TEST(DecodeEntities, NamedAndNumericReferences) {
  const std::pair<std::string, std::string> cases[] = {
      {"a&amp;b", "a&b"},
      {"&lt;dir&gt;", "<dir>"},
      {"&quot;q&quot; &apos;s&apos;", "\"q\" 's'"},
      {"x&nbsp;y", "x\xC2\xA0y"},
      {"caf&eacute; &Eacute;", "caf\xC3\xA9 \xC3\x89"},
      {"&copy;&hellip;&mdash;&euro;&alpha;&Omega;", "\xC2\xA9\xE2\x80\xA6\xE2\x80\x94\xE2\x82\xAC\xCE\xB1\xCE\xA9"},
      {"&#39;&#x27;&#X27;", "'''"},
      {"&#65;&#x42;C", "ABC"},
      {"&#233;", "\xC3\xA9"},
      {"&#x1F600;", "\xF0\x9F\x98\x80"},
      // The ";" of a numeric reference is optional.
      {"&#65B", "AB"},
      // Zero, surrogates and values past U+10FFFF become U+FFFD; overlong digit runs do not wrap.
      {"&#0;", "\xEF\xBF\xBD"},
      {"&#xD800;", "\xEF\xBF\xBD"},
      {"&#x110000;", "\xEF\xBF\xBD"},
      {"&#99999999999999999999;", "\xEF\xBF\xBD"},
      {"&#x100000041;", "\xEF\xBF\xBD"},
      // C1 controls read as Windows-1252.
      {"&#128;&#x99;", "\xE2\x82\xAC\xE2\x84\xA2"},
      // Not references: kept as written.
      {"&", "&"},
      {"a & b", "a & b"},
      {"&amp", "&amp"},
      {"&unknown;", "&unknown;"},
      {"&#;", "&#;"},
      {"&#x;", "&#x;"},
      {"&AMP;", "&AMP;"},
      {"&amp;amp;", "&amp;"},
      {"&&amp;", "&&"},
  };
  for (const auto& [in, want] : cases) EXPECT_EQ(decodeEntities(in), want) << in;
}

}  // namespace
