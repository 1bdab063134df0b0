// Files written by the batch commands: paths kept inside the output folder, folders made as
// needed, and every file written under a temporary name, then renamed into place.
#pragma once

#include <string>
#include <string_view>

#include "common/result.h"

// root + "/" + relative, when relative (with "\" read as "/") stays inside root: not empty, no
// leading "/", no empty, "." or ".." part, no NUL or ":". Otherwise an error naming the path.
Result<std::string> pathInside(const std::string& root, std::string_view relative);

// Makes the folder at path and any missing parents.
Status makeFolders(const std::string& path);

// The error of writing over an existing file without force.
std::string existsError(const std::string& path);

// True when something exists at path (a dangling symbolic link included).
bool pathExists(const std::string& path);

// Writes bytes to path: into a new temporary file beside it, then renamed onto path, so that path
// never holds part of the bytes. Without force an existing path is left alone and the write fails
// with existsError; the temporary file never outlives a failure.
Status writeWhole(const std::string& path, std::string_view bytes, bool force);
