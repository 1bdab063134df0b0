/*
 * Runs one batch job from the command line, or prints usage. A single static table describes each
 * command. parseCommand checks the arguments against it, and the usage texts are written from it,
 * so the two cannot drift apart in their option names. runCommand hands the parsed line to the
 * runner of its command, which finishes the option checks, does the job through the batch
 * functions and turns the report into text or one JSON object. Mistakes in the command line mostly
 * end in status 2 with the usage, and failures of the job itself in status 1. Progress and
 * diagnostics go to standard error, which leaves standard output to the result.
 */
#include "app/commands.h"

#include <charconv>
#include <chrono>
#include <cstdio>
#include <limits>
#include <optional>

#include <nlohmann/json.hpp>

#include "batch/extract.h"
#include "batch/pack_job.h"
#include "batch/palette_source.h"
#include "batch/progress.h"
#include "batch/wal_convert.h"
#include "studio/pack.h"

namespace {

using Json = nlohmann::ordered_json;
using Clock = std::chrono::steady_clock;

// One option of a command. Whether value is null decides the parsing as well as the usage:
// parseCommand takes a value for an option that names one and refuses a value for a switch.
struct OptionEntry {
  const char* name;
  const char* value;  // what the value is called in the usage; nullptr for a switch
  const char* help;
};

// One command of the table. takesOperands decides whether parseCommand collects arguments that are
// not options or refuses the first of them; of the present commands only "wal" collects them.
struct CommandEntry {
  const char* name;
  const char* synopsis;
  const char* about;
  std::vector<OptionEntry> options;
  bool takesOperands;
};

// These three are shared by all the commands, so that they are spelt and explained alike in each
// usage.
const OptionEntry kForce{"force", nullptr, "write over existing files"};
const OptionEntry kJson{"json", nullptr, "print one JSON summary on standard output instead of progress and text"};
const OptionEntry kHelp{"help", nullptr, "print this usage"};

// Built on the first call and kept until the program ends, so pointers into it stay valid. A new
// command needs an entry here and a branch in runCommand; a new option needs an entry here before
// a runner can see it, since parseCommand refuses names that are not listed. Ranges, defaults and
// choices in the help are text only: the runners hold the real ones, and both must be changed
// together.
const std::vector<CommandEntry>& commandTable() {
  static const std::vector<CommandEntry> table = {
      {"extract", "vantorel extract --dir FOLDER --out DIR [--format png|original] [--mip N] [--match GLOB] [--force] [--json]",
       "Writes every texture of a Quake II folder (loose files, PAK, pk3, pkz and zip members) below DIR, at its path in\n"
       "its source; archive members go below a folder named as the archive.",
       {{"dir", "FOLDER", "the Quake II folder to read"},
        {"out", "DIR", "the folder to write into (made when missing)"},
        {"format", "png|original", "PNG in true colours through the folder's palette (default), or the stored bytes"},
        {"mip", "N", "the WAL mip level written as PNG, 0 to 3 (default 0)"},
        {"match", "GLOB", "only textures whose path in its source or below DIR matches (\"*\" crosses \"/\", any case)"},
        kForce, kJson, kHelp},
       false},
      {"wal", "vantorel wal (--palette FILE | --dir FOLDER) --out DIR [--flags N] [--contents N] [--value N] [--anim NAME]\n"
              "             [--name-prefix P] [--no-dither] [--force] [--json] IMAGE...",
       "Converts PNG, JPEG, GIF, TGA and PCX images into WAL files with four mip levels, quantised to the game palette as\n"
       "the studio's packs are, and prints each image's colour error (mean and largest CIEDE2000 of level 0).",
       {{"palette", "FILE", "a colormap.pcx holding the game palette"},
        {"dir", "FOLDER", "a Quake II folder whose pics/colormap.pcx gives the palette"},
        {"out", "DIR", "the folder to write NAME.wal files into (made when missing)"},
        {"flags", "N", "surface flags written in the header (default 0)"},
        {"contents", "N", "content flags written in the header (default 0)"},
        {"value", "N", "light value written in the header (default 0)"},
        {"anim", "NAME", "the next animation frame's texture name, under the prefix"},
        {"name-prefix", "P", "put before each texture's name in the header (default \"vantorel/\")"},
        {"no-dither", nullptr, "nearest palette colours without the ordered dither"},
        kForce, kJson, kHelp},
       true},
      {"pack", "vantorel pack --mode single|starter|collection|creative|architecture [--recipe FILE.vantorel.json]\n"
               "              [--palette FILE | --dir FOLDER] [--no-wal] --out FILE.zip [--force] [--json]",
       "Builds the studio's texture pack, the same archive the page exports for the same choices.",
       {{"mode", "MODE", "single (needs --recipe), starter, collection, creative or architecture"},
        {"recipe", "FILE", "a recipe file saved by the studio page"},
        {"palette", "FILE", "a colormap.pcx holding the game palette, for the WAL files"},
        {"dir", "FOLDER", "a Quake II folder whose pics/colormap.pcx gives the palette"},
        {"no-wal", nullptr, "leave the WAL files out (no palette needed)"},
        {"out", "FILE", "the ZIP file to write"},
        kForce, kJson, kHelp},
       false},
  };
  return table;
}

// Null for a name outside the table, which includes "help": callers treat that word on their own.
const CommandEntry* findCommand(const std::string& name) {
  for (const CommandEntry& c : commandTable()) {
    if (name == c.name) return &c;
  }
  return nullptr;
}

// Looks among this command's options only, so "--mip" is known to "extract" and unknown to "pack".
// The name comes without its dashes.
const OptionEntry* findOption(const CommandEntry& command, const std::string& name) {
  for (const OptionEntry& o : command.options) {
    if (name == o.name) return &o;
  }
  return nullptr;
}

std::string usageOf(const CommandEntry& c) {
  std::string out = "Usage: " + std::string(c.synopsis) + "\n\n" + c.about + "\n\n";
  for (const OptionEntry& o : c.options) {
    std::string left = "  --" + std::string(o.name) + (o.value ? " " + std::string(o.value) : "");
    // The help texts line up at column 26: "  --format png|original" is 23 characters and gets
    // three spaces. A left part of 26 or more is not cut; it gets two spaces and pushes its help
    // to the right.
    if (left.size() < 26) left.resize(26, ' ');
    else left += "  ";
    out += left + o.help + "\n";
  }
  return out;
}

// These numbers repeat kExitDone, kExitSomeFailed and kExitUsage in words and must change with
// them.
constexpr const char* kExitText =
    "Exit status: 0 when everything was done, 1 when some inputs failed (each is listed with its reason),\n"
    "2 for a usage error.\n";

// A whole decimal number from least to most.
Result<std::int64_t> number(const CommandLine& line, const std::string& name, std::int64_t least, std::int64_t most,
                            std::int64_t fallback) {
  // The fallback is returned as it is, without the range check.
  const auto found = line.options.find(name);
  if (found == line.options.end()) return fallback;
  const std::string& text = found->second;
  std::int64_t n = 0;
  // The whole text must be used up: "3" passes, while "3x" stops early and is refused. Empty text,
  // a leading space or plus sign and a number too large for 64 bits fail as well, all with the
  // same message.
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), n);
  if (ec != std::errc() || end != text.data() + text.size() || n < least || n > most) {
    return err("invalid value \"" + text + "\" for --" + name + ": a whole number from " + std::to_string(least) +
               " to " + std::to_string(most) + " is required");
  }
  return n;
}

// Gives "" both for an option that is absent and for one given an empty value. Where the
// difference matters, callers ask has().
std::string option(const CommandLine& line, const std::string& name) {
  const auto found = line.options.find(name);
  return found == line.options.end() ? std::string() : found->second;
}

// The way to read a switch, whose stored value is "" and tells nothing by itself.
bool has(const CommandLine& line, const std::string& name) { return line.options.count(name) != 0; }

// An empty value counts as missing, so "--out=" is refused like no --out at all.
Status require(const CommandLine& line, const std::string& name) {
  if (option(line, name).empty()) return err("--" + name + " is required");
  return {};
}

// Prints text on standard error even when --json was given; only failures after the options are
// accepted are reported as JSON.
int usageError(const std::string& command, const std::string& message) {
  std::fprintf(stderr, "vantorel %s: %s\n\n%s", command.c_str(), message.c_str(), commandUsage(command).c_str());
  return kExitUsage;
}

// Measured on the steady clock, so a change of the system time during a job does not distort it.
double secondsSince(Clock::time_point start) { return std::chrono::duration<double>(Clock::now() - start).count(); }

// Starts from an explicit array, so that no failures are written as [] and not as null.
Json failuresJson(const Failures& failures) {
  Json list = Json::array();
  for (const Failure& f : failures) list.push_back({{"path", f.path}, {"reason", f.reason}});
  return list;
}

// File names need not be valid UTF-8, and the library's default is to throw on such bytes. The
// replace handler writes a replacement character instead, so one odd name cannot lose the whole
// summary.
void printJson(const Json& j) {
  std::fputs((j.dump(2, ' ', false, Json::error_handler_t::replace) + "\n").c_str(), stdout);
}

// Used for the text output only; the JSON summary carries the same list under "failed".
void printFailures(const std::string& command, const Failures& failures) {
  for (const Failure& f : failures) {
    std::fprintf(stderr, "vantorel %s: failed: %s: %s\n", command.c_str(), f.path.c_str(), f.reason.c_str());
  }
}

// A failure of the whole job: the reason on standard error, or as the JSON summary.
int jobFailed(const std::string& command, bool json, const std::string& message) {
  if (json) {
    printJson({{"command", command}, {"error", message}});
  } else {
    std::fprintf(stderr, "vantorel %s: %s\n", command.c_str(), message.c_str());
  }
  // A job that failed as a whole shares this status with one where some inputs failed.
  return kExitSomeFailed;
}

// The palette of --palette or --dir; nothing when neither is given.
Result<std::optional<Palette>> paletteOption(const CommandLine& line) {
  if (has(line, "palette") && has(line, "dir")) return err("give --palette or --dir, not both");
  if (!has(line, "palette") && !has(line, "dir")) return std::optional<Palette>();
  // Reached with exactly one of the two given, so both texts being empty means that one was given
  // as "".
  if (option(line, "palette").empty() && option(line, "dir").empty()) return err("--palette or --dir needs a value");
  auto palette = loadPalette(option(line, "palette"), option(line, "dir"));
  if (!palette) return std::move(palette).takeError();
  return std::optional<Palette>(*palette);
}

// Checks the options first, so that a wrong command line ends before anything is read or written,
// then runs the job and reports it.
int runExtractCommand(const CommandLine& line) {
  for (const char* name : {"dir", "out"}) {
    if (Status s = require(line, name); !s) return usageError(line.command, s.error());
  }
  ExtractOptions o;
  o.dir = option(line, "dir");
  o.out = option(line, "out");
  const std::string format = has(line, "format") ? option(line, "format") : "png";
  if (format != "png" && format != "original") {
    return usageError(line.command, "invalid value \"" + format + "\" for --format: png or original is required");
  }
  o.original = format == "original";
  auto mip = number(line, "mip", 0, 3, 0);
  if (!mip) return usageError(line.command, mip.error());
  // Asks whether --mip was given, not what it holds: "--format original --mip 0" is refused too,
  // although 0 is the default.
  if (o.original && has(line, "mip")) return usageError(line.command, "--mip applies to --format png only");
  o.mip = static_cast<int>(*mip);
  o.match = option(line, "match");
  o.force = has(line, "force");
  const bool json = has(line, "json");

  const auto start = Clock::now();
  Progress progress(stderr, progressStyleFor(stderr, json), "extract");
  auto report = runExtract(o, progress);
  if (!report) return jobFailed(line.command, json, report.error());
  // Read errors count as a failure even when all matched textures were written, because the
  // unreadable places may have held more of them.
  const bool failed = !report->failures.empty() || report->readErrors > 0;
  if (json) {
    printJson({{"command", "extract"},
               {"out", o.out},
               {"found", report->found},
               {"matched", report->matched},
               {"written", report->written},
               {"readErrors", report->readErrors},
               {"palette", report->hasPalette ? Json(report->paletteOrigin) : Json(nullptr)},
               {"failed", failuresJson(report->failures)},
               {"seconds", secondsSince(start)}});
    return failed ? kExitSomeFailed : kExitDone;
  }
  printFailures(line.command, report->failures);
  if (report->readErrors > 0) {
    std::fprintf(stderr, "vantorel extract: %d read errors (unreadable folders or archives) while indexing %s\n",
                 report->readErrors, o.dir.c_str());
  }
  // Stored bytes need no palette, so the warning is left out for "original". The JSON summary
  // tells the same by a null "palette".
  if (!report->hasPalette && !o.original) {
    std::fprintf(stderr, "vantorel extract: no palette found in %s: WAL and PCX textures without one are written in grey\n",
                 o.dir.c_str());
  }
  std::printf("Wrote %zu of %zu textures to %s", report->written, report->matched, o.out.c_str());
  if (!report->failures.empty()) std::printf(" (%zu failed)", report->failures.size());
  std::printf("\n");
  return failed ? kExitSomeFailed : kExitDone;
}

// Needs at least one image and exactly one palette source; both are checked before any file is
// opened.
int runWalCommand(const CommandLine& line) {
  if (Status s = require(line, "out"); !s) return usageError(line.command, s.error());
  if (line.operands.empty()) return usageError(line.command, "no IMAGE given");
  WalOptions o;
  o.out = option(line, "out");
  o.images = line.operands;
  // The header fields are 32-bit signed, so this limit makes the casts below lossless: 2147483647
  // is accepted and 2147483648 is refused.
  constexpr std::int64_t kMost = std::numeric_limits<std::int32_t>::max();
  auto flags = number(line, "flags", 0, kMost, 0);
  auto contents = number(line, "contents", 0, kMost, 0);
  auto value = number(line, "value", 0, kMost, 0);
  // Must come before the values are used below. With several bad numbers, the first in this order
  // is the one reported.
  for (const auto* n : {&flags, &contents, &value}) {
    if (!*n) return usageError(line.command, n->error());
  }
  o.flags = static_cast<std::int32_t>(*flags);
  o.contents = static_cast<std::int32_t>(*contents);
  o.value = static_cast<std::int32_t>(*value);
  // Set only when given, which keeps the default of WalOptions otherwise; an explicit empty prefix
  // does replace it.
  if (has(line, "name-prefix")) o.prefix = option(line, "name-prefix");
  o.animName = option(line, "anim");
  if (has(line, "anim") && o.animName.empty()) return usageError(line.command, "--anim needs a texture name");
  o.dither = !has(line, "no-dither");
  o.force = has(line, "force");
  const bool json = has(line, "json");
  // paletteOption answers "neither given" with an empty optional, not an error. This check rules
  // that case out, and the double dereference in the runWal call relies on it.
  if (!has(line, "palette") && !has(line, "dir")) return usageError(line.command, "--palette or --dir is required");
  if (has(line, "palette") && has(line, "dir")) return usageError(line.command, "give --palette or --dir, not both");

  const auto start = Clock::now();
  // Loaded after the option checks: a palette that cannot be read is a failed job with status 1,
  // not a usage error.
  auto palette = paletteOption(line);
  if (!palette) return jobFailed(line.command, json, palette.error());
  Progress progress(stderr, progressStyleFor(stderr, json), "wal");
  auto report = runWal(o, **palette, progress);
  if (!report) return jobFailed(line.command, json, report.error());
  const bool failed = !report->failures.empty();
  if (json) {
    Json written = Json::array();
    for (const WalWritten& w : report->written) {
      written.push_back({{"input", w.input},
                         {"output", w.output},
                         {"width", w.width},
                         {"height", w.height},
                         {"meanDeltaE", w.meanError},
                         {"maxDeltaE", w.maxError}});
    }
    printJson({{"command", "wal"},
               {"written", std::move(written)},
               {"failed", failuresJson(report->failures)},
               {"seconds", secondsSince(start)}});
    return failed ? kExitSomeFailed : kExitDone;
  }
  for (const WalWritten& w : report->written) {
    std::printf("%s -> %s  %dx%d  CIEDE2000 mean %.2f max %.2f\n", w.input.c_str(), w.output.c_str(), w.width, w.height,
                w.meanError, w.maxError);
  }
  printFailures(line.command, report->failures);
  std::printf("Wrote %zu of %zu WAL files to %s", report->written.size(), o.images.size(), o.out.c_str());
  if (failed) std::printf(" (%zu failed)", report->failures.size());
  std::printf("\n");
  return failed ? kExitSomeFailed : kExitDone;
}

// Writes a single archive, so there is no list of failed inputs: the job succeeds or fails as a
// whole.
int runPackCommand(const CommandLine& line) {
  for (const char* name : {"mode", "out"}) {
    if (Status s = require(line, name); !s) return usageError(line.command, s.error());
  }
  PackOptions o;
  o.mode = option(line, "mode");
  o.recipe = option(line, "recipe");
  o.out = option(line, "out");
  o.includeWAL = !has(line, "no-wal");
  o.force = has(line, "force");
  const bool json = has(line, "json");
  if (!knownPackMode(o.mode)) {
    return usageError(line.command, "invalid value \"" + o.mode +
                                        "\" for --mode: single, starter, collection, creative or architecture");
  }
  if (o.mode == "single" && o.recipe.empty()) return usageError(line.command, "--mode single needs --recipe");
  // WAL files are on unless --no-wal is given, so a plain "pack --mode starter --out a.zip" stops
  // here and asks for a palette.
  if (o.includeWAL && !has(line, "palette") && !has(line, "dir")) {
    return usageError(line.command, "WAL files need the game palette: give --palette or --dir, or --no-wal");
  }
  if (has(line, "palette") && has(line, "dir")) return usageError(line.command, "give --palette or --dir, not both");

  const auto start = Clock::now();
  // Stays empty with --no-wal, even when --palette or --dir was given; the file is then not read
  // at all.
  std::optional<Palette> palette;
  if (o.includeWAL) {
    auto loaded = paletteOption(line);
    if (!loaded) return jobFailed(line.command, json, loaded.error());
    palette = *loaded;
  }
  Progress progress(stderr, progressStyleFor(stderr, json), "pack");
  auto written = runPack(o, palette, progress);
  if (!written) return jobFailed(line.command, json, written.error());
  if (json) {
    printJson({{"command", "pack"},
               {"out", written->out},
               {"textures", written->textures},
               {"bytes", written->bytes},
               {"seconds", secondsSince(start)}});
  } else {
    std::printf("Wrote %s (%zu textures, %zu bytes)\n", written->out.c_str(), written->textures, written->bytes);
  }
  return kExitDone;
}

}  // namespace

// Adds "help", which has no entry in the table.
bool isCommand(const std::string& word) { return word == "help" || findCommand(word) != nullptr; }

// Checks names, values and repeats against the table, but not whether required options are there
// or values make sense; the runners do that. Stops at the first error.
Result<CommandLine> parseCommand(const std::string& command, const std::vector<std::string>& args) {
  const CommandEntry* entry = findCommand(command);
  if (!entry) return err("unknown command \"" + command + "\"");
  CommandLine line;
  line.command = command;
  bool optionsEnded = false;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    // A lone "-" or an empty argument counts as an operand. After "--" everything does, so "--
    // -wall.png" passes an image whose name starts with a dash.
    if (optionsEnded || a.size() < 2 || a[0] != '-') {
      if (!entry->takesOperands) return err("unexpected argument: " + a);
      line.operands.push_back(a);
      continue;
    }
    if (a == "--") {
      optionsEnded = true;
      continue;
    }
    std::string name = a.substr(a[1] == '-' ? 2 : 1);
    std::optional<std::string> value;
    // Splits at the first "=", so "--match=a=b" gives the value "a=b". "--out=" gives an empty
    // value, which is not the same as none.
    if (const auto eq = name.find('='); eq != std::string::npos) {
      value = name.substr(eq + 1);
      name.resize(eq);
    }
    if (name == "h") name = "help";
    const OptionEntry* o = findOption(*entry, name);
    if (!o) return err("unknown option: " + a);
    if (!o->value) {
      if (value) return err("--" + name + " takes no value");
      // A repeated switch is harmless and accepted, unlike a repeated option with a value.
      line.options[name] = "";
      continue;
    }
    if (!value) {
      if (i + 1 >= args.size()) return err("--" + name + " needs a value");
      // The next argument is taken whatever it looks like: "--value -1" passes "-1" on, which
      // number() then refuses as out of range. Advancing i keeps it from being read again as an
      // argument.
      value = args[++i];
    }
    if (line.options.count(name)) return err("--" + name + " given twice");
    line.options[name] = *value;
  }
  return line;
}

// Any name outside the table gets the general text, so usageError can pass an unknown command here
// too.
std::string commandUsage(const std::string& command) {
  if (const CommandEntry* entry = findCommand(command)) return usageOf(*entry) + "\n" + kExitText;
  std::string out =
      "Usage: vantorel [server options]    serve the page (see vantorel -help)\n"
      "       vantorel COMMAND [options]   run one job without a browser\n"
      "       vantorel COMMAND --help      the command's options\n\nCommands:\n";
  for (const CommandEntry& c : commandTable()) out += "  " + std::string(c.synopsis) + "\n";
  return out + "\n" + kExitText;
}

int runCommand(const std::vector<std::string>& args) {
  const std::string command = args.empty() ? "help" : args[0];
  // Skips the command word; with no arguments there is none to skip, and the general help is
  // shown.
  const std::vector<std::string> rest(args.begin() + (args.empty() ? 0 : 1), args.end());
  if (command == "help") {
    if (rest.size() > 1 || (rest.size() == 1 && !findCommand(rest[0]))) {
      std::fputs(("vantorel help: unknown command\n\n" + commandUsage("help")).c_str(), stderr);
      return kExitUsage;
    }
    std::fputs(commandUsage(rest.empty() ? "help" : rest[0]).c_str(), stdout);
    return kExitDone;
  }
  auto line = parseCommand(command, rest);
  if (!line) return usageError(command, line.error());
  // Tested before the runner looks for required options, so "extract --help" works alone. An
  // argument that parseCommand refuses is still an error, even beside --help.
  if (has(*line, "help")) {
    std::fputs(commandUsage(command).c_str(), stdout);
    return kExitDone;
  }
  if (command == "extract") return runExtractCommand(*line);
  if (command == "wal") return runWalCommand(*line);
  // parseCommand has already refused names outside the table, so only "pack" is left here. A
  // command added without its own branch above would run as a pack.
  return runPackCommand(*line);
}
