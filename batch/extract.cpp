/*
 * Writes the textures of an indexed folder out as files in two passes. The first runs on one
 * thread: it names each entry's output, applies the glob and marks entries that would collide. The
 * second spreads the jobs over workers, which check the path, read, convert and write one texture
 * at a time and leave any error in that job's own slot. The slots are turned into the report once
 * the workers are done.
 */
#include "batch/extract.h"

#include <fnmatch.h>

#include <filesystem>

#include <mutex>
#include <unordered_map>

#include "batch/output.h"
#include "common/limits.h"
#include "common/workers.h"
#include "imaging/serve.h"
#include "library/retrieve.h"
#include "library/scan.h"
#include "library/zip_cache.h"

namespace {

// The name with its last element's extension replaced by ".png".
std::string pngName(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  const std::size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::size_t dot = path.rfind('.');
  // A dot before the last slash belongs to a folder, so "a.b/c" becomes "a.b/c.png", while
  // "a/c.wal" becomes "a/c.png".
  if (dot == std::string::npos || dot < start) return path + ".png";
  return path.substr(0, dot) + ".png";
}

std::string slashed(std::string_view from) {
  std::string s(from);
  for (char& c : s) {
    if (c == '\\') c = '/';
  }
  return s;
}

}  // namespace

std::string extractPath(const std::string& entryPath, const std::string& source, std::string_view member,
                        bool isMember, bool png) {
  const std::string rel = isMember ? source + "/" + slashed(member) : entryPath;
  return png ? pngName(rel) : rel;
}

bool extractMatches(const std::string& glob, const std::string& inner, const std::string& output) {
  if (glob.empty()) return true;
  // The pattern has to cover the whole path: "*.wal" still chooses a texture by its inner path
  // when its output ends in ".png".
  return ::fnmatch(glob.c_str(), inner.c_str(), FNM_CASEFOLD) == 0 ||
         ::fnmatch(glob.c_str(), output.c_str(), FNM_CASEFOLD) == 0;
}

Result<ExtractReport> runExtract(const ExtractOptions& options, Progress& progress) {
  auto index = load(options.dir);
  if (!index) return err(options.dir + ": " + index.error());
  if (Status s = makeFolders(options.out); !s) return err(s.error());

  ExtractReport report;
  report.found = index->entries.size();
  report.readErrors = index->readErrors;
  report.hasPalette = index->palette.has_value();
  report.paletteOrigin = index->paletteOrigin;

  // The chosen textures and their output paths; a second texture bound for the same path fails.
  struct Job {
    const Entry* entry;
    std::string output;  // relative to the output folder
    std::string failure;
  };
  // Jobs point into index->entries, so the index has to stay alive and unchanged until the workers
  // finish.
  std::vector<Job> jobs;
  std::unordered_map<std::string, std::string> taken;
  const bool png = !options.original;
  for (const Entry& e : index->entries) {
    const bool isMember = e.Kind != EntryKind::Loose;
    const std::string inner = isMember ? slashed(e.Member()) : e.Path;
    Job job{&e, extractPath(e.Path, e.Source, e.Member(), isMember, png), {}};
    if (!extractMatches(options.match, inner, job.output)) continue;
    // The first entry keeps the path: with PNG output "a.wal" and "a.pcx" both want "a.png", so
    // the second becomes a failed job naming the first, which still goes ahead.
    auto [at, fresh] = taken.emplace(job.output, e.Path);
    if (!fresh) job.failure = "same output file " + job.output + " as " + at->second;
    jobs.push_back(std::move(job));
  }
  report.matched = jobs.size();

  ZipCache zips;
  // One slot per job lets the workers record errors without a lock; an empty slot means the
  // texture was written.
  std::vector<std::string> errors(jobs.size());
  progress.start(jobs.size(), "textures");
  forEachItem(jobs.size(), workerThreads(jobs.size(), limits::kMaxBatchWorkers), [&](std::size_t i) {
    Job& job = jobs[i];
    auto fail = [&](const std::string& why) { errors[i] = why; };
    if (!job.failure.empty()) {
      fail(job.failure);
    } else if (auto target = pathInside(options.out, job.output); !target) {
      fail(target.error());
    } else if (!options.force && pathExists(*target)) {
      // Found early, this spares reading and decoding; writeWhole still refuses a file that
      // appears in the meantime.
      fail(existsError(*target));
    } else if (auto bytes = readEntry(*job.entry, zips); !bytes) {
      fail(bytes.error());
    } else {
      Result<std::string> content = std::move(*bytes);
      if (png) content = downloadPNG(*content, job.entry->Format, options.mip, index->palette);
      if (!content) {
        fail(content.error());
      } else if (Status made = makeFolders(std::filesystem::path(*target).parent_path().string()); !made) {
        fail(made.error());
      } else if (Status written = writeWhole(*target, *content, options.force); !written) {
        fail(written.error());
      }
    }
    progress.step();
  });
  progress.finish();
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (errors[i].empty()) {
      ++report.written;
    } else {
      report.failures.push_back({jobs[i].entry->Path, errors[i]});
    }
  }
  return report;
}
