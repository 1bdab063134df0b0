// HTML character references in index pages: numeric ones and the named ones of HTML 4 plus &apos;.
#pragma once

#include <string>
#include <string_view>

// Replaces character references by the characters they stand for.
// - Numeric: "&#" decimal digits or "&#x"/"&#X" hexadecimal digits, the ";" optional. Zero,
//   surrogates and values above U+10FFFF become U+FFFD; 0x80-0x9F are read as Windows-1252, as
//   browsers do.
// - Named: the 252 names of HTML 4 (&amp; &lt; &gt; &quot; &nbsp;, the Latin-1, Greek, symbol and
//   punctuation names such as &eacute; &copy; &hellip; &mdash; &euro;) and &apos;, each with its ";".
// Anything else (unknown names, a name without ";", a lone "&") is kept as written.
std::string decodeEntities(std::string_view s);
