// HTTP handlers of the online archive: "/api/remote-list", "/api/remote-image", "/api/remote-export".
#include "app/image_replies.h"
#include "app/remote_fetch.h"
#include "app/reply.h"
#include "app/routes.h"
#include "app/startup.h"
#include "common/memory_budget.h"
#include "remote/archive_palette.h"
#include "remote/client.h"
#include "remote/listing.h"

namespace {

// remotePaletteGet: the archive's palette once it has been read; while the archive cannot supply
// one (or its fetch is still running), the palette of the published library.
std::optional<Palette> remotePaletteGet(App& app) {
  // An archive palette wins over the library's even when both exist.
  if (auto archive = app.remotePalette->lookup()) return archive;
  // The palette is returned by value, so the caller's copy does not change when another library is
  // published.
  return app.library.load()->palette;
}

void remoteList(App& app, const httplib::Request& req, httplib::Response& res, const std::string&) {
  const ListingOutcome out = listRemote(*app.remote, req.get_param_value("path"));
  // fail writes the whole reply, so the handler has to return here, before respond would overwrite
  // it.
  if (out.status != 200) return fail(res, out.error, out.status);
  respond(res, listingJson(out.items, out.folder));
}

void remoteImage(App& app, const httplib::Request& req, httplib::Response& res, const std::string&) {
  const ImageFile file = fetchImageFile(*app.remote, req.get_param_value("path"));
  // A failed fetch is answered before the palette is looked up, so errors do not depend on the
  // palette.
  if (file.status != 200) return fail(res, file.error, file.status);
  const std::optional<Palette> palette = remotePaletteGet(app);
  // Parameters missing from the query arrive as empty strings.
  writeReply(res, serveImage(req.get_param_value("mip"), req.get_param_value("thumb"), file.data, file.format,
                             palette, *app.memory));
}

// Takes the same fetch and palette steps as remoteImage, but also passes on the file's name and
// the "as" parameter.
void remoteExport(App& app, const httplib::Request& req, httplib::Response& res, const std::string&) {
  const ImageFile file = fetchImageFile(*app.remote, req.get_param_value("path"));
  if (file.status != 200) return fail(res, file.error, file.status);
  const std::optional<Palette> palette = remotePaletteGet(app);
  writeReply(res, exportData(file.data, file.name, file.format, req.get_param_value("as"), palette, *app.memory));
}

}  // namespace

void addRemoteRoutes(std::vector<Route>& routes) {
  // With Method::Any, methodAllowed lets each request through; the handlers take their input from
  // parameters and ignore the body argument.
  routes.push_back({"/api/remote-list", Method::Any, remoteList});
  routes.push_back({"/api/remote-image", Method::Any, remoteImage});
  routes.push_back({"/api/remote-export", Method::Any, remoteExport});
}

// Must succeed before these routes are served: the handlers dereference app.memory, app.remote and
// app.remotePalette without checking them.
Status startServices(App& app, const Options& options) {
  // An option of zero or less means the budget is derived from the machine's physical memory.
  const std::int64_t budget = options.memoryBudget > 0 ? options.memoryBudget : budgetForMemory(physicalMemory());
  app.memory = std::make_shared<MemoryBudget>(budget, limits::kBudgetSmallBytes);
  returnLargeBlocksToTheSystem();
  RemoteClientConfig config;
  config.base = options.remoteBase;
  config.extraCAFile = options.remoteCA;
  auto client = RemoteClient::create(std::move(config));
  // On this return app.memory is already set, while app.remote and app.remotePalette are left as
  // they were.
  if (!client) return std::move(client).takeError();
  app.remote = std::move(*client);
  // The callback captures its own copy of app.remote, so app.remote has to be assigned first.
  app.remotePalette = std::make_shared<ArchivePalette>(
      [remote = app.remote] { return fetchArchivePalette(*remote); }, options.paletteRetry, kPaletteWait);
  compileListingPatterns();
  return {};
}
