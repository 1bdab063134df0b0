// The archive's own palette (pics/colormap.pcx), fetched once and kept, with the local one as fallback.
#pragma once

#include <functional>
#include <mutex>
#include <optional>

#include "imaging/palette.h"
#include "remote/client.h"

// The palette in the archive's pics/colormap.pcx, or nothing when the fetch fails, the file is over
// the file limit, or it holds no palette.
std::optional<Palette> fetchArchivePalette(RemoteClient& client);

struct PaletteChoice {
  Palette palette{};
  bool has = false;
};

// The cache of the archive's palette; the caller owns the fields and the lock that guards them.
struct PaletteCache {
  std::mutex& mu;
  Palette& palette;
  bool& has;
};

// remotePaletteGet: holds cache.mu for the whole lookup, the network fetch included. A cached
// palette is returned at once; otherwise the archive is asked, and a palette found is kept for good.
// When the archive cannot supply one, local() is returned (it runs under cache.mu, so it may take
// only locks that come after it) and nothing is remembered: the next lookup asks again.
PaletteChoice lookupPalette(PaletteCache cache, RemoteClient& client, const std::function<PaletteChoice()>& local);
