/*
 * Runs the asset sync service against a local TLS server and judges it by its result, the library
 * on disk and the requests the server saw. Many tests publish the base assets, take a snapshot,
 * change one answer or hook, sync again and require the expected error with an unchanged library.
 * The tests on concurrent callers hold a server answer or an image validation, watch `inFlight`
 * and its waiter count until the callers are where they should be, and only then let go. Hooks and
 * clocks capture test locals by reference, so those must outlive the operation that calls them.
 */
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstdlib>
#include <functional>
#include <future>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>

#include "GifWriter.h"
#include "SyntheticGif.h"
#include "ZAVISyncHarness.h"
#include "assets/Digest.h"
#include "assets/ZAVILibraryLock.h"
#include "assets/ZAVILibraryVersions.h"
#include "assets/ZAVIRecords.h"
#include "core/catalog/AssetMetadata.h"

namespace fs = std::filesystem;

namespace pellowynd {
namespace {

using testing::LibrarySnapshot;
using testing::makeGif;
using testing::makeWav;
using testing::okResponse;
using testing::RemoteAsset;
using testing::snapshotLibrary;
using testing::TlsTestResponse;
using testing::waitFor;

// The ids need normalizing on purpose: "Wave-1" is published as "wave-1" and " Nod " as "nod". The
// second asset has neither categories nor a sound, which covers the optional parts.
std::vector<RemoteAsset> baseAssets() {
  return {RemoteAsset{"Wave-1", "hello/Wave.GIF", {"1", "7"}, makeGif(4, 3, 2), "wave.wav"},
          RemoteAsset{" Nod ", "nod.gif", {}, makeGif(2, 2, 1), std::nullopt}};
}

// A missing `versions` folder counts as nothing left: the iterator then starts at its end and the
// loop never runs.
bool noStagingLeft(const fs::path& root) {
  std::error_code error;
  for (fs::directory_iterator it(root / "versions", error), end; !error && it != end; it.increment(error)) {
    if (it->path().filename().string().rfind(".staging-", 0) == 0) return false;
  }
  return true;
}

class ZAVISyncNet : public ::testing::Test, public testing::ZAVISyncHarness {
 protected:
  // A service that has published the base assets; `published` is the library it left.
  std::unique_ptr<ZAVIAssetSyncService> publishBase(LibrarySnapshot& published) {
    serve(baseAssets());
    auto service = makeService();
    // Not an ASSERT, because those return without a value and do not compile in a function that
    // returns one.
    EXPECT_TRUE(service->sync(true).ok());
    published = snapshotLibrary(root);
    return service;
  }
  // Serves the base assets with another image for the first one.
  void serveWithFirstImage(std::string gif) {
    auto assets = baseAssets();
    // The id and path stay the same; only the bytes behind the path change.
    assets[0].gif = std::move(gif);
    serve(assets);
  }
};

// Follows one sync from the lists to the files. The character list is deliberately no JSON: the
// sync must still succeed and keep those bytes as they came.
TEST_F(ZAVISyncNet, PublishesACompleteVersion) {
  serve(baseAssets(), R"([{"id":7,"name":"Seven"},{"id":"1","alt":"One"}])", "not json");
  const auto service = makeService();
  const auto result = service->sync(false);
  ASSERT_TRUE(result.ok()) << result.error().description() << " " << result.error().detail;
  EXPECT_EQ(result.value(), (ZAVISyncResult{2, false}));

  const auto folder = currentVersionDirectory(root);
  ASSERT_TRUE(folder.ok());
  // Drops the eight characters of "version-"; the rest of the folder name is the key that the link
  // must repeat.
  const std::string key = folder.value().filename().string().substr(8);
  EXPECT_EQ(fs::read_symlink(root / "current"), "versions/version-" + key);

  // File names come from the digest of the normalized id, so "wave-1" is hashed and not the
  // "Wave-1" that the server sent.
  const std::string waveDigest = sha256Hex(std::string_view("wave-1"));
  const std::string waveImage = "visuals/hello/" + waveDigest + ".gif";
  // The local sound name is the digest, the whole remote name and another ".wav", hence the
  // doubled ending.
  const std::string waveSound = "audible/" + waveDigest + "wave.wav.wav";
  const auto catalog = ZAVINormalizedCatalog::decode(testing::readFile(folder.value() / "catalog.json"));
  ASSERT_TRUE(catalog.ok());
  ASSERT_EQ(catalog.value().assets.size(), 2u);
  // Category ids have become names: "1" takes its text from `alt` and "7" from `name`, even though
  // the list gives 7 as a number.
  EXPECT_EQ(catalog.value().assets[0],
            (ZAVINormalizedAsset{"wave-1", waveImage, waveSound, {"One", "Seven"}, {}, std::nullopt}));
  EXPECT_EQ(catalog.value().assets[1].id, "nod");
  EXPECT_EQ(catalog.value().assets[1].relativePath, "visuals/" + sha256Hex(std::string_view("nod")) + ".gif");
  EXPECT_FALSE(catalog.value().assets[1].audioRelativePath);

  EXPECT_EQ(testing::readFile(folder.value() / waveImage), baseAssets()[0].gif);
  EXPECT_EQ(testing::readFile(folder.value() / waveSound), makeWav());
  const auto sidecar =
      AssetMetadata::decode(testing::readFile(folder.value() / ("visuals/hello/" + waveDigest + ".json")));
  ASSERT_TRUE(sidecar.ok());
  EXPECT_EQ(sidecar.value().id, "wave-1");
  EXPECT_EQ(sidecar.value().categories, (std::set<std::string>{"One", "Seven"}));
  EXPECT_EQ(sidecar.value().characters, std::set<std::string>{});
  EXPECT_EQ(sidecar.value().source, AssetSource::zavi);
  EXPECT_EQ(sidecar.value().suggestive, false);
  EXPECT_EQ(sidecar.value().audioRelativePath, waveSound);

  // The visuals list is kept byte for byte, and the fingerprint below is the digest of those same
  // bytes.
  EXPECT_EQ(testing::readFile(folder.value() / "manifest.json"), visualsJSON(baseAssets()));
  EXPECT_EQ(testing::readFile(folder.value() / "characters.json"), "not json");
  const auto state = ZAVISyncState::decode(testing::readFile(folder.value() / "sync-state.json"));
  ASSERT_TRUE(state.ok());
  EXPECT_EQ(state.value().manifestFingerprint, sha256Hex(std::string_view(visualsJSON(baseAssets()))));
  EXPECT_EQ(service->lastSuccessfulSync(), dateFromReferenceSeconds(800'000'000));

  const auto assets = service->cachedAssets();
  ASSERT_TRUE(assets.ok());
  ASSERT_EQ(assets.value().size(), 2u);
  // The catalog stores paths relative to the version folder; the service hands them out joined to
  // that folder.
  EXPECT_EQ(assets.value()[0].fileURL, folder.value() / waveImage);
  EXPECT_EQ(assets.value()[0].audioURL, folder.value() / waveSound);
  EXPECT_EQ(assets.value()[0].source, AssetSource::zavi);
  EXPECT_FALSE(assets.value()[1].audioURL);
  EXPECT_TRUE(noStagingLeft(root));
  EXPECT_FALSE(service->inFlight());
}

// Three forced syncs publish three versions from the same answers. The third must remove the
// first, leaving the targets of runs 1 and 2.
TEST_F(ZAVISyncNet, RetentionKeepsTheNewAndThePreviousVersion) {
  serve(baseAssets());
  const auto service = makeService();
  std::vector<std::string> targets;
  for (int run = 0; run < 3; ++run) {
    ASSERT_TRUE(service->sync(true).ok()) << run;
    targets.push_back(fs::read_symlink(root / "current").string());
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const auto entries = snapshotLibrary(root).versionEntries;
  ASSERT_EQ(entries.size(), 2u);
  EXPECT_TRUE(std::count(entries.begin(), entries.end(), fs::path(targets[2]).filename().string()));
  EXPECT_TRUE(std::count(entries.begin(), entries.end(), fs::path(targets[1]).filename().string()));
  EXPECT_TRUE(logger->warnings().empty());
}

// An empty list is a valid answer, not a failure: it publishes a version with no assets, and
// reading the cache then succeeds with nothing in it.
TEST_F(ZAVISyncNet, EmptyVisualsListPublishesAnEmptyCatalog) {
  serve({});
  const auto service = makeService();
  const auto result = service->sync(false);
  ASSERT_TRUE(result.ok());
  EXPECT_EQ(result.value(), (ZAVISyncResult{0, false}));
  ASSERT_TRUE(service->cachedAssets().ok());
  EXPECT_TRUE(service->cachedAssets().value().empty());
}

// Separates two kinds of trouble. If the list still names a usable sound but its download is bad,
// the copy from the current version is carried over; if the list or its entry is unusable, the
// asset is published without a sound.
TEST_F(ZAVISyncNet, BrokenOrMissingSoundsFallBackToTheEarlierSound) {
  auto assets = baseAssets();
  serve(assets);
  const auto service = makeService();
  ASSERT_TRUE(service->sync(true).ok());
  const std::string sound = "audible/" + sha256Hex(std::string_view("wave-1")) + "wave.wav.wav";

  struct Case {
    std::string name;
    std::function<void()> breakIt;
    bool keepsSound;
  };
  const std::vector<Case> cases = {
      {"short file", [&] { server.setResponse("/audible/wave.wav", okResponse("RIFF", "audio/wav")); }, true},
      {"RIFF without WAVE",
       [&] { server.setResponse("/audible/wave.wav", okResponse("RIFF0000WAVX....", "audio/wav")); }, true},
      {"wrong type", [&] { server.setResponse("/audible/wave.wav", okResponse(makeWav(), "audio/mpeg")); },
       true},
      {"not found", [&] { server.setResponse("/audible/wave.wav", TlsTestResponse{404}); }, true},
      {"path with a slash", [&] { serveList("audible", R"([{"id":"WAVE-1","path":"../wave.wav"}])"); },
       false},
      {"not a wav name", [&] { serveList("audible", R"([{"id":"wave-1","path":"wave.mp3"}])"); }, false},
      {"id with a blank", [&] { serveList("audible", R"([{"id":" wave-1","path":"wave.wav"}])"); }, false},
      {"list fails", [&] { serveList("audible", "[]", "text/html"); }, false},
      {"undecodable list", [&] { serveList("audible", R"([{"id":"wave-1","path":"wave.wav"},{"id":3}])"); },
       false},
  };
  for (const auto& c : cases) {
    // Every answer is made good again before one is broken, so a case never inherits the damage of
    // the one before.
    serve(assets);
    c.breakIt();
    const auto result = service->sync(true);
    ASSERT_TRUE(result.ok()) << c.name << ": " << result.error().description();
    const auto folder = currentVersionDirectory(root).value();
    const auto catalog = ZAVINormalizedCatalog::decode(testing::readFile(folder / "catalog.json")).value();
    if (c.keepsSound) {
      EXPECT_EQ(catalog.assets[0].audioRelativePath, sound) << c.name;
      EXPECT_EQ(testing::readFile(folder / sound), makeWav()) << c.name;
    } else {
      EXPECT_FALSE(catalog.assets[0].audioRelativePath) << c.name;
      // Not even an empty `audible` folder may be left when no asset has a sound.
      EXPECT_FALSE(fs::exists(folder / "audible")) << c.name;
      // Restore a version with the sound for the next case.
      serve(assets);
      // The carry-over needs a current version that has the sound, and this case has just
      // published one without it.
      ASSERT_TRUE(service->sync(true).ok());
    }
  }
  // A case-differing sound id still matches.
  serve(assets);
  // Letter case is forgiven in a sound's id, but a blank is not, as the "id with a blank" case
  // above shows.
  serveList("audible", R"([{"id":"WAVE-1","path":"wave.wav"}])");
  ASSERT_TRUE(service->sync(true).ok());
  const auto folder = currentVersionDirectory(root).value();
  EXPECT_TRUE(fs::exists(folder / sound));
}

// Every hostile answer fails the sync with its error and leaves the published library as it was.
TEST_F(ZAVISyncNet, HostileServersNeverChangeThePublishedLibrary) {
  // The lists pass through the temporary folder; none may stay there.
  const fs::path temporary = dir / "tmp";
  fs::create_directories(temporary);
  // An empty value stands for "not set", so `Restore` unsets the variable in that case.
  const std::string savedTemporary = std::getenv("TMPDIR") != nullptr ? std::getenv("TMPDIR") : "";
  ::setenv("TMPDIR", temporary.c_str(), 1);
  // A destructor does the restoring because a failing ASSERT returns from the middle of the test,
  // and later tests in the process would otherwise keep this temporary folder.
  struct Restore {
    std::string value;
    ~Restore() {
      if (value.empty()) {
        ::unsetenv("TMPDIR");
      } else {
        ::setenv("TMPDIR", value.c_str(), 1);
      }
    }
  } restore{savedTemporary};

  const auto assets = baseAssets();
  serve(assets);
  const auto service = makeService();
  ASSERT_TRUE(service->sync(true).ok());
  const LibrarySnapshot before = snapshotLibrary(root);
  ASSERT_FALSE(before.files.empty());

  using Check = std::function<bool(const ZAVISyncFailure&)>;
  const auto is = [](ZAVISyncError error) -> Check {
    return [error](const ZAVISyncFailure& f) { return f.is(error); };
  };
  const Check isTransport = [](const ZAVISyncFailure& f) { return f.kind == ZAVISyncFailure::Kind::network; };
  const Check isDecoding = [](const ZAVISyncFailure& f) { return f.kind == ZAVISyncFailure::Kind::decoding; };
  // Half a GIF may be caught by the service's own checks or by the codec; either failure is
  // accepted.
  const Check isBadImage = [](const ZAVISyncFailure& f) {
    return f.is(ZAVISyncError::invalidImage) || f.kind == ZAVISyncFailure::Kind::image;
  };
  const std::string image = "/visuals/hello/Wave.GIF";
  // The response is captured by value because the case runs later, when a temporary passed in here
  // is long gone.
  const auto imageAnswer = [&](TlsTestResponse response) {
    return [&, response] { server.setResponse(image, response); };
  };
  const auto visualsWithPath = [&](const std::string& path) {
    return [&, path] { serveList("visuals", R"([{"id":"x","path":)" + testing::jsonString(path) + "}]"); };
  };
  TlsTestResponse redirect{
      301, {{"Location", "https://assets.zavi.test/visuals/nod.gif"}, {"Content-Type", "image/gif"}}};
  // Every status keeps the `Location` header. The table expects 404 and 500 to end in the same
  // error as the true redirects.
  const auto withStatus = [&](int status) {
    TlsTestResponse response = redirect;
    response.status = status;
    return response;
  };
  TlsTestResponse noType = okResponse(makeGif(), "image/gif");
  noType.headers.clear();
  TlsTestResponse announcedTooLarge = okResponse(makeGif(), "image/gif");
  // One byte more than 25 MiB (25 × 1,048,576 = 26,214,400). The body itself is a tiny GIF, so
  // only the announced length can give it away.
  announcedTooLarge.announcedLength = 26'214'401;
  TlsTestResponse streamedTooLarge = okResponse(std::string(26'214'401, 'G'), "image/gif");
  // Here the body really is that long and no length comes with it, so the cap has to act on the
  // bytes as they arrive. The chunked variant below tests the same without a total.
  streamedTooLarge.framing = TlsTestResponse::Framing::untilClose;
  TlsTestResponse chunkedTooLarge = streamedTooLarge;
  chunkedTooLarge.framing = TlsTestResponse::Framing::chunked;
  chunkedTooLarge.chunkSize = 1 << 20;
  TlsTestResponse truncated = okResponse(makeGif(), "image/gif");
  // Far more than the small GIF holds, so the connection ends before the promised length is
  // reached.
  truncated.announcedLength = 5000;
  TlsTestResponse cutChunked = okResponse(std::string(200'000, 'x'), "image/gif");
  cutChunked.framing = TlsTestResponse::Framing::chunked;
  cutChunked.abruptClose = true;
  cutChunked.chunkSize = 1000;
  std::string hugeFrames = makeGif(1, 1, 501);
  std::string wideFrame = makeGif(4097, 1, 1);
  std::string corruptGif = makeGif(8, 8, 3);
  // Half the file keeps its GIF signature, so the damage shows only to something that reads
  // further.
  corruptGif.resize(corruptGif.size() / 2);

  struct Case {
    std::string name;
    std::function<void()> setUp;
    Check expected;
  };
  // Each row breaks one answer and names the error it must cause. The NUL path passes its length,
  // 8, because a plain C string would end after "a". The duplicate ids "A" and " a\n" differ as
  // text but both normalize to "a", so the manifest is refused as a whole.
  const std::vector<Case> cases = {
      {"301", imageAnswer(withStatus(301)), is(ZAVISyncError::redirectRejected)},
      {"302", imageAnswer(withStatus(302)), is(ZAVISyncError::redirectRejected)},
      {"303", imageAnswer(withStatus(303)), is(ZAVISyncError::redirectRejected)},
      {"307", imageAnswer(withStatus(307)), is(ZAVISyncError::redirectRejected)},
      {"308", imageAnswer(withStatus(308)), is(ZAVISyncError::redirectRejected)},
      {"404", imageAnswer(withStatus(404)), is(ZAVISyncError::redirectRejected)},
      {"500 on the list", [&] { server.setResponse("/public/assets/visuals", withStatus(500)); },
       is(ZAVISyncError::redirectRejected)},
      {"no content type", imageAnswer(noType), is(ZAVISyncError::invalidResponse)},
      {"png type", imageAnswer(okResponse(makeGif(), "image/png")), is(ZAVISyncError::invalidResponse)},
      {"list as html", [&] { serveList("visuals", visualsJSON(assets), "text/html"); },
       is(ZAVISyncError::invalidResponse)},
      {"announced above the cap", imageAnswer(announcedTooLarge), is(ZAVISyncError::payloadTooLarge)},
      {"streamed above the cap", imageAnswer(streamedTooLarge), is(ZAVISyncError::payloadTooLarge)},
      {"chunked above the cap", imageAnswer(chunkedTooLarge), is(ZAVISyncError::payloadTooLarge)},
      {"truncated body", imageAnswer(truncated), isTransport},
      {"server dies mid-chunk", imageAnswer(cutChunked), isTransport},
      {"traversal", visualsWithPath("../x.gif"), is(ZAVISyncError::invalidPath)},
      {"inner traversal", visualsWithPath("a/../../x.gif"), is(ZAVISyncError::invalidPath)},
      {"absolute", visualsWithPath("/etc/x.gif"), is(ZAVISyncError::invalidPath)},
      {"home", visualsWithPath("~/x.gif"), is(ZAVISyncError::invalidPath)},
      {"backslash", visualsWithPath("a\\..\\x.gif"), is(ZAVISyncError::invalidPath)},
      {"NUL", visualsWithPath(std::string("a\0/x.gif", 8)), is(ZAVISyncError::invalidPath)},
      {"escaped traversal", visualsWithPath("%2e%2e/x.gif"), is(ZAVISyncError::invalidPath)},
      {"not a gif name", visualsWithPath("x.png"), is(ZAVISyncError::invalidPath)},
      {"png bytes", imageAnswer(okResponse("\x89PNG\r\n\x1a\nxxxxxxxx", "image/gif")),
       is(ZAVISyncError::invalidImage)},
      {"five bytes", imageAnswer(okResponse("GIF89", "image/gif")), is(ZAVISyncError::invalidImage)},
      {"501 frames", imageAnswer(okResponse(hugeFrames, "image/gif")), is(ZAVISyncError::invalidImage)},
      {"4097 wide", imageAnswer(okResponse(wideFrame, "image/gif")), is(ZAVISyncError::invalidImage)},
      {"corrupt gif", imageAnswer(okResponse(corruptGif, "image/gif")), isBadImage},
      {"bad json", [&] { serveList("visuals", "[{"); }, isDecoding},
      {"not an array", [&] { serveList("visuals", R"({"id":"a","path":"a.gif"})"); }, isDecoding},
      {"number id", [&] { serveList("visuals", R"([{"id":5,"path":"a.gif"}])"); }, isDecoding},
      {"fractional category", [&] { serveList("visuals", R"([{"id":"a","path":"a.gif","cat":[2.5]}])"); },
       isDecoding},
      {"duplicate ids",
       [&] { serveList("visuals", R"([{"id":"A","path":"a.gif"},{"id":" a\n","path":"b.gif"}])"); },
       is(ZAVISyncError::invalidManifest)},
      {"blank id", [&] { serveList("visuals", R"([{"id":"  ","path":"a.gif"}])"); },
       is(ZAVISyncError::invalidManifest)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(assets);
    // Has to follow `serve`, which would overwrite the broken answer.
    c.setUp();
    const auto result = service->sync(true);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(c.expected(result.error())) << result.error().description() << " / " << result.error().detail;
    // The snapshot includes the names in `versions`, so this also proves that the failed sync left
    // no unpublished version folder.
    EXPECT_EQ(snapshotLibrary(root), before);
    EXPECT_TRUE(noStagingLeft(root));
    EXPECT_TRUE(service->cachedAssets().ok());
    EXPECT_TRUE(fs::is_empty(temporary));
    // Lets the server finish with this case's connections before the next case changes its
    // answers.
    EXPECT_TRUE(server.waitUntilIdle());
  }
}

TEST_F(ZAVISyncNet, RedirectTargetIsNeverFetched) {
  serveList("visuals", R"([{"id":"a","path":"a.gif"}])");
  serveList("audible", "[]");
  serveList("categories", "[]");
  serveList("characters", "[]");
  server.setResponse("/visuals/a.gif",
                     TlsTestResponse{302, {{"Location", "https://assets.zavi.test/visuals/b.gif"}}});
  // The target would answer with a valid GIF, so a client that followed the redirect would
  // succeed; the request count of zero below proves that it did not.
  server.setResponse("/visuals/b.gif", okResponse(makeGif(), "image/gif"));
  const auto result = makeService()->sync(true);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is(ZAVISyncError::redirectRejected));
  EXPECT_EQ(requestsFor("/visuals/a.gif"), 1u);
  EXPECT_EQ(requestsFor("/visuals/b.gif"), 0u);
  EXPECT_TRUE(noStagingLeft(root));
  // `symlink_status` looks at the link itself; a plain `exists` would miss a `current` that points
  // nowhere.
  EXPECT_FALSE(fs::exists(fs::symlink_status(root / "current")));
}

// Two versions are allowed to stay, so only the third sync has something to remove. The hook
// therefore runs once, one warning is logged, and all three folders remain.
TEST_F(ZAVISyncNet, PruneRefusalIsLoggedAndTheSyncSucceeds) {
  serve(baseAssets());
  auto configuration = this->configuration();
  std::atomic<int> calls{0};
  configuration.pruneHook = [&](const fs::path&) -> std::optional<ZAVISyncFailure> {
    ++calls;
    return ZAVISyncFailure::of(ZAVISyncError::cleanupFailed);
  };
  ZAVIAssetSyncService service(configuration);
  for (int run = 0; run < 3; ++run) ASSERT_TRUE(service.sync(true).ok());
  EXPECT_EQ(calls.load(), 1);
  EXPECT_EQ(logger->warnings(), std::vector<std::string>{"ZAVI version retention cleanup failed"});
  EXPECT_EQ(snapshotLibrary(root).versionEntries.size(), 3u);
}

TEST_F(ZAVISyncNet, FreshCacheWindowIsInclusive) {
  serve(baseAssets());
  const auto service = makeService();
  ASSERT_TRUE(service->sync(false).ok());
  const std::size_t lists = requestsFor("/public/assets/visuals");
  const auto last = service->lastSuccessfulSync();
  ASSERT_TRUE(last);

  // Exactly 86,400 seconds after the success still counts as fresh.
  nowSeconds = 800'000'000 + 86'400;
  EXPECT_TRUE(service->hasFreshCache());
  const auto cached = service->sync(false);
  ASSERT_TRUE(cached.ok());
  // Nothing was downloaded and the answer came from the cache; the unchanged request count
  // confirms it.
  EXPECT_EQ(cached.value(), (ZAVISyncResult{0, true}));
  EXPECT_EQ(requestsFor("/public/assets/visuals"), lists);

  // A forced sync never takes the shortcut.
  ASSERT_EQ(service->sync(true).value(), (ZAVISyncResult{2, false}));
  EXPECT_EQ(requestsFor("/public/assets/visuals"), lists + 1);

  // The forced sync moved the last success to 800,086,400, so this is 86,401 seconds after it, one
  // too many.
  nowSeconds = 800'000'000 + 86'400 + 86'401;
  EXPECT_FALSE(service->hasFreshCache());
  ASSERT_EQ(service->sync(false).value(), (ZAVISyncResult{2, false}));
  EXPECT_EQ(requestsFor("/public/assets/visuals"), lists + 2);

  // A last success in the future is not fresh either.
  nowSeconds = 800'000'000;
  EXPECT_FALSE(service->hasFreshCache());
}

TEST_F(ZAVISyncNet, FreshnessBoundaryToTheSecondFraction) {
  serve(baseAssets());
  auto configuration = this->configuration();
  // The harness clock holds whole seconds, so this test brings its own. A double of this size
  // still resolves well below a microsecond, so the extra 0.001 is not rounded away.
  std::atomic<double> now{800'000'000.0};
  configuration.now = [&] { return dateFromReferenceSeconds(now.load()); };
  ZAVIAssetSyncService service(configuration);
  ASSERT_TRUE(service.sync(false).ok());
  now = 800'000'000.0 + 86'400.0;
  EXPECT_TRUE(service.hasFreshCache());
  now = 800'000'000.0 + 86'400.001;
  EXPECT_FALSE(service.hasFreshCache());
}

// Sends one byte of the body and then waits for `server.release()`, which leaves the client in the
// middle of a transfer for as long as a test needs.
TlsTestResponse held(std::string body, std::string type) {
  TlsTestResponse response = okResponse(std::move(body), std::move(type));
  response.holdAfterBodyBytes = 1;
  return response;
}

// Holds the first image validation after each `arm()` until `open()`. Declare it before the service
// and its `OpenOnExit` after, so that a test that stops early still lets the held operation end
// before the service waits for it.
class ValidationGate {
 public:
  struct OpenOnExit {
    ValidationGate& gate;
    ~OpenOnExit() { gate.open(); }
  };

  // The hook keeps a pointer to the gate, which must therefore outlive every service that uses it.
  ZAVIValidationHook hook() {
    return [this](ZAVIValidationStep) {
      // The exchange lets exactly one validation claim each `arm()`; all others pass straight
      // through, even while that one is held.
      if (!armed_.exchange(false)) return;
      // Counted before the wait, so that a test polling `held()` learns that the operation has
      // arrived.
      ++held_;
      std::unique_lock lock(mutex_);
      opened_.wait(lock, [&] { return open_; });
    };
  }
  void arm() {
    std::lock_guard lock(mutex_);
    // The gate closes before it is armed. In the other order a validation could claim the arm,
    // find the gate still open from last time and not stop.
    open_ = false;
    armed_ = true;
  }
  int held() const { return held_.load(); }
  void open() {
    {
      std::lock_guard lock(mutex_);
      // Stays open until the next `arm()`, so a validation that reaches the wait late passes too.
      open_ = true;
    }
    opened_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable opened_;
  bool open_ = false;
  std::atomic<bool> armed_{false};
  std::atomic<int> held_{0};
};

// Starts an operation that the gate holds in image validation and lets its only caller leave:
// the operation is abandoned and still running.
void abandonHeldOperation(ZAVIAssetSyncService& service, ValidationGate& gate) {
  // Taken before arming, so the helper can be used repeatedly on one gate: it waits for one more
  // than this, not for a fixed number.
  const int heldBefore = gate.held();
  gate.arm();
  std::stop_source leaving;
  auto first = std::async(std::launch::async, [&] { return service.sync(true, leaving.get_token()); });
  ASSERT_TRUE(waitFor([&] { return gate.held() == heldBefore + 1; }));
  leaving.request_stop();
  // The caller gets its cancellation at once, although the operation is still stuck in the gate.
  ASSERT_TRUE(first.get().error().isCancellation());
  ASSERT_TRUE(service.inFlight());
  // No waiter but still in flight: this is the state that the callers of this helper need.
  ASSERT_EQ(service.inFlight()->waiterCount, 0);
}

TEST_F(ZAVISyncNet, ConcurrentCallersShareOneOperation) {
  serve(baseAssets());
  server.setResponse("/public/assets/visuals", held(visualsJSON(baseAssets()), "application/json"));
  const auto service = makeService();
  auto first = std::async(std::launch::async, [&] { return service->sync(false); });
  // The first operation has to be under way before the second call, or it would be open which of
  // them started it.
  ASSERT_TRUE(server.waitForRequests(1));
  auto second = std::async(std::launch::async, [&] { return service->sync(true); });  // forced: still joins
  // Releasing before both are counted could let the operation finish first, and the second call
  // would then start one of its own.
  ASSERT_TRUE(waitFor([&] { return service->inFlight() && service->inFlight()->waiterCount == 2; }));
  server.release();
  const auto a = first.get();
  const auto b = second.get();
  ASSERT_TRUE(a.ok());
  ASSERT_TRUE(b.ok());
  EXPECT_EQ(a.value(), b.value());
  EXPECT_EQ(a.value(), (ZAVISyncResult{2, false}));
  // One request for the list shows that the forced call joined the running operation.
  EXPECT_EQ(requestsFor("/public/assets/visuals"), 1u);
  EXPECT_FALSE(service->inFlight());
}

// Leaving is a matter for the one caller: it gets a cancellation while the operation goes on for
// the other and delivers both assets.
TEST_F(ZAVISyncNet, ACancelledCallerLeavesWhileOthersWait) {
  serve(baseAssets());
  server.setResponse("/public/assets/visuals", held(visualsJSON(baseAssets()), "application/json"));
  const auto service = makeService();
  std::stop_source leaving;
  auto staying = std::async(std::launch::async, [&] { return service->sync(false); });
  ASSERT_TRUE(server.waitForRequests(1));
  auto leaver = std::async(std::launch::async, [&] { return service->sync(false, leaving.get_token()); });
  ASSERT_TRUE(waitFor([&] { return service->inFlight() && service->inFlight()->waiterCount == 2; }));
  leaving.request_stop();
  const auto left = leaver.get();
  ASSERT_FALSE(left.ok());
  EXPECT_TRUE(left.error().isCancellation());
  // The list is still held, so the operation is sure to be there and to have exactly the staying
  // caller.
  EXPECT_EQ(service->inFlight()->waiterCount, 1);
  server.release();
  const auto stayed = staying.get();
  ASSERT_TRUE(stayed.ok());
  EXPECT_EQ(stayed.value().downloadedAssetCount, 2);
}

TEST_F(ZAVISyncNet, TheOnlyCallerLeavingStopsTheOperation) {
  serve(baseAssets());
  const auto service = makeService();
  ASSERT_TRUE(service->sync(true).ok());
  const LibrarySnapshot before = snapshotLibrary(root);

  server.setResponse("/public/assets/visuals", held(visualsJSON(baseAssets()), "application/json"));
  std::stop_source leaving;
  auto only = std::async(std::launch::async, [&] { return service->sync(true, leaving.get_token()); });
  // The first request came from the publishing sync; the second belongs to the operation that is
  // now held.
  ASSERT_TRUE(waitFor([&] { return requestsFor("/public/assets/visuals") == 2; }));
  leaving.request_stop();
  const auto result = only.get();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().isCancellation());
  // The operation stops by itself although the server never releases the held answer.
  ASSERT_TRUE(waitFor([&] { return !service->inFlight(); }));
  EXPECT_EQ(snapshotLibrary(root), before);
  EXPECT_TRUE(noStagingLeft(root));
  // This one request is from the first publish: the stopped operation never got as far as the
  // images.
  EXPECT_EQ(requestsFor("/visuals/hello/Wave.GIF"), 1u);

  // A caller whose own job is already cancelled is refused, and the operation it started stops.
  std::stop_source cancelled;
  cancelled.request_stop();
  const auto refused = service->sync(true, cancelled.get_token());
  ASSERT_FALSE(refused.ok());
  EXPECT_TRUE(refused.error().isCancellation());
  ASSERT_TRUE(waitFor([&] { return !service->inFlight(); }));
  EXPECT_EQ(snapshotLibrary(root), before);

  // ...but the fresh-cache shortcut still answers it.
  EXPECT_EQ(service->sync(false, cancelled.get_token()).value(), (ZAVISyncResult{0, true}));

  // Ends the answers still held and then replaces them, so the last sync shows that the service
  // works normally after two stopped operations.
  server.release();
  serve(baseAssets());
  ASSERT_TRUE(service->sync(true).ok());
  // A forced sync publishes a new version even though every answer is the same as before.
  EXPECT_NE(snapshotLibrary(root).currentTarget, before.currentTarget);
}

TEST_F(ZAVISyncNet, ACallerAfterTheLastOneLeftWaitsForTheAbandonedOperation) {
  serve(baseAssets());
  auto configuration = this->configuration();
  ValidationGate gate;
  configuration.validationHook = gate.hook();
  ZAVIAssetSyncService service(configuration);
  const ValidationGate::OpenOnExit openOnExit{gate};
  std::stop_source cancelled;
  cancelled.request_stop();
  struct Case {
    std::string name;
    std::stop_token token;
    ZAVISyncResult expected;
    std::size_t visualsRequests;
  };
  // Without a cache the caller starts anew once the abandoned operation has ended. With the cache
  // that this start made fresh, a caller that is already cancelled is not let off the wait either,
  // and then gets the fresh-cache answer.
  const std::vector<Case> cases = {{"no cache", {}, {2, false}, 2},
                                   {"fresh cache, cancelled caller", cancelled.get_token(), {0, true}, 3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // A failed ASSERT in the helper returns only from the helper; this wrapper ends the test as
    // well.
    ASSERT_NO_FATAL_FAILURE(abandonHeldOperation(service, gate));
    auto late = std::async(std::launch::async, [&] { return service.sync(false, c.token); });
    // While the gate is closed the late caller must still be waiting after 200 ms; an early answer
    // would mean that it had overtaken the abandoned operation.
    EXPECT_EQ(late.wait_for(std::chrono::milliseconds(200)), std::future_status::timeout)
        << "the abandoned operation must end before anything else happens";
    gate.open();
    const auto result = late.get();
    ASSERT_TRUE(result.ok()) << result.error().description();
    EXPECT_EQ(result.value(), c.expected);
    EXPECT_EQ(requestsFor("/public/assets/visuals"), c.visualsRequests);
    EXPECT_FALSE(service.inFlight());
    EXPECT_TRUE(noStagingLeft(root));
    // Only the late caller of the first case publishes; neither abandoned operation leaves a
    // version behind.
    EXPECT_EQ(snapshotLibrary(root).versionEntries.size(), 1u);
  }
}

TEST_F(ZAVISyncNet, ASoundWithTheLongestLocalNameKeepsItsSound) {
  // The local name is the id's 64-digit digest, the remote name and ".wav": 255 bytes, the most a
  // file name may have.
  const std::string remoteName = std::string(183, 's') + ".wav";
  serve({RemoteAsset{"long", "long.gif", {}, makeGif(), remoteName}});
  const auto service = makeService();
  const auto result = service->sync(true);
  ASSERT_TRUE(result.ok()) << result.error().description();
  const auto folder = currentVersionDirectory(root).value();
  const std::string sound = "audible/" + sha256Hex(std::string_view("long")) + remoteName + ".wav";
  // The digest has 64 bytes, the remote name 187 (183 + 4) and the added ending 4, together 255.
  ASSERT_EQ(fs::path(sound).filename().string().size(), 255u);
  const auto catalog = ZAVINormalizedCatalog::decode(testing::readFile(folder / "catalog.json")).value();
  ASSERT_EQ(catalog.assets.size(), 1u);
  EXPECT_EQ(catalog.assets[0].audioRelativePath, sound);
  EXPECT_EQ(testing::readFile(folder / sound), makeWav());
}

TEST_F(ZAVISyncNet, PreparingTheRootFailsForTheCaller) {
  serve(baseAssets());
  fs::create_directories(root);
  testing::TempDir elsewhere;
  // `versions` is a link to a folder outside the root. The sync must refuse it before it sends any
  // request, or it would write through the link.
  fs::create_directory_symlink(elsewhere.path(), root / "versions");
  const auto service = makeService();
  const auto result = service->sync(true);
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().is(ZAVISyncError::invalidSnapshot));
  EXPECT_FALSE(service->inFlight());
  EXPECT_EQ(server.requests().size(), 0u);
}

// A sound cut half-way keeps its RIFF/WAVE start, so only the transport can tell. Over HTTP/2 a
// reset stream would pass for the whole file; the client speaks HTTP/1.1, where the cut shows.
TEST_F(ZAVISyncNet, ASoundCutHalfWayIsNeverPublished) {
  // The server offers HTTP/2 so that the protocol check at the end means something: the client has
  // to choose HTTP/1.1 although it could have the other.
  server.offerHttp2();
  auto assets = baseAssets();
  assets[0].wav = makeWav(4000);
  serve(assets);
  const auto service = makeService();
  ASSERT_TRUE(service->sync(true).ok());

  serve(assets);
  const std::string& whole = assets[0].wav;
  // The file has 8,044 bytes and 4,022 are sent. No length is announced, so the abrupt close is
  // the only sign that the rest is missing.
  server.setResponse("/audible/wave.wav", TlsTestResponse{.headers = {{"Content-Type", "audio/wav"}},
                                                          .body = whole.substr(0, whole.size() / 2),
                                                          .framing = TlsTestResponse::Framing::untilClose,
                                                          .abruptClose = true,
                                                          .resetStream = true});
  const auto result = service->sync(true);
  // A lost sound does not fail the sync; the whole copy from the version published above takes its
  // place.
  ASSERT_TRUE(result.ok()) << result.error().description();
  const auto assetsNow = service->cachedAssets();
  ASSERT_TRUE(assetsNow.ok());
  ASSERT_TRUE(assetsNow.value()[0].audioURL);
  const std::string published = testing::readFile(*assetsNow.value()[0].audioURL);
  EXPECT_EQ(published.size(), whole.size()) << "the earlier whole sound, not the cut one";
  // Compared inside a boolean, so a failure does not print thousands of binary bytes.
  EXPECT_TRUE(published == whole);
  for (const auto& request : server.requests()) EXPECT_EQ(request.protocol, "http/1.1") << request.target;
}

// The frame limits see each frame's own rectangle: frames far larger than the logical screen are
// refused before a single frame is decoded, and the library stays as it was.
TEST_F(ZAVISyncNet, FramesLargerThanTheScreenAreRefusedBeforeAnyDecode) {
  LibrarySnapshot before;
  const auto service = publishBase(before);
  // The publishing sync has already decoded frames, so the test looks at the difference and not at
  // the total.
  const int decodedBefore = images->framesDecoded();

  tools::GifDocument wide;
  wide.width = 16;
  wide.height = 16;
  wide.palette = {{0, 0, 0}, {255, 255, 255}};
  tools::GifFrame frame;
  // The frame is 4097 pixels wide on a screen of 16, so a check of the screen size alone would let
  // it through.
  frame.width = 4097;
  frame.height = 1;
  frame.indices.assign(4097, 1);
  wide.frames = {frame};
  const auto wideBytes = tools::encodeGif(wide);
  struct Case {
    std::string name;
    std::string gif;
  };
  // The files are small compared with what they claim: six frames of 4096 × 4096 come to
  // 100,663,296 pixels, while the screen has 256.
  const std::vector<Case> cases = {
      {"120 frames of 16384 x 16384 on a 16 x 16 screen", testing::syntheticGif(16, 16, 16384, 16384, 120)},
      {"one frame 4097 wide on a 16 x 16 screen", std::string(wideBytes.begin(), wideBytes.end())},
      {"six 4096 x 4096 frames on a 16 x 16 screen", testing::syntheticGif(16, 16, 4096, 4096, 6)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serveWithFirstImage(c.gif);
    const auto result = service->sync(true);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is(ZAVISyncError::invalidImage)) << result.error().description();
    EXPECT_EQ(images->framesDecoded(), decodedBefore);
    EXPECT_EQ(snapshotLibrary(root), before);
    EXPECT_TRUE(noStagingLeft(root));
    EXPECT_TRUE(service->cachedAssets().ok());
  }
}

// A caller that leaves while a large image decodes stops the operation before the next frame.
TEST_F(ZAVISyncNet, LeavingDuringTheDecodeStopsWithinAFrame) {
  LibrarySnapshot before;
  const auto service = publishBase(before);
  serveWithFirstImage(makeGif(1500, 1500, 8));
  std::stop_source leaving;
  const int decodedBefore = images->framesDecoded();
  // Set after the service was made, yet it works: the image factory is shared, and each source
  // takes the hook when it is opened.
  images->onDecode = [&](std::size_t index) {
    if (index != 1) return;
    // The only caller leaves while the second frame is about to decode; the operation sees the
    // stop once its last waiter has gone.
    leaving.request_stop();
    // Holds the frame until the service has registered the departure. Without the wait the
    // operation might start further frames before it learned of the stop, and the exact count
    // below would vary.
    ASSERT_TRUE(waitFor([&] { return service->inFlight() && service->inFlight()->waiterCount == 0; }));
  };
  const auto result = service->sync(true, leaving.get_token());
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().isCancellation());
  // The hook refers to locals of this test, so the operation has to be over before they go out of
  // scope.
  ASSERT_TRUE(waitFor([&] { return !service->inFlight(); }));
  // Frame 0 was decoded normally, and frame 1 was already past its hook's check when the stop
  // came, so it is finished too; frame 2 must not start.
  EXPECT_EQ(images->framesDecoded() - decodedBefore, 2) << "frames decoded of 8";
  EXPECT_EQ(snapshotLibrary(root), before);
  EXPECT_TRUE(noStagingLeft(root));
}

// Quitting destroys the service in the middle of a decode; the destruction waits for the frame
// being decoded, not for the image.
TEST_F(ZAVISyncNet, DestroyingTheServiceDuringADecodeWaitsForOneFrame) {
  LibrarySnapshot before;
  auto service = publishBase(before);
  // Sixteen 1000² frames: within the decode budget at full size.
  serveWithFirstImage(makeGif(1000, 1000, 16));
  std::mutex mutex;
  std::condition_variable changed;
  bool decoding = false;
  bool destroying = false;
  const int decodedBefore = images->framesDecoded();
  images->onDecode = [&](std::size_t index) {
    if (index != 1) return;
    std::unique_lock lock(mutex);
    decoding = true;
    changed.notify_all();
    // Parks the worker inside frame 1 until the test is about to destroy the service, so that the
    // destruction really falls into a decode.
    changed.wait(lock, [&] { return destroying; });
  };
  // The lambda reads `service` by reference, which is sound because the reset comes only after a
  // frame has reached the hook, and so after the call has begun.
  auto running = std::async(std::launch::async, [&] { return service->sync(true); });
  {
    std::unique_lock lock(mutex);
    changed.wait(lock, [&] { return decoding; });
    destroying = true;
    changed.notify_all();
  }
  // The destructor runs while another thread is still inside `sync`; that call has to come back
  // with a cancellation and not hang.
  service.reset();
  const auto result = running.get();
  ASSERT_FALSE(result.ok());
  EXPECT_TRUE(result.error().isCancellation()) << result.error().description();
  // The worker goes on with the frame it holds while the destructor asks it to stop; one more
  // frame may start before it sees that.
  EXPECT_LE(images->framesDecoded() - decodedBefore, 3) << "frames decoded of 16";
  EXPECT_EQ(snapshotLibrary(root), before);
  EXPECT_TRUE(noStagingLeft(root));
}

// Category and character lists cannot blow the catalog up: a repeated id counts once, and a list
// whose catalog would outgrow its bound fails before any image is fetched.
TEST_F(ZAVISyncNet, CatalogAmplificationIsBounded) {
  const auto service = makeService();
  const std::string longName(2000, 'n');
  const std::string categories = R"([{"id":1,"name":")" + longName + R"("},{"id":"2","name":"Two"}])";
  // Alternates the number 1 with the text "1", which are the same category, and ends with 2. The
  // character "x" is listed twice as well.
  const auto repeated = [](std::size_t times) {
    std::string ids;
    for (std::size_t i = 0; i < times; ++i) ids += i % 2 == 0 ? "1," : "\"1\",";
    return R"([{"id":"a","path":"a.gif","cat":[)" + ids + R"(2],"char":["x","x"]}])";
  };
  std::string manyEntries = "[";
  // Every entry refers to the 2000-letter category once, so repetition within an entry is not the
  // problem here: 20,000 entries would put about 40 million bytes of names into the catalog.
  for (int i = 0; i < 20'000; ++i) {
    if (i > 0) manyEntries += ',';
    manyEntries += std::string(R"({"id":"e)") + std::to_string(i) + R"(","path":"e.gif","cat":[1]})";
  }
  manyEntries += "]";

  struct Case {
    std::string name;
    std::string visuals;
    bool publishes;
  };
  const std::vector<Case> cases = {
      {"one long name 100,000 times", repeated(100'000), true},
      {"one long name 1,000,000 times", repeated(1'000'000), true},
      {"one long name in 20,000 entries", manyEntries, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    serve(baseAssets());
    // Publishes the base assets anew, so each case starts from a known library whatever the one
    // before it published.
    ASSERT_TRUE(service->sync(true).ok());
    const LibrarySnapshot before = snapshotLibrary(root);
    serve({RemoteAsset{"a", "a.gif", {}, makeGif(), std::nullopt}}, categories);
    // Replaces only the visuals list; the image and the category list from `serve` stay in place.
    serveList("visuals", c.visuals);
    const std::size_t requestsBefore = server.requests().size();
    const auto result = service->sync(true);
    if (!c.publishes) {
      ASSERT_FALSE(result.ok());
      EXPECT_TRUE(result.error().is(ZAVISyncError::invalidManifest)) << result.error().description();
      EXPECT_EQ(server.requests().size() - requestsBefore, 4u) << "the four lists and no image";
      EXPECT_EQ(snapshotLibrary(root), before);
      EXPECT_TRUE(noStagingLeft(root));
      EXPECT_TRUE(service->cachedAssets().ok());
      continue;
    }
    ASSERT_TRUE(result.ok()) << result.error().description();
    const auto folder = currentVersionDirectory(root).value();
    // Room for the long name once and little more, however often the list repeated it.
    EXPECT_LT(fs::file_size(folder / "catalog.json"), 4096u);
    const auto catalog = ZAVINormalizedCatalog::decode(testing::readFile(folder / "catalog.json")).value();
    ASSERT_EQ(catalog.assets.size(), 1u);
    EXPECT_EQ(catalog.assets[0].categories, (std::vector<std::string>{longName, "Two"}));
    // The character list is empty, so the id "x" has no name to take and stands for itself.
    EXPECT_EQ(catalog.assets[0].characters, std::vector<std::string>{"x"});
    const auto assets = service->cachedAssets();
    ASSERT_TRUE(assets.ok());
    EXPECT_EQ(assets.value()[0].categories, (std::set<std::string>{longName, "Two"}));
  }
}

// Whatever a step throws, running out of memory included, fails the sync; the process lives on
// and the library stays as it was.
TEST_F(ZAVISyncNet, AnExceptionInTheOperationIsAFailure) {
  serve(baseAssets());
  ASSERT_TRUE(makeService()->sync(true).ok());
  const LibrarySnapshot before = snapshotLibrary(root);
  struct Case {
    std::string name;
    std::function<void(ZAVISyncConfiguration&)> arm;
    std::function<bool(const ZAVISyncFailure&)> expected;
  };
  // The expected codes follow the exception: `bad_alloc` gives ENOMEM, a file-system exception
  // keeps its own code, and anything else becomes EIO.
  const auto isFileError = [](int code) {
    return [code](const ZAVISyncFailure& f) {
      return f.kind == ZAVISyncFailure::Kind::file && f.fileError.value() == code;
    };
  };
  const std::vector<Case> cases = {
      {"out of memory while starting",
       [](ZAVISyncConfiguration& c) {
         // The clock is the earliest of these hooks to fail, before the sync has produced
         // anything.
         c.now = []() -> std::chrono::system_clock::time_point { throw std::bad_alloc(); };
       },
       isFileError(ENOMEM)},
      {"out of memory while decoding",
       [&](ZAVISyncConfiguration&) { images->onDecode = [](std::size_t) { throw std::bad_alloc(); }; },
       isFileError(ENOMEM)},
      {"out of memory in validation",
       [](ZAVISyncConfiguration& c) {
         c.validationHook = [](ZAVIValidationStep) { throw std::bad_alloc(); };
       },
       isFileError(ENOMEM)},
      {"a file-system exception before publishing",
       [](ZAVISyncConfiguration& c) {
         c.publishHook = [](ZAVIPublishStep) -> std::optional<ZAVISyncFailure> {
           // Thrown at whichever publish step comes first, before the switch to the new version.
           throw fs::filesystem_error("refused", std::make_error_code(std::errc::read_only_file_system));
         };
       },
       isFileError(EROFS)},
      {"any other exception",
       [](ZAVISyncConfiguration& c) {
         c.publishHook = [](ZAVIPublishStep step) -> std::optional<ZAVISyncFailure> {
           // An `int` has no `std::exception` base, so only a catch for everything can stop it. At
           // this step the new version folder already stands in `versions`; the snapshot check
           // proves that it is removed again.
           if (step == ZAVIPublishStep::beforeAtomicSwitch) throw 42;
           return std::nullopt;
         };
       },
       isFileError(EIO)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // The images object is shared by all cases, so the throwing hook of an earlier one has to be
    // cleared; the other hooks live in the configuration made below and go with it.
    images->onDecode = nullptr;
    auto configuration = this->configuration();
    c.arm(configuration);
    ZAVIAssetSyncService service(configuration);
    const auto result = service.sync(true);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(c.expected(result.error())) << result.error().description();
    EXPECT_EQ(snapshotLibrary(root), before);
    EXPECT_TRUE(noStagingLeft(root));
    EXPECT_TRUE(service.cachedAssets().ok());
    EXPECT_FALSE(service.inFlight());
    // A lock still held by the failed operation would make this fail, and with it every later sync
    // of the library.
    EXPECT_TRUE(ZAVILibraryLock::acquire(root).ok()) << "the library lock is free again";
  }
}

}  // namespace
}  // namespace pellowynd
