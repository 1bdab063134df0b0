/*
 * Converts a batch of images in three steps: an output path is settled for each image on the
 * calling thread, the images are converted through forEachItem, and the results are gathered. Path
 * clashes are found before conversion starts, so a clashing image never reaches the write. Each
 * image either fills its slot in done or leaves a message in errors, and that message decides
 * where it lands in the report. The colour lookup table is built once and shared by all
 * conversions.
 */
#include "batch/wal_convert.h"

#include <filesystem>
#include <unordered_map>

#include "batch/output.h"
#include "common/fileio.h"
#include "common/limits.h"
#include "common/workers.h"
#include "imaging/decode.h"
#include "imaging/wal.h"
#include "studio/color_difference.h"
#include "studio/quantize.h"
#include "studio/wal_writer.h"

namespace {

std::string sizeRule(int w, int h) {
  return std::to_string(w) + " x " + std::to_string(h) + " pixels: each side of a WAL must be a multiple of " +
         std::to_string(kWalSideStep) + " from " + std::to_string(kWalSideStep) + " to " + std::to_string(kMaxWalWriteSide);
}

}  // namespace

bool walInputFormat(const std::string& format) {
  return format == "png" || format == "jpg" || format == "jpeg" || format == "gif" || format == "tga" || format == "pcx";
}

Result<WalReport> runWal(const WalOptions& options, const Palette& palette, Progress& progress) {
  if (Status s = makeFolders(options.out); !s) return err(s.error());
  const ColorLUT lut = makeColorLUT(palette);

  struct Job {
    std::string stem;
    std::string output;
    std::string failure;
  };
  std::vector<Job> jobs(options.images.size());
  std::unordered_map<std::string, std::string> taken;
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    const std::string& input = options.images[i];
    jobs[i].stem = std::filesystem::path(input).stem().string();
    jobs[i].output = options.out + "/" + jobs[i].stem + ".wal";
    // emplace keeps the first entry, so with a/wall.png and b/wall.jpg the first owns wall.wal and
    // the second gets a failure naming a/wall.png. The first keeps its claim even if its own
    // conversion fails later.
    auto [at, fresh] = taken.emplace(jobs[i].output, input);
    if (!fresh) jobs[i].failure = "same output file " + jobs[i].output + " as " + at->second;
  }

  std::vector<WalWritten> done(jobs.size());
  // An empty string means success. Each item writes only to its own index in done and errors, so
  // these writes need no lock.
  std::vector<std::string> errors(jobs.size());
  progress.start(jobs.size(), "images");
  forEachItem(jobs.size(), workerThreads(jobs.size(), limits::kMaxBatchWorkers), [&](std::size_t i) {
    const std::string& input = options.images[i];
    const Job& job = jobs[i];
    auto convert = [&]() -> Status {
      if (!job.failure.empty()) return err(job.failure);
      const std::string format = formatOf(input);
      if (!walInputFormat(format)) return err("not a PNG, JPEG, GIF, TGA or PCX file name");
      WalHeader header;
      header.name = options.prefix + job.stem;
      if (!options.animName.empty()) header.animName = options.prefix + options.animName;
      header.flags = options.flags;
      header.contents = options.contents;
      header.value = options.value;
      if (!validWalName(header.name)) {
        return err("texture name \"" + header.name + "\" must be 1 to " + std::to_string(kMaxWalNameBytes) +
                   " printable characters without spaces or \"\\\"");
      }
      // Checking before the read spares decoding an image whose output is already there; force
      // goes to writeWhole as well.
      if (!options.force && pathExists(job.output)) return err(existsError(job.output));
      auto bytes = readWhole(input, limits::kMaxFileBytes);
      if (!bytes) return err(bytes.error());
      if (static_cast<std::int64_t>(bytes->size()) > limits::kMaxFileBytes) return err("larger than 32 MiB");
      auto image = decodeImage(*bytes, format, 0, palette);
      if (!image) return err(image.error());
      if (!walSideFits(image->width) || !walSideFits(image->height)) return err(sizeRule(image->width, image->height));
      auto wal = walFile(*image, header, lut, options.dither);
      if (!wal) return err(wal.error());
      // Level 0 directly follows the header, one palette index per pixel, so a 64 x 32 image has
      // 2048 bytes here. The error is measured on the indices as stored, dithering included.
      const auto* level0 = reinterpret_cast<const std::uint8_t*>(wal->data()) + kWalHeaderBytes;
      const ColorError e = paletteError(
          *image, std::span<const std::uint8_t>(level0, static_cast<std::size_t>(image->width) * image->height), palette);
      if (Status s = writeWhole(job.output, *wal, options.force); !s) return s;
      done[i] = {input, job.output, image->width, image->height, e.mean, e.max};
      return {};
    };
    if (Status s = convert(); !s) errors[i] = s.error();
    progress.step();
  });
  progress.finish();

  WalReport report;
  // Walking by index keeps both lists in input order, whichever conversion finished first.
  for (std::size_t i = 0; i < jobs.size(); ++i) {
    if (errors[i].empty()) {
      report.written.push_back(std::move(done[i]));
    } else {
      report.failures.push_back({options.images[i], errors[i]});
    }
  }
  return report;
}
