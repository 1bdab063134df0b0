/*
 * Saves an archive to disk, runs a Python script on it and parses the JSON it prints.
 */
#include "support/zip_probe.h"

#include <cstdio>
#include <fstream>

ZipProbe probeZip(const std::string& archive, const std::filesystem::path& dir) {
  const std::filesystem::path file = dir / "pack.zip";
  // The temporary stream ends with this statement, so the file is flushed and closed before the
  // script opens it.
  std::ofstream(file, std::ios::binary) << archive;
  const std::string cmd = "python3 " VANTOREL_SOURCE_DIR "/tests/studio/zip_probe.py " + file.string() + " " +
                          (dir / "out").string();
  ZipProbe probe;
  if (FILE* p = popen(cmd.c_str(), "r")) {
    char buf[4096];
    std::size_t n;
    while ((n = fread(buf, 1, sizeof buf, p)) > 0) probe.text.append(buf, n);
    pclose(p);
  }
  probe.report = nlohmann::ordered_json::parse(probe.text, nullptr, false);
  return probe;
}
