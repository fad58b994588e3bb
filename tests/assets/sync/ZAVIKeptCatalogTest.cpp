// The synced library's catalog kept between reads: whatever happens to the file, a read through
// a service that kept an earlier catalog gives what a service reading it for the first time
// gives, and a file that did not change is not read again.
#include <gtest/gtest.h>
#include <fcntl.h>
#include <sys/stat.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

#include "assets/DefaultZAVISync.h"
#include "assets/ZAVIRecords.h"
#include "support/TempDir.h"
#include "support/WaitingMainQueue.h"

namespace fs = std::filesystem;

namespace pellowynd {
namespace {

// Entries whose ids share one length, so that catalogs of as many entries have one size.
ZAVINormalizedCatalog catalogOf(const std::vector<std::string>& ids) {
  ZAVINormalizedCatalog catalog;
  for (const auto& id : ids)
    catalog.assets.push_back({id, std::string("visuals/").append(id).append(".gif"),
                              std::string("audible/").append(id).append(".wav"), {"happy", "Celebration"}, {"hero"},
                              "someone"});
  return catalog;
}

timespec modified(const fs::path& file) {
  struct stat info {};
  EXPECT_EQ(::stat(file.c_str(), &info), 0);
  return info.st_mtim;
}

void setModified(const fs::path& file, timespec when) {
  const timespec times[2] = {when, when};
  ASSERT_EQ(::utimensat(AT_FDCWD, file.c_str(), times, 0), 0);
}

// Writes into the file that is there (its inode stays), truncating it first.
void overwrite(const fs::path& file, const std::string& text) {
  std::ofstream(file, std::ios::binary | std::ios::trunc) << text;
}

// Public, so that the table's changes can reach the library.
class ZAVIKeptCatalog : public ::testing::Test {
 public:
  ZAVIKeptCatalog() { configuration.root = root; }

  fs::path catalogFile(const std::string& version = "version-A") const {
    return root / "versions" / version / "catalog.json";
  }
  // Writes the version's catalog and makes it the current one, as a sync publishes.
  void publish(const std::string& version, const std::string& text) {
    dir.write(std::string("ZAVI/versions/").append(version).append("/catalog.json"), text);
    fs::remove(root / "next");
    fs::create_directory_symlink(fs::path("versions") / version, root / "next");
    fs::rename(root / "next", root / "current");
  }
  static std::vector<std::string> ids(const Result<std::vector<TovrelAsset>, ZAVISyncFailure>& assets) {
    std::vector<std::string> result;
    if (assets.ok())
      for (const auto& asset : assets.value()) result.push_back(asset.id);
    return result;
  }
  // What a service that never read this library gives.
  Result<std::vector<TovrelAsset>, ZAVISyncFailure> freshRead() const {
    return ZAVIAssetSyncService(configuration).cachedAssets();
  }

  testing::TempDir dir;
  fs::path root = dir / "ZAVI";
  ZAVISyncConfiguration configuration;
};

TEST_F(ZAVIKeptCatalog, AKeptCatalogReadsAsAFreshReadWhateverHappensToTheFile) {
  struct Case {
    const char* what;
    std::function<void(ZAVIKeptCatalog&)> change;
  };
  const std::vector<Case> cases = {
      {"changed in place: the same size, a new time",
       [](ZAVIKeptCatalog& t) {
         const auto before = modified(t.catalogFile());
         overwrite(t.catalogFile(), catalogOf({"a2", "b2"}).encode());
         setModified(t.catalogFile(), {before.tv_sec + 1, before.tv_nsec});
       }},
      {"changed in place: the same time, a new size",
       [](ZAVIKeptCatalog& t) {
         const auto before = modified(t.catalogFile());
         overwrite(t.catalogFile(), catalogOf({"a1", "b1", "c1"}).encode());
         setModified(t.catalogFile(), before);
       }},
      {"replaced by a file of the same size and time",
       [](ZAVIKeptCatalog& t) {
         const auto before = modified(t.catalogFile());
         const auto next = t.dir.write("ZAVI/versions/version-A/catalog.next", catalogOf({"a3", "b3"}).encode());
         setModified(next, before);
         fs::rename(next, t.catalogFile());
       }},
      {"removed", [](ZAVIKeptCatalog& t) { fs::remove(t.catalogFile()); }},
      {"grown over the cap",
       [](ZAVIKeptCatalog& t) { fs::resize_file(t.catalogFile(), kZAVIMaximumCatalogSize + 1); }},
      {"another version published with the same catalog",
       [](ZAVIKeptCatalog& t) {
         t.publish("version-B", testing::readFile(t.catalogFile()));
         setModified(t.catalogFile("version-B"), modified(t.catalogFile()));
       }},
      {"the current version gone", [](ZAVIKeptCatalog& t) { fs::remove(t.root / "current"); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    fs::remove_all(root);
    publish("version-A", catalogOf({"a1", "b1"}).encode());
    ZAVIAssetSyncService service(configuration);
    const auto original = service.cachedAssets();
    ASSERT_EQ(ids(original), (std::vector<std::string>{"a1", "b1"}));
    c.change(*this);
    const auto kept = service.cachedAssets();
    const auto fresh = freshRead();
    ASSERT_EQ(kept.ok(), fresh.ok());
    if (fresh.ok()) {
      EXPECT_EQ(kept.value(), fresh.value());
      EXPECT_NE(kept.value(), original.value()) << "the change shows";
    } else {
      EXPECT_EQ(kept.error().description(), fresh.error().description());
      EXPECT_EQ(kept.error().fileError, fresh.error().fileError);
    }
  }
}

TEST_F(ZAVIKeptCatalog, AnOverTheCapCatalogIsRefusedUnread) {
  publish("version-A", catalogOf({"a1"}).encode());
  // Far over the cap and sparse: a read of it would take gigabytes.
  fs::resize_file(catalogFile(), std::uintmax_t{8} << 30);
  const auto read = ZAVIAssetSyncService(configuration).cachedAssets();
  ASSERT_FALSE(read.ok());
  EXPECT_EQ(read.error().fileError, std::errc::file_too_large);
}

TEST_F(ZAVIKeptCatalog, AFileThatDidNotChangeIsNotReadAgain) {
  publish("version-A", catalogOf({"a1", "b1"}).encode());
  ZAVIAssetSyncService service(configuration);
  const auto first = service.cachedAssets(std::string(), [](const TovrelAsset&) { return true; });
  ASSERT_TRUE(first.ok());
  EXPECT_FALSE(first.value().unchanged);
  EXPECT_EQ(first.value().total, 2u);

  // Bytes changed behind the file's back (its inode, size and time as they were) are not seen:
  // the entries kept from the first read serve.
  const auto before = modified(catalogFile());
  overwrite(catalogFile(), catalogOf({"x1", "y1"}).encode());
  setModified(catalogFile(), before);
  EXPECT_EQ(ids(service.cachedAssets()), (std::vector<std::string>{"a1", "b1"}));
  EXPECT_EQ(ids(freshRead()), (std::vector<std::string>{"x1", "y1"}));

  // A reader that names the version it holds learns only that it still holds it.
  const auto again = service.cachedAssets(first.value().version, [](const TovrelAsset&) { return true; });
  ASSERT_TRUE(again.ok());
  EXPECT_TRUE(again.value().unchanged);
  EXPECT_TRUE(again.value().assets().empty());
  EXPECT_EQ(again.value().version, first.value().version);

  setModified(catalogFile(), {before.tv_sec, before.tv_nsec + 1});
  const auto changed = service.cachedAssets(first.value().version, [](const TovrelAsset&) { return true; });
  ASSERT_TRUE(changed.ok());
  EXPECT_FALSE(changed.value().unchanged);
  EXPECT_NE(changed.value().version, first.value().version);
  EXPECT_EQ(changed.value().assets().size(), 2u);
  EXPECT_EQ(changed.value().assets()[0].id, "x1");
}

TEST_F(ZAVIKeptCatalog, TheFilterKeepsAssetsAndTheTotalCountsAll) {
  auto catalog = catalogOf({"a1", "b1", "c1"});
  catalog.assets[1].characters = {"villain"};
  publish("version-A", catalog.encode());
  const auto read = ZAVIAssetSyncService(configuration).cachedAssets(
      std::string(), [](const TovrelAsset& asset) { return asset.characters.contains("hero"); });
  ASSERT_TRUE(read.ok());
  EXPECT_EQ(read.value().total, 3u);
  ASSERT_EQ(read.value().assets().size(), 2u);
  EXPECT_EQ(read.value().assets()[0].id, "a1");
  EXPECT_EQ(read.value().assets()[1].id, "c1");
  EXPECT_EQ(read.value().assets()[1].fileURL, root / "versions/version-A/visuals/c1.gif");
  EXPECT_EQ(read.value().assets()[1].audioURL, root / "versions/version-A/audible/c1.wav");
  EXPECT_EQ(read.value().assets()[1].categories, (std::set<std::string>{"happy", "Celebration"}));
  EXPECT_EQ(read.value().assets()[1].attribution, "someone");
}

// The adapter reads on a thread of its own and hands the result to the main queue; a read its
// caller cancelled before it ran never completes.
TEST_F(ZAVIKeptCatalog, TheAdapterReadsOffTheCallingThreadAndCompletesOnTheMainQueue) {
  publish("version-A", catalogOf({"a1", "b1"}).encode());
  testing::WaitingMainQueue queue;
  DefaultZAVISync adapter(&queue, configuration);
  ZAVISyncing& sync = adapter;
  std::vector<Result<ZAVICachedAssets, ZAVISyncFailure>> reads;
  const auto record = [&reads](Result<ZAVICachedAssets, ZAVISyncFailure> read) { reads.push_back(std::move(read)); };

  std::stop_source cancelled;
  cancelled.request_stop();
  sync.loadCachedAssets(std::string(), [](const TovrelAsset&) { return true; }, cancelled.get_token(), record);
  const auto caller = std::this_thread::get_id();
  std::atomic<bool> filteredElsewhere = true;
  sync.loadCachedAssets(
      std::string(),
      [&](const TovrelAsset&) {
        if (std::this_thread::get_id() == caller) filteredElsewhere = false;
        return true;
      },
      {}, record);
  EXPECT_TRUE(reads.empty());
  ASSERT_EQ(queue.runJobs(1), 1);
  EXPECT_EQ(queue.runJobs(1, std::chrono::milliseconds(200)), 0);
  ASSERT_EQ(reads.size(), 1u);
  ASSERT_TRUE(reads[0].ok());
  EXPECT_EQ(reads[0].value().assets().size(), 2u);
  EXPECT_TRUE(filteredElsewhere);
}

}  // namespace
}  // namespace pellowynd
