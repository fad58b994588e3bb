#pragma once

#include <atomic>
#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "assets/ZAVIAssetSyncService.h"
#include "support/RecordingLogger.h"
#include "support/TempDir.h"
#include "support/TlsTestServer.h"

namespace pellowynd::testing {

inline constexpr const char* kZAVITestAPIHost = "api.zavi.test";
inline constexpr const char* kZAVITestAssetHost = "assets.zavi.test";

// A small valid animated GIF (`frames` frames of width × height), made with giflib.
std::string makeGif(int width = 4, int height = 3, int frames = 2);
// A file with the RIFF/WAVE signature and a short silent PCM body.
std::string makeWav(std::size_t samples = 16);

TlsTestResponse okResponse(std::string body, std::string contentType);

// One remote asset as the tests describe it.
struct RemoteAsset {
  std::string id;
  std::string path;  // below /visuals/
  std::vector<std::string> categoryIDs;
  std::string gif = makeGif();
  std::optional<std::string> soundPath;  // below /audible/
  std::string wav = makeWav();
};

// Everything that one library version holds, read back from disk.
struct LibrarySnapshot {
  std::string currentTarget;                 // empty: no "current"
  std::map<std::string, std::string> files;  // relative to the current version folder
  std::vector<std::string> versionEntries;   // names in "versions", sorted

  friend bool operator==(const LibrarySnapshot&, const LibrarySnapshot&) = default;
};
LibrarySnapshot snapshotLibrary(const std::filesystem::path& root);

// The real codecs, counting what the sync asks of them; `onDecode` runs before each frame.
class CountingImages final : public ImageSourceFactory {
 public:
  CountingImages();
  std::unique_ptr<ImageSource> open(const std::filesystem::path& file) const override;
  std::unique_ptr<ImageSource> open(std::span<const std::uint8_t> bytes) const override;

  int framesDecoded() const { return decoded_->load(); }
  std::function<void(std::size_t index)> onDecode;

 private:
  std::unique_ptr<ImageSource> counted(std::unique_ptr<ImageSource> source) const;
  std::shared_ptr<const ImageSourceFactory> codecs_;
  std::shared_ptr<std::atomic<int>> decoded_ = std::make_shared<std::atomic<int>>(0);
};

// The reaction-asset service against an in-process TLS server that answers for both hosts.
class ZAVISyncHarness {
 public:
  ZAVISyncHarness();

  TlsTestServer server{{kZAVITestAPIHost, kZAVITestAssetHost}};
  TempDir dir;
  std::filesystem::path root = dir / "ZAVI";
  std::shared_ptr<RecordingLogger> logger = std::make_shared<RecordingLogger>();
  std::atomic<std::int64_t> nowSeconds{800'000'000};  // since 2001-01-01
  std::shared_ptr<CountingImages> images = std::make_shared<CountingImages>();

  ZAVISyncConfiguration configuration();
  std::unique_ptr<ZAVIAssetSyncService> makeService() {
    return std::make_unique<ZAVIAssetSyncService>(configuration());
  }

  // Serves the four lists and every file of `assets`.
  void serve(const std::vector<RemoteAsset>& assets, const std::string& categories = "[]",
             const std::string& characters = "[]");
  void serveList(const std::string& name, std::string body, std::string contentType = "application/json");
  std::string visualsJSON(const std::vector<RemoteAsset>& assets) const;

  std::size_t requestsFor(const std::string& target) const;
};

std::string jsonString(const std::string& text);

// Polls `condition` until it holds; false when it still does not after `limit`.
bool waitFor(const std::function<bool()>& condition, std::chrono::seconds limit = std::chrono::seconds(60));

}  // namespace pellowynd::testing
