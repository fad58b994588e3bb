#include <gtest/gtest.h>

#include <algorithm>
#include <cctype>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <span>

#include "assets/Digest.h"
#include "assets/VornCatalogService.h"
#include "assets/vorn/VornTestImages.h"
#include "platform/net/CurlHttpClient.h"
#include "support/TempDir.h"
#include "support/TlsTestServer.h"
#include "support/WaitingMainQueue.h"

namespace pellowynd {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::TlsTestResponse;
using testing::TlsTestServer;

constexpr const char* kHost = "artwork.vorn.test";
constexpr const char* kStickerPath = "/stickers/lantern-moth.gif";
constexpr auto kCap = static_cast<std::size_t>(VornCatalogService::kMaximumImageSize);

std::string upper(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::toupper(c)); });
  return text;
}

std::string md5Of(const std::string& body) {
  return md5Hex(body);
}

// One digit of a digest changed.
// In double quotes, as an ETag carries its value. Built by appending: GCC 12 at -O3 warns
// (-Wrestrict) about a literal put in front of a temporary string.
std::string inQuotes(std::string_view text) {
  std::string result("\"");
  result.append(text).push_back('"');
  return result;
}

std::string withFirstLetter(char letter, std::string text) {
  text.front() = letter;
  return text;
}

std::string alteredDigest(std::string digest) {
  digest[7] = digest[7] == '0' ? '1' : '0';
  return digest;
}

class VornArtworkDownloadTest : public ::testing::Test {
 protected:
  TlsTestServer server{{kHost}};
  TempDir dir;
  fs::path data = dir / "data";
  VornCatalogService service{data / "VornCache",
                             data,
                             std::make_shared<CurlHttpClient>(HttpTransportConfiguration{
                                 server.caCertificatePem(), {{kHost, 443, "127.0.0.1", server.port()}}}),
                             dir / "resources",
                             testing::realImageValidator(),
                             kHost};
  CharacterRecord moth{"vorn-lantern-moth",
                       "Lantern Moth",
                       "Lanterns",
                       CharacterSource::vorn,
                       std::string("https://") + kHost + kStickerPath,
                       std::string("https://") + kHost + "/backgrounds/wallpapers/lantern-moth.png",
                       "Original"};

  fs::path cacheFile() const { return service.artworkURL(moth, CharacterLayout::sticker).value(); }
  void seedCache(std::string_view bytes) {
    fs::create_directories(cacheFile().parent_path());
    std::ofstream(cacheFile(), std::ios::binary) << bytes;
  }
  bool stagingIsEmpty() const {
    std::error_code error;
    return !fs::exists(service.stagingFolder()) || fs::is_empty(service.stagingFolder(), error);
  }
  static TlsTestResponse image(std::string body, std::string contentType = "image/gif") {
    TlsTestResponse response;
    response.headers = {{"Content-Type", std::move(contentType)}};
    response.body = std::move(body);
    return response;
  }
};

TEST_F(VornArtworkDownloadTest, FetchesIntoTheCacheAndReplacesAnOlderFileInPlace) {
  const std::string gif = testing::tinyGif();
  server.setResponse(kStickerPath, image(gif));
  const auto first = service.downloadArtwork(moth, CharacterLayout::sticker);
  ASSERT_TRUE(first.ok()) << first.error().description() << " " << first.error().detail;
  EXPECT_EQ(first.value(), cacheFile());
  EXPECT_EQ(testing::readFile(first.value()), gif);
  EXPECT_TRUE(stagingIsEmpty());

  const std::string newer = testing::gifOfSize(gif.size() + 10);
  server.setResponse(kStickerPath, image(newer));
  const auto second = service.downloadArtwork(moth, CharacterLayout::sticker);
  ASSERT_TRUE(second.ok());
  EXPECT_EQ(testing::readFile(cacheFile()), newer);
  EXPECT_TRUE(stagingIsEmpty());

  const auto requests = server.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].target, kStickerPath);
  EXPECT_EQ(requests[0].serverName, kHost);
}

TEST_F(VornArtworkDownloadTest, EveryRefusedAnswerLeavesTheCachedFileAndNoStagingFile) {
  const std::string gif = testing::tinyGif();
  const std::string digest = md5Of(gif);
  using E = VornCatalogError;
  struct Case {
    std::string what;
    TlsTestResponse response;
    std::optional<E> error;  // none: a transfer failure
  };
  auto withHeaders = [&](std::vector<std::pair<std::string, std::string>> headers, std::string body) {
    TlsTestResponse response;
    response.headers = std::move(headers);
    response.body = std::move(body);
    return response;
  };
  auto status = [&](int code) {
    TlsTestResponse response = image(gif);
    response.status = code;
    return response;
  };
  auto redirect = [&](int code) {
    TlsTestResponse response = image(gif);
    response.status = code;
    response.headers.emplace_back("Location", std::string("https://") + kHost + "/stickers/elsewhere.gif");
    return response;
  };
  TlsTestResponse oversizeAnnounced = image(gif);
  oversizeAnnounced.announcedLength = static_cast<std::int64_t>(kCap) + 1;
  oversizeAnnounced.holdAfterBodyBytes = 0;  // the body only comes if the client waits for it
  TlsTestResponse oversizeChunked = image(testing::gifOfSize(kCap + 1));
  oversizeChunked.framing = TlsTestResponse::Framing::chunked;
  TlsTestResponse truncated = image(gif);
  truncated.announcedLength = static_cast<std::int64_t>(gif.size()) + 100;
  // Without a length only the server's TLS close shows that the body is whole.
  TlsTestResponse cutUnframed = image(gif);
  cutUnframed.framing = TlsTestResponse::Framing::untilClose;
  cutUnframed.abruptClose = true;

  std::vector<Case> cases;
  cases.push_back({"404", status(404), E::invalidImage});
  for (int code : {203, 204, 206, 500})
    cases.push_back({"status " + std::to_string(code), status(code), E::invalidImage});
  for (int code : {301, 302, 303, 307, 308})
    cases.push_back({"redirect " + std::to_string(code), redirect(code), E::invalidImage});
  cases.push_back({"no content type", withHeaders({}, gif), E::invalidImage});
  cases.push_back({"empty content type", image(gif, ""), E::invalidImage});
  cases.push_back({"svg", image(gif, "image/svg+xml"), E::invalidImage});
  cases.push_back({"tiff", image(gif, "image/tiff"), E::invalidImage});
  cases.push_back({"text", image(gif, "text/html"), E::invalidImage});
  cases.push_back({"space before the parameter", image(gif, "image/gif ;q=1"), E::invalidImage});
  cases.push_back(
      {"bytes that are not the announced image", image("<html>not an image</html>"), E::invalidImage});
  cases.push_back({"an empty body", image(""), E::invalidImage});
  cases.push_back(
      {"ETag digest that differs",
       withHeaders({{"Content-Type", "image/gif"}, {"ETag", inQuotes(alteredDigest(digest))}}, gif),
       E::integrityMismatch});
  cases.push_back({"ETag digest that differs, upper case",
                   withHeaders({{"Content-Type", "image/gif"}, {"ETag", upper(alteredDigest(digest))}}, gif),
                   E::integrityMismatch});
  cases.push_back({"body one byte over the cap", image(testing::gifOfSize(kCap + 1)), E::responseTooLarge});
  cases.push_back({"announced length over the cap, before the body", oversizeAnnounced, E::responseTooLarge});
  cases.push_back({"chunked body over the cap", oversizeChunked, E::responseTooLarge});
  cases.push_back({"body shorter than announced", truncated, std::nullopt});
  cases.push_back({"body without a length, cut without a TLS close", cutUnframed, std::nullopt});

  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seedCache("cached artwork");
    server.setResponse(kStickerPath, c.response);
    const auto before = server.requests().size();
    const auto result = service.downloadArtwork(moth, CharacterLayout::sticker);
    ASSERT_FALSE(result.ok());
    if (c.error) {
      EXPECT_TRUE(result.error().is(*c.error)) << result.error().description();
    } else {
      EXPECT_EQ(result.error().kind, VornCatalogFailure::Kind::network) << result.error().description();
    }
    EXPECT_EQ(server.requests().size(), before + 1) << "one request, nothing followed";
    EXPECT_EQ(testing::readFile(cacheFile()), "cached artwork");
    EXPECT_TRUE(stagingIsEmpty());
  }
  server.release();
}

TEST_F(VornArtworkDownloadTest, AcceptedAnswersReplaceTheCache) {
  const std::string gif = testing::tinyGif();
  const std::string digest = md5Of(gif);
  auto with = [&](std::string contentType, std::optional<std::string> etag, std::string body) {
    TlsTestResponse response;
    response.headers = {{"Content-Type", std::move(contentType)}};
    if (etag) response.headers.emplace_back("ETag", *etag);
    response.body = std::move(body);
    return response;
  };
  TlsTestResponse chunked = with("image/gif", std::nullopt, gif);
  chunked.framing = TlsTestResponse::Framing::chunked;
  TlsTestResponse unframed = with("image/gif", std::nullopt, gif);
  unframed.framing = TlsTestResponse::Framing::untilClose;
  const struct {
    const char* what;
    TlsTestResponse response;
  } cases[] = {
      {"a parameter after the type", with("image/png; charset=binary", std::nullopt, gif)},
      {"upper-case type, GIF bytes under a WebP label", with("IMAGE/WEBP", std::nullopt, gif)},
      {"matching ETag digest in upper case, quoted", with("image/gif", inQuotes(upper(digest)), gif)},
      {"matching ETag digest with spaces", with("image/gif", " \"" + digest + "\" ", gif)},
      {"weak ETag is not a digest", with("image/gif", "W/\"" + alteredDigest(digest) + "\"", gif)},
      {"ETag of 31 digits", with("image/gif", inQuotes(alteredDigest(digest).substr(1)), gif)},
      {"ETag of 40 digits", with("image/gif", inQuotes(alteredDigest(digest) + "01234567"), gif)},
      {"ETag of other characters",
       with("image/gif", inQuotes(withFirstLetter('g', alteredDigest(digest))), gif)},
      {"chunked body", chunked},
      {"body without a length, ended by a TLS close", unframed},
      {"body of exactly the cap", with("image/gif", std::nullopt, testing::gifOfSize(kCap))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    seedCache("cached artwork");
    server.setResponse(kStickerPath, c.response);
    const auto result = service.downloadArtwork(moth, CharacterLayout::sticker);
    ASSERT_TRUE(result.ok()) << result.error().description() << " " << result.error().detail;
    EXPECT_EQ(fs::file_size(cacheFile()), c.response.body.size());
    EXPECT_TRUE(testing::readFile(cacheFile()) == c.response.body);
    EXPECT_TRUE(stagingIsEmpty());
  }
}

TEST_F(VornArtworkDownloadTest, RefusedRecordsNeverReachTheNetwork) {
  CharacterRecord custom = moth;
  custom.source = CharacterSource::custom;
  CharacterRecord noWallpaper = moth;
  noWallpaper.wallpaperPath.reset();
  CharacterRecord plainWeb = moth;
  plainWeb.stickerPath = std::string("http://") + kHost + kStickerPath;
  CharacterRecord withPort = moth;
  withPort.stickerPath = std::string("https://") + kHost + ":443" + kStickerPath;
  CharacterRecord traversal = moth;
  traversal.stickerPath = std::string("https://") + kHost + "/stickers/../secrets/key.gif";
  const struct {
    const char* what;
    const CharacterRecord& record;
    CharacterLayout layout;
  } cases[] = {
      {"custom record", custom, CharacterLayout::sticker},
      {"no wallpaper", noWallpaper, CharacterLayout::wallpaper},
      {"plain web", plainWeb, CharacterLayout::sticker},
      {"explicit port", withPort, CharacterLayout::sticker},
      {"traversal", traversal, CharacterLayout::sticker},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto result = service.downloadArtwork(c.record, c.layout);
    ASSERT_FALSE(result.ok());
    EXPECT_TRUE(result.error().is(VornCatalogError::disallowedURL));
  }
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(fs::exists(data)) << "no folder was made";
}

TEST_F(VornArtworkDownloadTest, AnUntrustedServerIsATransferFailure) {
  TlsTestServer impostor({kHost});
  impostor.setResponse(kStickerPath, image(testing::tinyGif()));
  VornCatalogService misled(data / "VornCache", data,
                            std::make_shared<CurlHttpClient>(HttpTransportConfiguration{
                                server.caCertificatePem(), {{kHost, 443, "127.0.0.1", impostor.port()}}}),
                            dir / "resources", testing::realImageValidator(), kHost);
  seedCache("cached artwork");
  const auto result = misled.downloadArtwork(moth, CharacterLayout::sticker);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, VornCatalogFailure::Kind::network);
  EXPECT_TRUE(impostor.requests().empty());
  EXPECT_EQ(testing::readFile(cacheFile()), "cached artwork");
  EXPECT_TRUE(stagingIsEmpty());
}

}  // namespace
}  // namespace pellowynd

namespace pellowynd {
namespace {

// The asynchronous download that the core uses: it completes through the main queue, and a
// stop ends it promptly, even with the server stalled in the middle of the body.
class VornAsyncDownloadTest : public VornArtworkDownloadTest {
 protected:
  // A service that completes through the test's queue, with its own client of the test server.
  std::unique_ptr<VornCatalogService> makeQueued(
      VornImageValidator validator = testing::realImageValidator()) {
    return std::make_unique<VornCatalogService>(
        &queue, data / "VornCache", data,
        std::make_shared<CurlHttpClient>(HttpTransportConfiguration{
            server.caCertificatePem(), {{kHost, 443, "127.0.0.1", server.port()}}}),
        dir / "resources", std::move(validator), kHost);
  }

  testing::WaitingMainQueue queue;
  std::unique_ptr<VornCatalogService> queued = makeQueued();
  std::vector<Result<fs::path, VornCatalogFailure>> results;
  CharacterCatalogServing::DownloadCompletion record() {
    return [this](const Result<fs::path, VornCatalogFailure>& result) { results.push_back(result); };
  }
  void waitForRequest() {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (server.requests().empty() && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_EQ(server.requests().size(), 1u);
  }
};

TEST_F(VornAsyncDownloadTest, CompletesThroughTheMainQueue) {
  const std::string gif = testing::tinyGif();
  server.setResponse(kStickerPath, image(gif));
  CharacterCatalogServing& catalog = *queued;
  catalog.downloadArtwork(moth, CharacterLayout::sticker, {}, record());
  EXPECT_TRUE(results.empty());
  ASSERT_EQ(queue.runJobs(1), 1);
  ASSERT_TRUE(results[0].ok()) << results[0].error().description();
  EXPECT_EQ(testing::readFile(results[0].value()), gif);
}

TEST_F(VornAsyncDownloadTest, AStopEndsAStalledTransferAtOnceAndStoresNothing) {
  auto stalled = image(testing::gifOfSize(4096));
  stalled.holdAfterBodyBytes = 100;
  server.setResponse(kStickerPath, stalled);
  std::stop_source stop;
  queued->downloadArtwork(moth, CharacterLayout::sticker, stop.get_token(), record());
  waitForRequest();
  const auto stopped = std::chrono::steady_clock::now();
  stop.request_stop();
  ASSERT_EQ(queue.runJobs(1, std::chrono::seconds(5)), 1);
  EXPECT_LT(std::chrono::steady_clock::now() - stopped, std::chrono::seconds(2));
  ASSERT_FALSE(results[0].ok());
  EXPECT_EQ(results[0].error().kind, VornCatalogFailure::Kind::network);
  EXPECT_EQ(results[0].error().description(), "The operation was cancelled.");
  EXPECT_FALSE(fs::exists(cacheFile()));
  EXPECT_TRUE(stagingIsEmpty());
  server.release();
}

TEST_F(VornAsyncDownloadTest, DestroyingTheServiceStopsTheDownloadWithoutWaitingOrCompleting) {
  auto stalled = image(testing::gifOfSize(4096));
  stalled.holdAfterBodyBytes = 100;
  server.setResponse(kStickerPath, stalled);
  auto doomed = makeQueued();
  doomed->downloadArtwork(moth, CharacterLayout::sticker, {}, record());
  waitForRequest();
  const auto leaving = std::chrono::steady_clock::now();
  doomed.reset();
  EXPECT_LT(std::chrono::steady_clock::now() - leaving, std::chrono::milliseconds(500));
  EXPECT_EQ(queue.runJobs(1, std::chrono::milliseconds(300)), 0);
  EXPECT_TRUE(results.empty());
  server.release();
}

TEST_F(VornAsyncDownloadTest, AStopDuringTheImageCheckPublishesNothing) {
  server.setResponse(kStickerPath, image(testing::tinyGif()));
  std::mutex mutex;
  std::condition_variable changed;
  bool checking = false;
  bool proceed = false;
  const auto slow = makeQueued([&](std::span<const std::uint8_t>) {
    std::unique_lock lock(mutex);
    checking = true;
    changed.notify_all();
    changed.wait(lock, [&] { return proceed; });
    return true;
  });
  std::stop_source stop;
  slow->downloadArtwork(moth, CharacterLayout::sticker, stop.get_token(), record());
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(30), [&] { return checking; }));
  }
  stop.request_stop();
  {
    std::lock_guard lock(mutex);
    proceed = true;
  }
  changed.notify_all();
  ASSERT_EQ(queue.runJobs(1), 1);
  ASSERT_FALSE(results[0].ok());
  EXPECT_EQ(results[0].error().description(), "The operation was cancelled.");
  EXPECT_FALSE(fs::exists(cacheFile()));
  EXPECT_TRUE(stagingIsEmpty());
}

}  // namespace
}  // namespace pellowynd
