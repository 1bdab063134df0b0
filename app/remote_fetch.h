// What the archive endpoints fetch: one folder's listing, one image file's bytes, or the status and
// message to answer instead.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "remote/client.h"
#include "remote/listing.h"

// A listing, or the status and message to answer instead (400 for a bad path, 502 for the archive).
struct ListingOutcome {
  int status = 200;
  std::string error;
  std::string folder;  // cleaned, ending in "/"
  std::vector<RemoteEntry> items;  // sorted
};
ListingOutcome listRemote(RemoteClient& client, std::string_view rawPath);

// One image file's bytes, or the status and message to answer instead: 400 "invalid image path",
// 502 with the archive's error, 413 "remote image too large".
struct ImageFile {
  int status = 200;
  std::string error;
  std::string path;    // cleaned
  std::string format;  // format word of the path
  std::string name;    // last segment of the path
  std::string data;
};
ImageFile fetchImageFile(RemoteClient& client, std::string_view rawPath);
