// The dashboard's inventory between polls: the same text as a fresh scan, a
// chip read again only when its folder changed, however it changed.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <ctime>
#include <functional>
#include <memory>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "core/content_hash.h"
#include "core/file_io.h"
#include "core/folder_watch.h"
#include "inventory/chip_inventory.h"
#include "inventory/inventory_cache.h"
#include "inventory/inventory_json.h"
#include "inventory/inventory_snapshot.h"
#include "support/temp_dir.h"

namespace pw {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// Files written by the test are a moment old; a scan "later" sees them
// settled, a scan "now" does not.
std::uint64_t later() { return static_cast<std::uint64_t>(std::time(nullptr)) + 30; }

std::string fresh_scan(const TempDir& lib, std::uint64_t now) {
  auto inventory = compute_inventory(lib.path(), now);
  EXPECT_TRUE(inventory.ok());
  return inventory.ok() ? to_compact_json(*inventory) : "";
}

// Every behaviour holds with change notices and with stamps alone (a file
// system that sends no notices).
class InventoryCacheTest : public ::testing::TestWithParam<bool> {
 protected:
  InventoryCache cache{GetParam()};
};

INSTANTIATE_TEST_SUITE_P(Notices, InventoryCacheTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithNotices" : "StampsAlone"; });

struct Library {
  TempDir lib;
  Library() {
    lib.write("AAA1/info.json", R"({"manufacturer":"Acme","package":"SOT-23"})");
    lib.write("AAA1/AAA1.step", "ISO-10303-21;");
    lib.write("BBB2/info.json", R"({"manufacturer":"Bolt"})");
    lib.write("BBB2/stock.json", R"({"price":1.5})");
    lib.write("CCC3/CCC3.kicad_sym", "(kicad_symbol_lib)");
  }
};

TEST_P(InventoryCacheTest, AnswersAsAFreshScanAndRereadsOnlyWhatChanged) {
  Library l;
  auto first = cache.library(l.lib.path(), later());
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(cache.records_built(), 3u);
  EXPECT_EQ(*first->body, fresh_scan(l.lib, later()));
  // The tag is the library's, not the process's: a page that holds it
  // gets its 304 from a restarted server too.
  InventoryCache restarted{GetParam()};
  auto again_elsewhere = restarted.library(l.lib.path(), later());
  ASSERT_TRUE(again_elsewhere.ok());
  EXPECT_EQ(again_elsewhere->tag, first->tag);

  auto again = cache.library(l.lib.path(), later());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(cache.records_built(), 0u);
  EXPECT_EQ(again->tag, first->tag);
  EXPECT_EQ(again->body, first->body) << "an unchanged library is not assembled again";

  // A write by this program (temporary file and rename) reaches that chip only.
  ASSERT_TRUE(write_file_atomic(l.lib / "BBB2/stock.json", R"({"price":2.25})").ok());
  auto changed = cache.library(l.lib.path(), later());
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(cache.records_built(), 1u);
  EXPECT_NE(changed->tag, first->tag);
  EXPECT_EQ(*changed->body, fresh_scan(l.lib, later()));
  EXPECT_NE(changed->body->find("2.25"), std::string::npos);

  // Chips come and go.
  l.lib.write("DDD4/info.json", "{}");
  fs::remove_all(l.lib / "AAA1");
  auto moved = cache.library(l.lib.path(), later());
  ASSERT_TRUE(moved.ok());
  EXPECT_EQ(cache.records_built(), 1u);
  EXPECT_EQ(*moved->body, fresh_scan(l.lib, later()));

  // A folder deleted and made again under the same name is a new folder,
  // and stays watched.
  fs::remove_all(l.lib / "CCC3");
  l.lib.write("CCC3/CCC3.kicad_mod", "(footprint)");
  auto remade = cache.library(l.lib.path(), later());
  ASSERT_TRUE(remade.ok());
  EXPECT_EQ(*remade->body, fresh_scan(l.lib, later()));
  l.lib.write("CCC3/CCC3.step", "ISO-10303-21;");
  auto grown = cache.library(l.lib.path(), later());
  ASSERT_TRUE(grown.ok());
  EXPECT_EQ(cache.records_built(), 1u);
  EXPECT_EQ(*grown->body, fresh_scan(l.lib, later()));
}

TEST_P(InventoryCacheTest, AnswersRewrittenInPlaceMatchAFreshScanAndSpareWhatACallerHolds) {
  Library l;
  l.lib.write("DDD4/info.json", R"({"manufacturer":"Dyn"})");
  ASSERT_TRUE(cache.library(l.lib.path(), later()).ok());
  // Nobody holds the answers: each change rewrites the text from the first
  // record that differs (the last, a middle one, the first, one gone, one new).
  std::vector<std::function<void()>> changes{
      [&] { ASSERT_TRUE(write_file_atomic(l.lib / "DDD4/stock.json", R"({"price":3})").ok()); },
      [&] { ASSERT_TRUE(write_file_atomic(l.lib / "BBB2/stock.json", R"({"price":2.25})").ok()); },
      [&] { ASSERT_TRUE(write_file_atomic(l.lib / "AAA1/info.json", R"({"manufacturer":"Acme Corp"})").ok()); },
      [&] { fs::remove_all(l.lib / "CCC3"); },
      [&] { l.lib.write("BBA0/info.json", "{}"); },
  };
  for (std::size_t i = 0; i < changes.size(); ++i) {
    changes[i]();
    auto answer = cache.library(l.lib.path(), later());
    ASSERT_TRUE(answer.ok());
    EXPECT_EQ(*answer->body, fresh_scan(l.lib, later())) << "after change " << i;
  }
  // An answer a caller still holds keeps its bytes when the library changes.
  auto held = cache.library(l.lib.path(), later());
  ASSERT_TRUE(held.ok());
  const std::string before = *held->body;
  ASSERT_TRUE(write_file_atomic(l.lib / "BBB2/stock.json", R"({"price":9.5})").ok());
  auto next = cache.library(l.lib.path(), later());
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(*held->body, before);
  EXPECT_EQ(*next->body, fresh_scan(l.lib, later()));
}

TEST_P(InventoryCacheTest, AnOutsideEditInPlaceIsSeenEvenWithItsTimeSetBack) {
  Library l;
  ASSERT_TRUE(cache.library(l.lib.path(), later()).ok());
  const fs::path info = l.lib / "AAA1/info.json";
  struct stat before {};
  ASSERT_EQ(::stat(info.c_str(), &before), 0);
  // Same size, same inode, written in place; the modification time put back
  // as an editor or a copy tool might.
  std::string edited = R"({"manufacturer":"Zeta","package":"SOT-23"})";
  ASSERT_EQ(edited.size(), static_cast<std::size_t>(before.st_size));
  int fd = ::open(info.c_str(), O_WRONLY);
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::pwrite(fd, edited.data(), edited.size(), 0), static_cast<ssize_t>(edited.size()));
  const timespec times[2] = {before.st_atim, before.st_mtim};
  ASSERT_EQ(::futimens(fd, times), 0);
  ::close(fd);

  auto after = cache.library(l.lib.path(), later());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(cache.records_built(), 1u);
  EXPECT_NE(after->body->find("Zeta"), std::string::npos);
  EXPECT_EQ(*after->body, fresh_scan(l.lib, later()));
}

TEST_P(InventoryCacheTest, AFolderChangedWithinTheLastSecondIsReadAgainUntilItSettles) {
  Library l;
  const auto now = static_cast<std::uint64_t>(std::time(nullptr));
  ASSERT_TRUE(cache.library(l.lib.path(), now).ok());
  // The file system's clock is coarse: a second write within the same tick
  // could keep every time and size, so a fresh folder is not trusted yet.
  ASSERT_TRUE(cache.library(l.lib.path(), now).ok());
  EXPECT_EQ(cache.records_built(), 3u);
  ASSERT_TRUE(cache.library(l.lib.path(), later()).ok());
  ASSERT_TRUE(cache.library(l.lib.path(), later()).ok());
  EXPECT_EQ(cache.records_built(), 0u);
}

TEST_P(InventoryCacheTest, BackfillWritesOncePerChange) {
  TempDir lib;
  // A file the ledger does not know: the backfill records it.
  lib.write("EEE5/EEE5.kicad_sym", "(kicad_symbol_lib)");
  ASSERT_TRUE(cache.library(lib.path(), later()).ok());
  const fs::path provenance = lib / "EEE5/EEE5-file-provenance.json";
  ASSERT_TRUE(fs::exists(provenance));
  struct stat first {};
  ASSERT_EQ(::stat(provenance.c_str(), &first), 0);
  for (int i = 0; i < 3; ++i) ASSERT_TRUE(cache.library(lib.path(), later()).ok());
  struct stat second {};
  ASSERT_EQ(::stat(provenance.c_str(), &second), 0);
  EXPECT_EQ(first.st_ino, second.st_ino);
  EXPECT_EQ(first.st_ctim.tv_nsec, second.st_ctim.tv_nsec);
}

TEST_P(InventoryCacheTest, ALargeFirstReadMatchesAFreshScan) {
  // Enough chips that the first read runs on several threads; each kind of
  // chip (bare, described, with files the backfill records) many times over.
  TempDir lib;
  for (int i = 0; i < 300; ++i) {
    std::string mpn = fmt::format("C{:04}", i);
    if (i % 3 == 0) lib.write(mpn + "/info.json", fmt::format(R"({{"manufacturer":"M{}","package":"QFN"}})", i));
    if (i % 3 == 1) lib.write(mpn + "/" + mpn + ".kicad_sym", "(kicad_symbol_lib)");
    lib.write(mpn + "/stock.json", fmt::format(R"({{"price":{}}})", i));
  }
  auto first = cache.library(lib.path(), later());
  ASSERT_TRUE(first.ok()) << first.error().message();
  EXPECT_EQ(cache.records_built(), 300u);
  EXPECT_EQ(*first->body, fresh_scan(lib, later()));
  EXPECT_TRUE(fs::exists(lib / "C0001/C0001-file-provenance.json"));
  auto again = cache.library(lib.path(), later());
  ASSERT_TRUE(again.ok());
  EXPECT_EQ(cache.records_built(), 0u);
}

TEST_P(InventoryCacheTest, ARestartTakesTheRecordsOfUnchangedFoldersFromItsSnapshot) {
  Library l;
  TempDir kept;
  const fs::path file = snapshot_file(kept.path(), l.lib.path());
  auto started = [&](const std::string& build) {
    auto cache = std::make_unique<InventoryCache>(GetParam());
    cache->keep_snapshots(kept.path(), build);
    return cache;
  };
  {
    // The first read backfills provenance; the records after it are kept
    // once the snapshot is due again.
    auto first = started("build 1");
    ASSERT_TRUE(first->library(l.lib.path(), later()).ok());
    ASSERT_TRUE(first->library(l.lib.path(), later() + kSnapshotSeconds).ok());
  }
  ASSERT_TRUE(fs::exists(file));
  auto again = started("build 1");
  auto answer = again->library(l.lib.path(), later());
  ASSERT_TRUE(answer.ok()) << answer.error().message();
  EXPECT_EQ(again->records_built(), 0u);
  EXPECT_EQ(*answer->body, fresh_scan(l.lib, later()));

  // A folder changed while no dashboard ran is read again, and only it.
  ASSERT_TRUE(write_file_atomic(l.lib / "BBB2/stock.json", R"({"price":9.5})").ok());
  fs::remove_all(l.lib / "CCC3");
  auto changed = started("build 1");
  answer = changed->library(l.lib.path(), later());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(changed->records_built(), 1u);
  EXPECT_EQ(*answer->body, fresh_scan(l.lib, later()));

  // Another build's records, or a torn file, are not taken.
  answer = started("build 2")->library(l.lib.path(), later());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(*answer->body, fresh_scan(l.lib, later()));
  auto bytes = read_file(file);
  ASSERT_TRUE(bytes);
  ASSERT_TRUE(write_file_atomic(file, bytes->substr(0, bytes->size() / 2)).ok());
  auto torn = started("build 1");
  answer = torn->library(l.lib.path(), later());
  ASSERT_TRUE(answer.ok());
  EXPECT_EQ(torn->records_built(), 2u);
  EXPECT_EQ(*answer->body, fresh_scan(l.lib, later()));
}

TEST_P(InventoryCacheTest, AFolderPutInThePlaceOfOneMovedAwayIsFollowed) {
  Library l;
  TempDir elsewhere;
  ASSERT_TRUE(cache.library(l.lib.path(), later()).ok());
  // The chip's folder moved out of the library and another made in its place.
  fs::rename(l.lib / "BBB2", elsewhere / "BBB2");
  l.lib.write("BBB2/info.json", R"({"manufacturer":"Quill"})");
  auto replaced = cache.library(l.lib.path(), later());
  ASSERT_TRUE(replaced.ok());
  EXPECT_EQ(*replaced->body, fresh_scan(l.lib, later()));
  // The folder now in the library is the one whose changes count.
  l.lib.write("BBB2/stock.json", R"({"price":7.5})");
  auto changed = cache.library(l.lib.path(), later());
  ASSERT_TRUE(changed.ok());
  EXPECT_EQ(*changed->body, fresh_scan(l.lib, later()));

  // The same for the whole library moved away and another made in its place.
  TempDir other;
  fs::rename(l.lib.path(), other / "moved");
  fs::create_directories(l.lib / "AAA1");
  l.lib.write("AAA1/info.json", R"({"manufacturer":"Acme"})");
  auto new_root = cache.library(l.lib.path(), later());
  ASSERT_TRUE(new_root.ok());
  EXPECT_EQ(*new_root->body, fresh_scan(l.lib, later()));
  l.lib.write("AAA1/stock.json", R"({"price":4})");
  auto after = cache.library(l.lib.path(), later());
  ASSERT_TRUE(after.ok());
  EXPECT_EQ(*after->body, fresh_scan(l.lib, later()));
}

TEST_P(InventoryCacheTest, OneChipReadsThatFolderAndTheLibraryFollows) {
  Library l;
  auto library = cache.library(l.lib.path(), later());
  ASSERT_TRUE(library.ok());

  auto one = cache.chip(l.lib.path(), "BBB2", later());
  ASSERT_TRUE(one.ok() && one->has_value());
  EXPECT_EQ(cache.records_built(), 0u);
  auto record = compute_chip_record(l.lib / "BBB2", "BBB2", later());
  ASSERT_TRUE(record.ok());
  EXPECT_EQ(**one, to_compact_json(*record));

  for (const char* absent : {"ZZZ9", "..", "", "AAA1/../BBB2"}) {
    auto none = cache.chip(l.lib.path(), absent, later());
    ASSERT_TRUE(none.ok()) << absent;
    EXPECT_FALSE(none->has_value()) << absent;
  }

  // A change seen through the one-chip route reaches the next library answer.
  ASSERT_TRUE(write_file_atomic(l.lib / "BBB2/info.json", R"({"manufacturer":"Quill"})").ok());
  auto seen = cache.chip(l.lib.path(), "BBB2", later());
  ASSERT_TRUE(seen.ok() && seen->has_value());
  EXPECT_NE((*seen)->find("Quill"), std::string::npos);
  auto next = cache.library(l.lib.path(), later());
  ASSERT_TRUE(next.ok());
  EXPECT_EQ(cache.records_built(), 0u);
  EXPECT_EQ(*next->body, fresh_scan(l.lib, later()));
}

// Notices on a local disk tell every change, so no folder is swept; a
// file system that may not (here one made up by the kernel) is swept.
TEST(FolderWatchTest, TellsFileSystemsWhoseNoticesReachEveryChange) {
  TempDir local;
  EXPECT_TRUE(FolderWatch::sees_every_change(local.path()));
  EXPECT_FALSE(FolderWatch::sees_every_change("/proc"));
  EXPECT_FALSE(FolderWatch::sees_every_change(local / "missing"));
}

}  // namespace
}  // namespace pw
