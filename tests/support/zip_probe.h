// Reads a ZIP archive back with Python's zipfile (tests/studio/zip_probe.py): an independent reader
// for the archives this program writes.
#pragma once

#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

struct ZipProbe {
  std::string text;             // what the probe printed
  nlohmann::ordered_json report;  // its JSON report; discarded when text is not JSON
};

// Writes archive to dir/pack.zip and has the probe report on it; member i's content is written to
// dir/out/<i>.
ZipProbe probeZip(const std::string& archive, const std::filesystem::path& dir);
