// The archive palette's cache and fallback.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "remote/archive_palette.h"
#include "support/archive_fixture.h"

namespace {

using namespace std::chrono_literals;

// A PCX file of w x 1 pixels (all index 0), with a trailing palette where entry i is (i, 255-i, k).
std::string pcxWithPalette(std::uint8_t k) {
  std::string f(128, '\0');
  f[0] = 10;
  f[1] = 5;
  f[2] = 1;
  f[3] = 8;
  f[8] = 7;  // xmax = 7: 8 pixels wide
  f[65] = 1;
  f[66] = 8;  // bytes per line
  f += std::string("\xC8\x00", 2);  // a run of 8 zeros
  f += '\x0C';
  for (int i = 0; i < 256; ++i) {
    f += static_cast<char>(i);
    f += static_cast<char>(255 - i);
    f += static_cast<char>(k);
  }
  return f;
}

// The cache over the test archive, with a failure memory and a wait limit of the test's choosing.
std::unique_ptr<ArchivePalette> cacheOf(RemoteClient& client, std::chrono::milliseconds retryAfter,
                                        std::chrono::milliseconds waitLimit = 10s) {
  return std::make_unique<ArchivePalette>([&client] { return fetchArchivePalette(client); }, retryAfter, waitLimit);
}

TEST_F(ArchiveTest, PaletteFetchedOnceThenKept) {
  archive.setFile("pics/colormap.pcx", pcxWithPalette(7));
  auto cache = cacheOf(*client, 0ms);
  for (int i = 0; i < 3; ++i) {
    const std::optional<Palette> got = cache->lookup();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ((*got)[0], 0);
    EXPECT_EQ((*got)[1], 255);
    EXPECT_EQ((*got)[2], 7);
    EXPECT_EQ((*got)[3 * 200], 200);
  }
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 1);
  EXPECT_EQ(cache->fetches(), 1);
}

TEST_F(ArchiveTest, PaletteMissingUntilTheArchiveRecovers) {
  // Without a failure memory every failed lookup asks again.
  auto cache = cacheOf(*client, 0ms);
  // No colormap on the archive.
  EXPECT_FALSE(cache->lookup().has_value());
  // A file that is not a PCX with a palette is no better.
  archive.setFile("pics/colormap.pcx", "not a pcx");
  EXPECT_FALSE(cache->lookup().has_value());
  // A colormap over the file limit is refused, though it ends in a valid palette trailer.
  std::string big = pcxWithPalette(5);
  big.insert(200, 32u * 1024u * 1024u, '\0');
  archive.setFile("pics/colormap.pcx", big);
  EXPECT_FALSE(cache->lookup().has_value());
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 3);

  archive.setFile("pics/colormap.pcx", pcxWithPalette(3));
  std::optional<Palette> got = cache->lookup();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)[2], 3);
  got = cache->lookup();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)[2], 3);
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 4);
}

TEST_F(ArchiveTest, AFailureIsRememberedForTheRetryTime) {
  auto cache = cacheOf(*client, 1500ms);
  EXPECT_FALSE(cache->lookup().has_value());
  archive.setFile("pics/colormap.pcx", pcxWithPalette(4));
  // Within the retry time the archive is not asked again, though it could answer now.
  for (int i = 0; i < 3; ++i) EXPECT_FALSE(cache->lookup().has_value());
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 1);
  EXPECT_EQ(cache->fetches(), 1);
  std::this_thread::sleep_for(1600ms);
  const std::optional<Palette> got = cache->lookup();
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)[2], 4);
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 2);
}

TEST_F(ArchiveTest, ConcurrentLookupsShareOneFetch) {
  HttpsArchive::Answer slow;
  slow.body = pcxWithPalette(1);
  slow.stallBeforeHeaders = true;
  archive.set("pics/colormap.pcx", slow);
  auto cache = cacheOf(*client, 60s, 20s);
  std::vector<std::future<std::optional<Palette>>> lookups;
  for (int i = 0; i < 5; ++i) lookups.push_back(std::async(std::launch::async, [&] { return cache->lookup(); }));
  ASSERT_TRUE(archive.waitForHits("pics/colormap.pcx", 1, 10s));
  archive.releaseStalls();
  for (auto& f : lookups) {
    const std::optional<Palette> got = f.get();
    ASSERT_TRUE(got.has_value());
    EXPECT_EQ((*got)[2], 1);
  }
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 1);
  EXPECT_EQ(cache->fetches(), 1);
}

TEST_F(ArchiveTest, LookupsStopWaitingForAStalledFetch) {
  HttpsArchive::Answer slow;
  slow.body = pcxWithPalette(2);
  slow.stallBeforeHeaders = true;
  archive.set("pics/colormap.pcx", slow);
  auto cache = cacheOf(*client, 60s, 300ms);
  // Five lookups at once: none of them waits for the stalled archive beyond the wait limit, and the
  // one fetch in flight is not repeated.
  std::vector<std::future<std::optional<Palette>>> lookups;
  for (int i = 0; i < 5; ++i) lookups.push_back(std::async(std::launch::async, [&] { return cache->lookup(); }));
  for (auto& f : lookups) {
    ASSERT_EQ(f.wait_for(10s), std::future_status::ready);
    EXPECT_FALSE(f.get().has_value());
  }
  EXPECT_FALSE(cache->lookup().has_value());
  EXPECT_EQ(cache->fetches(), 1);
  ASSERT_TRUE(archive.waitForHits("pics/colormap.pcx", 1, 10s));
  // The fetch finishes after all: the next lookup has the archive's palette.
  archive.releaseStalls();
  std::optional<Palette> got;
  for (int i = 0; i < 100 && !got; ++i) {
    got = cache->lookup();
    if (!got) std::this_thread::sleep_for(50ms);
  }
  ASSERT_TRUE(got.has_value());
  EXPECT_EQ((*got)[2], 2);
  EXPECT_EQ(archive.hits("pics/colormap.pcx"), 1);
}

}  // namespace
