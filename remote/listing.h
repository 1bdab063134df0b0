// Index pages of the archive turned into folder and image items, and the listing reply.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

struct RemoteEntry {
  std::string Name;
  std::string Path;  // inside "textures"; a folder's path ends in "/"
  bool Directory = false;
  std::string Format;  // empty for a folder
};

// The keys name, path, directory, format, in that order.
void to_json(nlohmann::ordered_json& j, const RemoteEntry& e);

// Compiles the link and tag patterns now rather than on the first listing.
void compileListingPatterns();

// The items of an index page, in page order. folder is a cleaned folder path ending in "/". Only
// quoted anchor links that stay inside "textures" and name a folder (ending in "/") or an image
// file are kept; a path already taken from the page is skipped.
std::vector<RemoteEntry> parseListing(std::string_view folder, std::string_view page);

// Folders first, then by lower-cased name; equal names keep their order.
void sortListing(std::vector<RemoteEntry>& items);

// {"items": [...], "path": folder}.
nlohmann::ordered_json listingJson(const std::vector<RemoteEntry>& items, const std::string& folder);
