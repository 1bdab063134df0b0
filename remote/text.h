// Text helpers of the archive listing: white-space trimming and lower-casing of names for sorting.
#pragma once

#include <string>
#include <string_view>

// Drops white space at both ends: ASCII white space and the Unicode spaces (no-break space,
// U+0085, U+1680, U+2000-U+200A, U+2028, U+2029, U+202F, U+205F, U+3000), UTF-8 encoded.
std::string_view trimSpace(std::string_view s);

// The name lower-cased for comparison: ASCII, Latin-1, Greek and Cyrillic capitals become small
// letters; every other byte stays as it is.
std::string lowerName(std::string_view s);

// Appends the code point as UTF-8.
void appendUtf8(std::string& out, char32_t cp);
