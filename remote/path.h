// Remote paths: the rules that keep them inside the archive's "textures" folder, and their URL form.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

// Cleans a remote path as the browser sent it. "", "textures" and "textures/" give "textures/";
// otherwise the trimmed path is refused with "invalid remote path" when it holds a backslash, ":",
// "?", "#" or NUL, normalised textually ("//", "." and ".." segments, no trailing "/"), and refused
// with "path must be inside textures" unless it is "textures" or lies below "textures/".
Result<std::string> cleanRemote(std::string_view path);

// Percent-encodes each "/"-separated segment: letters, digits and -._~$&+:=@ stay, every other
// byte becomes %XX (upper-case hex).
std::string urlPath(std::string_view path);

// The last "/"-separated segment, ignoring one trailing "/".
std::string_view lastSegment(std::string_view path);
