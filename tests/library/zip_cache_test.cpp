// ZIP archives kept open between reads: reuse while the file is unchanged, refusal once it changed,
// the bound on archives kept.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <thread>

#include "common/limits.h"
#include "library/entry.h"
#include "library/zip_cache.h"
#include "support/library_fixtures.h"

namespace {

FileStamp stampOfPath(const std::string& path) {
  struct stat st {};
  EXPECT_EQ(::stat(path.c_str(), &st), 0) << path;
  return stampOf(st);
}

class ZipCacheTest : public ::testing::Test {
 protected:
  std::string make(const std::string& name, const std::string& content) {
    const std::string p = dir / name;
    libfix::writeZip(p, {{"a.wal", content}});
    return p;
  }
  libfix::TempDir dir;
  ZipCache cache;
};

TEST_F(ZipCacheTest, UnchangedFileIsOpenedOnce) {
  const std::string p = make("a.pkz", "first");
  auto one = cache.archive(p, stampOfPath(p));
  ASSERT_TRUE(one.ok()) << one.error();
  auto two = cache.archive(p, stampOfPath(p));
  ASSERT_TRUE(two.ok()) << two.error();
  EXPECT_EQ(one->get(), two->get());
  auto bytes = (*two)->readMember(0, "a.wal", limits::kMaxFileBytes + 1);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, "first");
}

TEST_F(ZipCacheTest, ChangedFileIsRefusedAndTheNewStateOpenedAfresh) {
  const std::string p = make("a.pkz", "first");
  const FileStamp old = stampOfPath(p);
  auto kept = cache.archive(p, old);
  ASSERT_TRUE(kept.ok()) << kept.error();
  libfix::writeZip(p, {{"a.wal", "second"}});
  const timespec times[2] = {{1000000000, 0}, {1000000000, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, p.c_str(), times, 0), 0);
  // The open archive of the earlier state is not handed out for the earlier stamp.
  auto stale = cache.archive(p, old);
  ASSERT_FALSE(stale.ok());
  EXPECT_EQ(stale.error(), kSourceChanged);
  auto fresh = cache.archive(p, stampOfPath(p));
  ASSERT_TRUE(fresh.ok()) << fresh.error();
  EXPECT_NE(fresh->get(), kept->get());
  auto bytes = (*fresh)->readMember(0, "a.wal", limits::kMaxFileBytes + 1);
  ASSERT_TRUE(bytes.ok()) << bytes.error();
  EXPECT_EQ(*bytes, "second");
}

TEST_F(ZipCacheTest, Failures) {
  const std::string p = make("a.pkz", "first");
  libfix::writeFile(dir / "bad.zip", "not a zip");
  struct Case {
    std::string file;
    FileStamp stamp;
    std::string error;  // a prefix of the message
  };
  const std::vector<Case> cases = {
      {dir / "none.zip", {}, "open " + (dir / "none.zip") + ": No such file or directory"},
      {p, {stampOfPath(p).size + 1, stampOfPath(p).mtimeNs}, kSourceChanged},
      {p, {stampOfPath(p).size, stampOfPath(p).mtimeNs + 1}, kSourceChanged},
      {dir / "bad.zip", stampOfPath(dir / "bad.zip"), "zip " + (dir / "bad.zip") + ": "},
  };
  for (const auto& c : cases) {
    auto r = cache.archive(c.file, c.stamp);
    ASSERT_FALSE(r.ok()) << c.file;
    EXPECT_EQ(r.error().rfind(c.error, 0), 0u) << r.error();
  }
}

TEST_F(ZipCacheTest, KeepsABoundedNumberLeastRecentlyUsedFirstOut) {
  std::vector<std::string> files;
  std::vector<std::shared_ptr<ZipArchive>> first;
  for (std::size_t i = 0; i <= limits::kOpenZipArchives; ++i) {
    files.push_back(make("z" + std::to_string(i) + ".zip", "x"));
  }
  // Fill the cache, then use archive 0 again so that archive 1 is the least recently used.
  for (std::size_t i = 0; i < limits::kOpenZipArchives; ++i) {
    auto a = cache.archive(files[i], stampOfPath(files[i]));
    ASSERT_TRUE(a.ok()) << a.error();
    first.push_back(*a);
  }
  ASSERT_TRUE(cache.archive(files[0], stampOfPath(files[0])).ok());
  auto extra = cache.archive(files.back(), stampOfPath(files.back()));
  ASSERT_TRUE(extra.ok()) << extra.error();
  // Archive 0 is still kept; archive 1 was let go and is opened anew; the others are kept.
  EXPECT_EQ(cache.archive(files[0], stampOfPath(files[0]))->get(), first[0].get());
  for (std::size_t i = 2; i < limits::kOpenZipArchives; ++i) {
    EXPECT_EQ(cache.archive(files[i], stampOfPath(files[i]))->get(), first[i].get()) << i;
  }
  EXPECT_NE(cache.archive(files[1], stampOfPath(files[1]))->get(), first[1].get());
}

TEST_F(ZipCacheTest, ManyAskingAtOnceShareOneOpening) {
  // A page of thumbnails asks for members of one archive at the same moment: its central directory
  // is read once and every request gets that one open archive.
  std::vector<libfix::ZipMember> members;
  for (int i = 0; i < 3000; ++i) members.push_back({"t/m" + std::to_string(i) + ".wal", "x"});
  const std::string p = dir / "big.pkz";
  libfix::writeZip(p, members);
  const FileStamp stamp = stampOfPath(p);
  std::vector<std::shared_ptr<ZipArchive>> got(8);
  std::vector<std::thread> threads;
  for (std::size_t t = 0; t < got.size(); ++t) {
    threads.emplace_back([&, t] {
      auto a = cache.archive(p, stamp);
      if (a.ok()) got[t] = *a;
    });
  }
  for (auto& t : threads) t.join();
  ASSERT_NE(got[0], nullptr);
  for (const auto& a : got) EXPECT_EQ(a.get(), got[0].get());
}

}  // namespace
