#include "remote/archive_palette.h"

#include "imaging/pcx.h"

std::optional<Palette> fetchArchivePalette(RemoteClient& client) {
  // A fixed path outside "textures": not a user's path, so it does not go through cleanRemote.
  auto body = client.get("pics/colormap.pcx");
  if (!body || body->size() > static_cast<std::size_t>(limits::kMaxFileBytes)) return std::nullopt;
  Palette p{};
  if (!pcxPalette(*body, p)) return std::nullopt;
  return p;
}

ArchivePalette::ArchivePalette(Fetch fetch, std::chrono::milliseconds retryAfter, std::chrono::milliseconds waitLimit)
    : fetch_(std::move(fetch)), retryAfter_(retryAfter), waitLimit_(waitLimit) {}

ArchivePalette::~ArchivePalette() {
  if (worker_.joinable()) worker_.join();
}

std::optional<Palette> ArchivePalette::lookup() {
  std::unique_lock lock(mu_);
  if (palette_) return palette_;
  if (!fetching_) {
    if (failedAt_ && std::chrono::steady_clock::now() - *failedAt_ < retryAfter_) return std::nullopt;
    // The previous fetch has finished (fetching_ is false): its thread ends at once.
    if (worker_.joinable()) worker_.join();
    fetching_ = true;
    ++fetches_;
    worker_ = std::thread([this] { run(); });
  }
  done_.wait_for(lock, waitLimit_, [this] { return !fetching_; });
  return palette_;
}

void ArchivePalette::run() {
  std::optional<Palette> got = fetch_();
  std::lock_guard lock(mu_);
  fetching_ = false;
  if (got) {
    palette_ = got;
    failedAt_.reset();
  } else {
    failedAt_ = std::chrono::steady_clock::now();
  }
  done_.notify_all();
}

int ArchivePalette::fetches() const {
  std::lock_guard lock(mu_);
  return fetches_;
}
