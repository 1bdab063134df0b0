// HTTP handlers of the local library: "/api/open", "/api/pick-folder", "/api/image", "/api/export",
// "/api/texture", "/api/headers", "/api/palette".

#include <cstdlib>
#include <sstream>
#include <utility>

#include "app/image_replies.h"
#include "app/log.h"
#include "app/picker.h"
#include "app/picture_key.h"
#include "app/reply.h"
#include "app/routes.h"
#include "app/server.h"
#include "app/startup.h"
#include "common/fileio.h"
#include "common/limits.h"
#include "common/text_parts.h"
#include "common/text.h"
#include "common/work_team.h"
#include "imaging/pcx.h"
#include "imaging/wal.h"
#include "library/typed_path.h"
#include "library/quake2.h"
#include "library/retrieve.h"
#include "library/scan.h"
#include "library/typed_path.h"

namespace {

// The entry list's JSON text is written in this many parts, taken by the cores one at a time:
// parts much shorter than the whole let the cores finish together.
constexpr std::size_t kEntryTextParts = 8;

// The digest of the entries and the JSON text of their list ending in a newline, worked out on the
// open's team and the calling thread at once: each part writes its entries' text and digests them
// while their texts are at hand; the text is kept in its parts, in order, not copied together.
std::pair<std::uint64_t, TextParts> digestAndText(const std::string& root, const EntryList& list, WorkTeam& team) {
  std::vector<std::string> parts(kEntryTextParts);
  const std::size_t n = list.size();
  std::vector<std::uint64_t> digests(n);
  team.forEachItem(kEntryTextParts, [&](std::size_t p) {
    const std::size_t first = n * p / kEntryTextParts, last = n * (p + 1) / kEntryTextParts;
    // Written in a text of this thread's own: the parts' string objects lie side by side, and
    // appending to one in place would write the cache line its neighbour's thread writes too.
    std::string text;
    if (p == 0) text += '[';
    EntryDigester digest;
    appendEntryObjects(text, list, first, last, [&](std::size_t i) {
      digests[i] = digest(list[i]);
    });
    if (p + 1 == kEntryTextParts) text += "]\n";
    parts[p] = std::move(text);
  });
  return {joinedDigest(root, digests), TextParts(std::move(parts))};
}

// Publishes a finished index as the next snapshot in one step and writes the log line.
void publish(App& app, LibraryIndex&& index, WorkTeam& team) {
  auto list = std::make_shared<const EntryList>(std::move(index.entries));
  const std::size_t count = list->size();
  auto next = std::make_shared<LibrarySnapshot>();
  next->root = index.root;
  auto [digest, text] = digestAndText(index.root, *list, team);
  next->entriesDigest = digest;
  next->pictures = pictureKey(next->entriesDigest, index.palette);
  next->entries = list;
  next->entriesJson = std::make_shared<const TextParts>(std::move(text));
  next->palette = index.palette;
  next->paletteOrigin = index.paletteOrigin;
  next->readErrors = index.readErrors;
  next->problems = std::move(index.problems);
  next->insight = std::make_shared<LibraryInsight>(std::move(list));
  // The previous snapshot is let go of on the release thread, outside the lock, once the new entry
  // list has gone out (the page asks for it right after opening) or a while later; its insight stops
  // its threads when the last request reading it lets it go.
  std::shared_ptr<const LibrarySnapshot> previous;
  {
    std::unique_lock lock(app.mu);
    previous = app.library.load();
    next->generation = previous->generation + 1;
    app.library.store(std::move(next));
  }
  app.released.hold(std::move(previous));
  app.released.hold(std::move(index.scraps));
  logLine("Indexed " + std::to_string(count) + " textures, " + std::to_string(index.archives) + " archives, " +
          std::to_string(index.readErrors) + " read errors, palette=" + (index.palette ? "true" : "false") +
          ", root=" + index.root);
}

// Indexes path and publishes it; the error leaves the current index as it is.
Status loadAndPublish(App& app, std::string_view path) {
  std::unique_lock lease(app.indexTeamMu, std::try_to_lock);
  std::unique_ptr<WorkTeam> own;
  if (lease && !app.indexTeam) app.indexTeam = std::make_unique<WorkTeam>(indexHelpers());
  WorkTeam& team = lease ? *app.indexTeam : *(own = std::make_unique<WorkTeam>(indexHelpers()));
  auto index = load(path, team);
  if (!index) return err(index.error());
  publish(app, std::move(*index), team);
  return {};
}

// The JSON decoder's message without the library's "[json.exception...] " tag.
std::string decoderMessage(const std::exception& e) {
  std::string m = e.what();
  if (!m.empty() && m.front() == '[') {
    const auto close = m.find("] ");
    if (close != std::string::npos) m = m.substr(close + 2);
  }
  return m;
}

// The "path" of a body such as {"path":"..."}: the first JSON value of the body must be an object;
// keys are matched without regard to case (the last match wins), other keys are ignored, anything
// after the object is not read.
Result<std::string> openPath(const std::string& body) {
  nlohmann::json value;
  try {
    std::istringstream in(body);
    in >> value;  // reads one value and stops
  } catch (const std::exception& e) {
    return err(decoderMessage(e));
  }
  if (!value.is_object()) return err("request body is not a JSON object");
  std::string path;
  for (const auto& [key, v] : value.items()) {
    if (!equalsIgnoreAsciiCase(key, "path") || v.is_null()) continue;
    if (!v.is_string()) return err("\"path\" must be a string, not " + std::string(v.type_name()));
    path = v.get<std::string>();
  }
  return path;
}

void openLocal(App& app, const httplib::Request&, httplib::Response& res, const std::string& body) {
  auto path = openPath(body);
  if (!path) return fail(res, path.error(), 400);
  if (auto st = loadAndPublish(app, *path); !st) return fail(res, st.error(), 400);
  respond(res, statusJson(app));
}

void pickFolder(App& app, const httplib::Request& req, httplib::Response& res, const std::string&) {
  const char* pathEnv = std::getenv("PATH");
  const char* display = std::getenv("DISPLAY");
  const char* wayland = std::getenv("WAYLAND_DISPLAY");
  const bool hasDisplay = (display && *display) || (wayland && *wayland);
  auto command = folderPickerCommand(pathEnv ? pathEnv : "", hasDisplay);
  if (!command) return fail(res, "folder picker: " + command.error(), 500);
  auto picked = runFolderPicker(*command, kPickerLimit, clientLeft(app, req));
  if (!picked) return fail(res, "folder picker: " + picked.error(), 500);
  if (picked->cancelled) return respond(res, nlohmann::ordered_json{{"cancelled", true}});
  // The chosen path is only ever indexed.
  if (auto st = loadAndPublish(app, picked->path); !st) return fail(res, st.error(), 400);
  respond(res, statusJson(app));
}

// A decimal integer with an optional sign, as the id parameter carries it.
Result<std::int64_t> parseId(const std::string& text) {
  const std::string quoted = "parsing \"" + text + "\": ";
  std::size_t i = 0;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  if (i == text.size()) return err(quoted + "invalid syntax");
  std::uint64_t value = 0;
  bool overflow = false;
  for (; i < text.size(); ++i) {
    const char c = text[i];
    if (c < '0' || c > '9') return err(quoted + "invalid syntax");
    if (value > (UINT64_MAX - 9) / 10) overflow = true;
    if (!overflow) value = value * 10 + static_cast<std::uint64_t>(c - '0');
  }
  const std::uint64_t max = negative ? std::uint64_t{1} << 63 : (std::uint64_t{1} << 63) - 1;
  if (overflow || value > max) return err(quoted + "value out of range");
  return negative ? static_cast<std::int64_t>(0 - value) : static_cast<std::int64_t>(value);
}

constexpr const char* kOtherGeneration = "The library was reopened; reload the page";

// The published library when it is the one the request's "generation" parameter names, and its
// pictures are those the "key" parameter names (requests without them use the current one): a
// generation that is no number is refused, another generation or key has changed.
Result<std::shared_ptr<const LibrarySnapshot>> requestedLibrary(App& app, const httplib::Request& req) {
  auto library = app.library.load();
  if (req.has_param("key") && req.get_param_value("key") != library->pictures) {
    return err(ErrorKind::Changed, kOtherGeneration);
  }
  if (!req.has_param("generation")) return library;
  auto g = parseId(req.get_param_value("generation"));
  if (!g) return std::move(g).takeError();
  if (*g != static_cast<std::int64_t>(library->generation)) return err(ErrorKind::Changed, kOtherGeneration);
  return library;
}

// An entry of the index that cannot be read again is missing, unless its file changed since.
Error unreadable(Error e) {
  if (e.kind != ErrorKind::Changed) e.kind = ErrorKind::Missing;
  return e;
}

struct LocalTexture {
  std::shared_ptr<const LibrarySnapshot> library;  // the index of the entry, with its palette
  const Entry* entry = nullptr;
  std::string bytes;
};

// The texture named by the "id" parameter in the requested library, read again from disk.
Result<LocalTexture> requestedTexture(App& app, const httplib::Request& req) {
  auto id = parseId(req.get_param_value("id"));
  if (!id) return std::move(id).takeError();
  auto library = requestedLibrary(app, req);
  if (!library) return std::move(library).takeError();
  LocalTexture t;
  t.library = std::move(*library);
  const std::size_t count = t.library->entries ? t.library->entries->size() : 0;
  if (*id < 1 || static_cast<std::uint64_t>(*id) > count) return err(ErrorKind::Missing, "texture not found");
  t.entry = &(*t.library->entries)[static_cast<std::size_t>(*id - 1)];
  auto bytes = readEntry(*t.entry, app.zips);
  if (!bytes) return unreadable(std::move(bytes).takeError());
  t.bytes = std::move(*bytes);
  return t;
}

// The validator of an image reply: the picture key of the index it was drawn from. The URL names
// the entry, level and size; the key, everything the picture is drawn from.
std::string imageTag(const LibrarySnapshot& library) {
  std::string tag;
  tag.reserve(library.pictures.size() + 2);
  tag.push_back('"');
  tag.append(library.pictures);
  tag.push_back('"');
  return tag;
}

// True when the request's If-None-Match names the picture the browser already has: the same
// index and palette, and the entry's file still as it was indexed.
bool unchanged(App& app, const httplib::Request& req, std::shared_ptr<const LibrarySnapshot>& library,
               const Entry*& entry) {
  if (!req.has_header("If-None-Match")) return false;
  auto id = parseId(req.get_param_value("id"));
  auto requested = requestedLibrary(app, req);
  if (!id || !requested) return false;
  library = std::move(*requested);
  if (req.get_header_value("If-None-Match") != imageTag(*library)) return false;
  const std::size_t count = library->entries ? library->entries->size() : 0;
  if (*id < 1 || static_cast<std::uint64_t>(*id) > count) return false;
  entry = &(*library->entries)[static_cast<std::size_t>(*id - 1)];
  const auto stamp = stampOfFile(entry->File);
  return stamp && *stamp == FileStamp{entry->SourceSize, entry->SourceMtimeNs};
}

void imageLocal(App& app, const httplib::Request& req, httplib::Response& res, const std::string&) {
  std::shared_ptr<const LibrarySnapshot> seen;
  const Entry* seenEntry = nullptr;
  if (unchanged(app, req, seen, seenEntry)) {
    res.status = 304;
    res.set_header("ETag", imageTag(*seen));
    res.set_header("Cache-Control", kImageCaching);
    return;
  }
  auto t = requestedTexture(app, req);
  if (!t) return fail(res, std::move(t).takeError());
  Reply reply = serveImage(req.get_param_value("mip"), req.get_param_value("thumb"), t->bytes, t->entry->Format,
                           t->library->palette, *app.memory);
  if (reply.status == 200) reply.headers.emplace_back("ETag", imageTag(*t->library));
  writeReply(res, std::move(reply));
}

void exportLocal(App& app, const httplib::Request& req, httplib::Response& res, const std::string&) {
  auto t = requestedTexture(app, req);
  if (!t) return fail(res, std::move(t).takeError());
  writeReply(res, exportData(t->bytes, t->entry->Name, t->entry->Format, req.get_param_value("as"),
                             t->library->palette, *app.memory));
}

// The palette file a "/api/palette" body names: {"id": N, "generation": G} for a file of the
// library, {"path": "..."} for any file on disk (read the way a user means a typed path).
struct PaletteChoice {
  std::optional<std::int64_t> id;
  std::optional<std::int64_t> generation;
  std::string path;
};

Result<PaletteChoice> paletteChoice(const std::string& body) {
  nlohmann::json value;
  try {
    std::istringstream in(body);
    in >> value;
  } catch (const std::exception& e) {
    return err(decoderMessage(e));
  }
  if (!value.is_object()) return err("request body is not a JSON object");
  PaletteChoice c;
  for (const char* key : {"id", "generation"}) {
    if (!value.contains(key) || value[key].is_null()) continue;
    if (!value[key].is_number_integer()) return err("\"" + std::string(key) + "\" must be a whole number");
    (std::string_view(key) == "id" ? c.id : c.generation) = value[key].get<std::int64_t>();
  }
  if (value.contains("path") && !value["path"].is_null()) {
    if (!value["path"].is_string()) return err("\"path\" must be a string");
    c.path = value["path"].get<std::string>();
  }
  if (!c.id && c.path.find_first_not_of(" \t\r\n") == std::string::npos) {
    return err("Name a palette file: a texture of the library or a path");
  }
  return c;
}

// "/api/palette": takes the palette of a PCX file chosen by the user for the current library,
// in place of the one the scan found (or did not find). A new load replaces it again.
void choosePalette(App& app, const httplib::Request&, httplib::Response& res, const std::string& body) {
  auto choice = paletteChoice(body);
  if (!choice) return fail(res, choice.error(), 400);
  std::string bytes, origin;
  std::shared_ptr<const LibrarySnapshot> library = app.library.load();
  if (choice->id) {
    if (choice->generation && *choice->generation != static_cast<std::int64_t>(library->generation)) {
      return fail(res, err(ErrorKind::Changed, kOtherGeneration));
    }
    const std::size_t count = library->entries ? library->entries->size() : 0;
    if (*choice->id < 1 || static_cast<std::uint64_t>(*choice->id) > count) {
      return fail(res, err(ErrorKind::Missing, "texture not found"));
    }
    const Entry& entry = (*library->entries)[static_cast<std::size_t>(*choice->id - 1)];
    auto read = readEntry(entry, app.zips);
    if (!read) return fail(res, unreadable(std::move(read).takeError()));
    bytes = std::move(*read);
    origin = entry.Path;
  } else {
    const char* home = std::getenv("HOME");
    const std::string file = cleanTypedPath(choice->path, home ? home : "");
    auto read = readWhole(file, limits::kMaxFileBytes);
    if (!read) return fail(res, read.error(), 400);
    if (static_cast<std::int64_t>(read->size()) > limits::kMaxFileBytes) {
      return fail(res, file + " is larger than 32 MiB", 400);
    }
    bytes = std::move(*read);
    origin = file;
  }
  Palette palette{};
  if (!pcxPalette(bytes, palette)) return fail(res, origin + " holds no 256-color PCX palette", 400);
  {
    // The same index with the chosen palette, published under the same generation: image URLs of
    // the page stay valid, and the page asks again with its own palette counter.
    std::unique_lock lock(app.mu);
    std::shared_ptr<const LibrarySnapshot> current = app.library.load();
    if (current->generation != library->generation) return fail(res, err(ErrorKind::Changed, kOtherGeneration));
    auto next = std::make_shared<LibrarySnapshot>(*current);
    next->palette = palette;
    next->paletteOrigin = origin;
    next->pictures = pictureKey(next->entriesDigest, next->palette);
    app.library.store(std::move(next));
  }
  logLine("Palette chosen: " + origin);
  respond(res, statusJson(app));
}

const char* loadingWord(Loading state) {
  switch (state) {
    case Loading::Loaded: return "loaded";
    case Loading::Shadowed: return "shadowed";
    case Loading::Outside: break;
  }
  return "outside";
}

// Where a copy lies: a loose file's path, an archive member's archive.
const std::string& whereOf(const Entry& e) { return e.Kind == EntryKind::Loose ? e.Path : e.Source.str(); }

// The insight of the requested library; "texture not found" before the first index.
Result<std::shared_ptr<LibraryInsight>> requestedInsight(App& app, const httplib::Request& req) {
  auto library = requestedLibrary(app, req);
  if (!library) return std::move(library).takeError();
  if (!(*library)->insight) return err(ErrorKind::Missing, "texture not found");
  return (*library)->insight;
}

// "/api/texture": what the game makes of one texture: its game path and editor name, which copy
// the game loads, the WAL surface values and the animation chain.
void textureLocal(App& app, const httplib::Request& req, httplib::Response& res, const std::string&) {
  auto id = parseId(req.get_param_value("id"));
  if (!id) return fail(res, std::move(id).takeError());
  auto insight = requestedInsight(app, req);
  if (!insight) return fail(res, std::move(insight).takeError());
  const LibraryInsight& in = **insight;
  const auto& entries = in.entries();
  if (*id < 1 || static_cast<std::uint64_t>(*id) > entries.size()) return fail(res, "texture not found", 404);
  const std::size_t index = static_cast<std::size_t>(*id - 1);
  const Entry& e = entries[index];
  const GameView& view = in.view();
  const GameCopy& c = view.copy(index);
  auto idOf = [](std::size_t i) { return static_cast<std::int64_t>(i + 1); };

  nlohmann::ordered_json j;
  j["id"] = *id;
  j["gamePath"] = c.gamePath;
  j["editorName"] = editorName(c.gamePath);
  nlohmann::ordered_json loading;
  loading["state"] = loadingWord(c.state);
  loading["by"] = nullptr;
  if (c.state == Loading::Shadowed) {
    loading["by"] = {{"id", idOf(c.shadowedBy)}, {"where", whereOf(entries[c.shadowedBy])}};
  }
  auto copies = nlohmann::ordered_json::array();
  for (std::size_t k : view.copiesOf(index)) {
    copies.push_back({{"id", idOf(k)}, {"where", whereOf(entries[k])}, {"path", entries[k].Path},
                      {"state", loadingWord(view.copy(k).state)}});
  }
  loading["copies"] = std::move(copies);
  j["loading"] = std::move(loading);
  j["surface"] = nullptr;
  j["chain"] = nullptr;
  if (e.Format == "wal") {
    auto bytes = readEntry(e, app.zips);
    if (!bytes) return fail(res, unreadable(std::move(bytes).takeError()));
    if (const auto s = readWalSurface(*bytes)) {
      j["surface"] = {{"width", s->width},       {"height", s->height},
                      {"flags", s->flags},       {"flagNames", surfaceFlagNames(s->flags)},
                      {"contents", s->contents}, {"contentNames", contentNames(s->contents)},
                      {"value", s->value},       {"next", s->next}};
    }
    const Chain chain = followChain(entries, view, index, app.zips);
    if (chain.end != ChainEnd::None) {
      auto frames = nlohmann::ordered_json::array();
      for (const auto& f : chain.frames) {
        frames.push_back({{"name", f.name}, {"id", f.index ? nlohmann::ordered_json(idOf(*f.index)) : nullptr}});
      }
      j["chain"] = {{"end", chainEndWord(chain.end)}, {"frames", std::move(frames)}};
    }
  }
  respond(res, j);
}

// The most header facts one "/api/headers" reply carries.
constexpr std::size_t kHeadersPerReply = 50000;

// "/api/headers": the progress of the background header scan and the facts known from "from" on:
// [width, height, surface flags, animated (0 or 1)] per entry in ID order; with from 0 also the
// ids of the copies the game does not load.
void headersLocal(App& app, const httplib::Request& req, httplib::Response& res, const std::string&) {
  auto insight = requestedInsight(app, req);
  if (!insight) return fail(res, std::move(insight).takeError());
  std::int64_t from = 0;
  if (req.has_param("from")) {
    auto f = parseId(req.get_param_value("from"));
    if (!f) return fail(res, std::move(f).takeError());
    from = *f;
  }
  LibraryInsight& in = **insight;
  in.start();
  const std::size_t known = in.known();
  const std::size_t start = std::min<std::size_t>(from < 0 ? 0 : static_cast<std::size_t>(from), known);
  const std::size_t end = std::min(known, start + kHeadersPerReply);
  nlohmann::ordered_json j;
  j["total"] = in.total();
  j["known"] = end;
  j["scanMicros"] = in.scanMicros();
  if (start == 0) {
    const GameView& view = in.view();
    auto hidden = nlohmann::ordered_json::array();
    for (std::size_t i = 0; i < in.total(); ++i) {
      if (view.copy(i).state != Loading::Loaded) hidden.push_back(i + 1);
    }
    j["notLoaded"] = std::move(hidden);
    j["viewMicros"] = in.viewMicros();
  }
  auto items = nlohmann::ordered_json::array();
  for (std::size_t i = start; i < end; ++i) {
    const HeaderFacts& f = in.facts(i);
    items.push_back({f.width, f.height, f.flags, f.animated ? 1 : 0});
  }
  j["items"] = std::move(items);
  respond(res, j);
}

}  // namespace

void addLibraryRoutes(std::vector<Route>& routes) {
  routes.push_back({"/api/open", Method::Post, openLocal, limits::kOpenBodyBytes});
  routes.push_back({"/api/pick-folder", Method::Post, pickFolder});
  routes.push_back({"/api/image", Method::Any, imageLocal});
  routes.push_back({"/api/export", Method::Any, exportLocal});
  routes.push_back({"/api/texture", Method::Any, textureLocal});
  routes.push_back({"/api/headers", Method::Any, headersLocal});
  routes.push_back({"/api/palette", Method::Post, choosePalette, limits::kOpenBodyBytes});
}

void openStartDirectory(App& app, const std::string& dir) {
  if (auto st = loadAndPublish(app, dir); !st) logLine("Open directory: " + st.error());
}
