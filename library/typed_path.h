// A path as a user types or pastes it, read the way the user means it.
#pragma once

#include <string>
#include <string_view>

// typed without the white space around it and without one pair of surrounding double or single
// quotes (what "Copy as path" gives); a file:// URL becomes its path (%XX escapes decoded, host
// "localhost" or none); "~" alone or before a "/" becomes home.
std::string cleanTypedPath(std::string_view typed, std::string_view home);
