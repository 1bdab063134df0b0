// Listing and image fetches of the archive endpoints: the cleaned paths, and the status and message
// answered instead for a bad path, a failing archive and an oversized file.
#include <gtest/gtest.h>

#include "app/remote_fetch.h"
#include "support/archive_fixture.h"

namespace {

// Four spellings of one folder must reach the same page. Cleaning trims the outer spaces,
// collapses "//", drops "." and supplies the final slash, so " textures/metal " becomes
// "textures/metal/".
TEST_F(ArchiveTest, ListsTheCleanedFolderSorted) {
  archive.setPage("textures/metal/",
                  R"(<a href="b.wal">b.wal</a><a href="A.wal">A.wal</a><a href="readme.txt">readme</a>)"
                  R"(<a href="Sub/">Sub/</a><a href="../">Parent</a>)");
  for (const char* raw : {"textures/metal", "textures/metal/", "textures//metal/.", " textures/metal "}) {
    const ListingOutcome out = listRemote(*client, raw);
    ASSERT_EQ(out.status, 200) << raw << ": " << out.error;
    EXPECT_EQ(out.folder, "textures/metal/");
    ASSERT_EQ(out.items.size(), 3u);
    // By name alone "A.wal" would precede "Sub/", so this order shows that folders come before
    // files. The text file and the parent link are dropped, leaving three items of five links.
    EXPECT_EQ(out.items[0].Path, "textures/metal/Sub/");
    EXPECT_EQ(out.items[1].Path, "textures/metal/A.wal");
    EXPECT_EQ(out.items[2].Path, "textures/metal/b.wal");
  }
  // One request per spelling, all for the cleaned path: four passes, four hits.
  EXPECT_EQ(archive.hits("textures/metal/"), 4);
}

TEST_F(ArchiveTest, ListingFailures) {
  const int before = static_cast<int>(archive.targets().size());
  struct Case {
    const char* path;
    int status;
    const char* error;
  };
  // The prefix test is case-sensitive and also covers paths that climb out with "..". Backslashes
  // and colons get the other message, even when the path starts with "textures".
  for (const Case c : {Case{"textures/../pics", 400, "path must be inside textures"},
                       Case{"pics/", 400, "path must be inside textures"},
                       Case{"Textures/metal", 400, "path must be inside textures"},
                       Case{"textures\\metal", 400, "invalid remote path"},
                       Case{"textures/c:", 400, "invalid remote path"}}) {
    const ListingOutcome out = listRemote(*client, c.path);
    EXPECT_EQ(out.status, c.status) << c.path;
    EXPECT_EQ(out.error, c.error) << c.path;
  }
  // Refused before any network traffic.
  EXPECT_EQ(static_cast<int>(archive.targets().size()), before);

  // This path is well formed, so a request does go out, which is why it comes after the count is
  // compared. The archive's 404 is answered as 502, with the original code kept in the message.
  const ListingOutcome missing = listRemote(*client, "textures/none");
  EXPECT_EQ(missing.status, 502);
  EXPECT_EQ(missing.error, "remote HTTP 404");
}

// Empty input stands for the root folder here and is not refused. A page without links is a
// successful, empty listing.
TEST_F(ArchiveTest, EmptyParameterListsTexturesRoot) {
  archive.setPage("textures/", "<p>nothing</p>");
  const ListingOutcome out = listRemote(*client, "");
  ASSERT_EQ(out.status, 200) << out.error;
  EXPECT_EQ(out.folder, "textures/");
  EXPECT_TRUE(out.items.empty());
}

TEST_F(ArchiveTest, OversizedIndexPageIsParsedAsFarAsRead) {
  std::string page = "<a href=\"first.wal\">first</a>";
  // 33 MiB of spaces push the second link beyond the part that is read. The listing still succeeds
  // with the first link, whereas an oversized image is refused with 413.
  page += std::string(33u * 1024u * 1024u, ' ');
  page += "<a href=\"beyond.wal\">beyond</a>";
  archive.setPage("textures/huge/", page);
  const ListingOutcome out = listRemote(*client, "textures/huge");
  ASSERT_EQ(out.status, 200) << out.error;
  ASSERT_EQ(out.items.size(), 1u);
  EXPECT_EQ(out.items[0].Name, "first");
}

TEST_F(ArchiveTest, ImageFileStatuses) {
  // The limit is inclusive: 33,554,432 bytes pass and one more gives 413.
  const std::size_t limit = 32u * 1024u * 1024u;
  archive.setFile("textures/exact.png", std::string(limit, 'x'));
  archive.setFile("textures/over.png", std::string(limit + 1, 'x'));
  archive.setFile("textures/m/A.WAL", "wal");

  // Cleaning keeps the case of the path and name, while the format is the extension in lower case.
  // The three bytes of data are no picture, so fetching does not decode them.
  ImageFile ok = fetchImageFile(*client, "textures//m/./A.WAL");
  ASSERT_EQ(ok.status, 200) << ok.error;
  EXPECT_EQ(ok.path, "textures/m/A.WAL");
  EXPECT_EQ(ok.format, "wal");
  EXPECT_EQ(ok.name, "A.WAL");
  EXPECT_EQ(ok.data, "wal");

  ImageFile exact = fetchImageFile(*client, "textures/exact.png");
  EXPECT_EQ(exact.status, 200) << exact.error;
  EXPECT_EQ(exact.data.size(), limit);

  ImageFile over = fetchImageFile(*client, "textures/over.png");
  EXPECT_EQ(over.status, 413);
  EXPECT_EQ(over.error, "remote image too large");

  ImageFile missing = fetchImageFile(*client, "textures/missing.png");
  EXPECT_EQ(missing.status, 502);
  EXPECT_EQ(missing.error, "remote HTTP 404");

  const int before = static_cast<int>(archive.targets().size());
  // Unlike a listing, an image path has no default: "" is refused, as are folders, other file
  // types and a path with a query. All share one message and, as the count below shows, cause no
  // request.
  for (const char* bad : {"pics/colormap.pcx", "textures/readme.txt", "textures/", "textures", "",
                          "textures/x.wal?x", "textures/../x.wal"}) {
    ImageFile f = fetchImageFile(*client, bad);
    EXPECT_EQ(f.status, 400) << bad;
    EXPECT_EQ(f.error, "invalid image path") << bad;
  }
  EXPECT_EQ(static_cast<int>(archive.targets().size()), before);
}

}  // namespace
