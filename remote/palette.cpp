#include "remote/palette.h"

#include "imaging/pcx.h"

std::optional<Palette> fetchArchivePalette(RemoteClient& client) {
  // A fixed path outside "textures": not a user's path, so it does not go through cleanRemote.
  auto body = client.get("pics/colormap.pcx");
  if (!body || body->size() > static_cast<std::size_t>(limits::kMaxFileBytes)) return std::nullopt;
  Palette p{};
  if (!pcxPalette(*body, p)) return std::nullopt;
  return p;
}

PaletteChoice lookupPalette(PaletteCache cache, RemoteClient& client, const std::function<PaletteChoice()>& local) {
  std::lock_guard lock(cache.mu);
  if (cache.has) return {cache.palette, true};
  if (auto fetched = fetchArchivePalette(client)) {
    cache.palette = *fetched;
    cache.has = true;
    return {cache.palette, true};
  }
  return local();
}
