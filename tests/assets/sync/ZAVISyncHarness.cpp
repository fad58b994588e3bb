/*
 * Supplies the fixtures of the sync tests: small GIF and WAV payloads, ready-made TLS answers, the
 * real codecs behind a frame counter, and a read-back of the library folder. A test loads the
 * in-process server with `serve`, then builds a service from `configuration`, whose HTTP client
 * reaches both test hosts through the server's loopback port. Images open through
 * `CountingImages`, so every decoded frame adds to one counter shared by all its sources. After a
 * sync, `snapshotLibrary` turns the disk into a value that can be compared with an earlier one.
 */
#include "ZAVISyncHarness.h"

#include <algorithm>
#include <nlohmann/json.hpp>
#include <thread>

#include "GifWriter.h"
#include "assets/ZAVILibraryVersions.h"
#include "assets/ZAVIRecords.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "platform/net/CurlHttpClient.h"

namespace fs = std::filesystem;

namespace pellowynd::testing {

// Each frame is one solid colour, palette index `i % 4`, so frames 0 and 4 look alike. Tests tell
// images apart by varying the size or the frame count, which changes the bytes.
std::string makeGif(int width, int height, int frames) {
  tools::GifDocument document;
  document.width = width;
  document.height = height;
  document.palette = {{0, 0, 0}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  for (int i = 0; i < frames; ++i) {
    tools::GifFrame frame;
    frame.width = width;
    frame.height = height;
    frame.indices.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height),
                         static_cast<std::uint8_t>(i % 4));
    document.frames.push_back(std::move(frame));
  }
  const auto bytes = tools::encodeGif(document);
  return std::string(bytes.begin(), bytes.end());
}

// Writes a 44-byte header and then silence: mono, 8000 Hz, 16 bits. The default 16 samples give 32
// data bytes, a RIFF size of 68 (36 + 32) and a file of 76 bytes.
std::string makeWav(std::size_t samples) {
  // Shifting byte by byte gives little-endian fields whatever the byte order of the host.
  const auto le32 = [](std::uint32_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>((v >> 8) & 0xff),
                       static_cast<char>((v >> 16) & 0xff), static_cast<char>((v >> 24) & 0xff)};
  };
  const auto le16 = [](std::uint16_t v) {
    return std::string{static_cast<char>(v & 0xff), static_cast<char>(v >> 8)};
  };
  const auto dataSize = static_cast<std::uint32_t>(samples * 2);
  return "RIFF" + le32(36 + dataSize) + "WAVE" + "fmt " + le32(16) + le16(1) + le16(1) + le32(8000) +
         le32(16000) + le16(2) + le16(16) + "data" + le32(dataSize) + std::string(dataSize, '\0');
}

namespace {

// Forwards to the wrapped source and counts decodes only; reading the frame count or the frame
// properties leaves the counter alone, so a test can prove that an image was refused on its
// properties.
class CountingSource final : public ImageSource {
 public:
  CountingSource(std::unique_ptr<ImageSource> inner, std::shared_ptr<std::atomic<int>> decoded,
                 std::function<void(std::size_t)> onDecode)
      : inner_(std::move(inner)), decoded_(std::move(decoded)), onDecode_(std::move(onDecode)) {}
  std::size_t frameCount() const override { return inner_->frameCount(); }
  std::optional<ImageFrameProperties> frameProperties(std::size_t index) const override {
    return inner_->frameProperties(index);
  }
  SharedBitmap decodeFrame(std::size_t index) override {
    // The hook runs before the count: a frame whose hook throws is not counted, while one that the
    // codec then fails to decode is.
    if (onDecode_) onDecode_(index);
    ++*decoded_;
    return inner_->decodeFrame(index);
  }

 private:
  std::unique_ptr<ImageSource> inner_;
  std::shared_ptr<std::atomic<int>> decoded_;
  std::function<void(std::size_t)> onDecode_;
};

}  // namespace

CountingImages::CountingImages() : codecs_(std::make_shared<CodecImageSourceFactory>()) {}

std::unique_ptr<ImageSource> CountingImages::counted(std::unique_ptr<ImageSource> source) const {
  // A source that could not be opened stays null, so the caller sees the same failure as with the
  // bare codecs.
  if (!source) return nullptr;
  // The hook is copied into the source here. Changing `onDecode` later affects the sources opened
  // from then on, not those already open.
  return std::make_unique<CountingSource>(std::move(source), decoded_, onDecode);
}

std::unique_ptr<ImageSource> CountingImages::open(const fs::path& file) const {
  return counted(codecs_->open(file));
}

std::unique_ptr<ImageSource> CountingImages::open(std::span<const std::uint8_t> bytes) const {
  return counted(codecs_->open(bytes));
}

TlsTestResponse okResponse(std::string body, std::string contentType) {
  TlsTestResponse response;
  response.body = std::move(body);
  response.headers = {{"Content-Type", std::move(contentType)}};
  return response;
}

// The condition runs on the calling thread and may run many times, so it must tolerate repetition.
// The check after the loop catches one that came true during the last sleep.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit) {
  const auto deadline = std::chrono::steady_clock::now() + limit;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return condition();
}

std::string jsonString(const std::string& text) {
  return nlohmann::json(text).dump();
}

// Whatever is missing reads as empty instead of failing: without a `current` link, for instance,
// the target is the empty string.
LibrarySnapshot snapshotLibrary(const fs::path& root) {
  LibrarySnapshot snapshot;
  std::error_code error;
  const auto target = fs::read_symlink(root / "current", error);
  // Keeps the text of the link itself, not the folder it resolves to.
  if (!error) snapshot.currentTarget = target.string();
  if (const auto folder = currentVersionDirectory(root)) {
    for (fs::recursive_directory_iterator it(folder.value(), error), end; !error && it != end;
         it.increment(error)) {
      if (it->is_regular_file()) {
        snapshot.files[fs::relative(it->path(), folder.value()).string()] = readFile(it->path());
      }
    }
  }
  for (fs::directory_iterator it(root / "versions", error), end; !error && it != end; it.increment(error)) {
    snapshot.versionEntries.push_back(it->path().filename().string());
  }
  // Directory iteration has no defined order; without the sort two snapshots of the same library
  // could compare unequal.
  std::sort(snapshot.versionEntries.begin(), snapshot.versionEntries.end());
  return snapshot;
}

ZAVISyncHarness::ZAVISyncHarness() = default;

// Each call makes a new HTTP client but shares the harness's images and logger, so counts and
// warnings add up over all services of a test.
ZAVISyncConfiguration ZAVISyncHarness::configuration() {
  HttpTransportConfiguration transport;
  transport.extraTrustedCertificatesPem = server.caCertificatePem();
  transport.connectTo = {{kZAVITestAPIHost, 443, "127.0.0.1", server.port()},
                         {kZAVITestAssetHost, 443, "127.0.0.1", server.port()}};
  ZAVISyncConfiguration configuration;
  configuration.root = root;
  configuration.session = std::make_shared<CurlHttpClient>(transport);
  configuration.images = images;
  configuration.logger = logger;
  configuration.hosts = {kZAVITestAPIHost, kZAVITestAssetHost};
  // Reads the clock at each call, so a test can move time under a living service. The lambda holds
  // `this`: the harness must outlive the service.
  configuration.now = [this] { return dateFromReferenceSeconds(static_cast<double>(nowSeconds.load())); };
  return configuration;
}

// The JSON library sorts object keys, so equal assets give equal bytes; tests rely on that when
// they compare the stored manifest with a second call.
std::string ZAVISyncHarness::visualsJSON(const std::vector<RemoteAsset>& assets) const {
  nlohmann::json list = nlohmann::json::array();
  for (const auto& asset : assets) {
    nlohmann::json record = {{"id", asset.id}, {"path", asset.path}, {"alt", "a picture"}};
    nlohmann::json categories = nlohmann::json::array();
    for (const auto& id : asset.categoryIDs) categories.push_back(id);
    record["cat"] = categories;
    list.push_back(record);
  }
  return list.dump();
}

void ZAVISyncHarness::serveList(const std::string& name, std::string body, std::string contentType) {
  server.setResponse("/public/assets/" + name, okResponse(std::move(body), std::move(contentType)));
}

// Overwrites the answers for the lists and for the paths in `assets`, and touches no other path.
// Tests therefore call it first and break a single answer afterwards.
void ZAVISyncHarness::serve(const std::vector<RemoteAsset>& assets, const std::string& categories,
                            const std::string& characters) {
  serveList("visuals", visualsJSON(assets));
  // Starting from an explicit array makes a set without sounds serve `[]` rather than `null`.
  nlohmann::json sounds = nlohmann::json::array();
  for (const auto& asset : assets) {
    server.setResponse("/visuals/" + asset.path, okResponse(asset.gif, "image/gif"));
    if (asset.soundPath) {
      sounds.push_back({{"id", asset.id}, {"path", *asset.soundPath}});
      server.setResponse("/audible/" + *asset.soundPath, okResponse(asset.wav, "audio/wav"));
    }
  }
  serveList("audible", sounds.dump());
  serveList("categories", categories);
  serveList("characters", characters);
}

std::size_t ZAVISyncHarness::requestsFor(const std::string& target) const {
  // A local copy, so that both iterators below belong to the same sequence.
  const auto requests = server.requests();
  return static_cast<std::size_t>(std::count_if(
      requests.begin(), requests.end(), [&](const auto& request) { return request.target == target; }));
}

}  // namespace pellowynd::testing
