#pragma once

#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <mutex>
#include <set>
#include <stop_token>
#include <string>

#include "assets/ZAVIEndpoints.h"
#include "core/images/ImageSource.h"
#include "core/services/ZAVISyncError.h"
#include "core/support/HttpClient.h"
#include "core/support/Result.h"

namespace pellowynd {

// The size limiter and redirect policy of the sync's transfers. Redirects are never followed:
// the client hands every 3xx back as the final response, which then fails the status test.
// Progress reports pass through `noteProgress`, which stops a transfer as soon as it has written
// more than `maximumFileSize` bytes and remembers it in `exceeded`.
class ZAVIDownloadDelegate {
 public:
  explicit ZAVIDownloadDelegate(std::int64_t maximumFileSize = kZAVIMaximumFileSize)
      : maximumFileSize_(maximumFileSize) {}

  std::int64_t maximumFileSize() const { return maximumFileSize_; }

  // A fresh identifier for one transfer.
  std::int64_t nextTaskIdentifier() { return nextTask_.fetch_add(1) + 1; }

  // Returns false (stop the transfer) once the total written passes the cap.
  bool noteProgress(std::int64_t task, std::int64_t totalBytesWritten);

  // Reads and empties `exceeded`; true when it held anything.
  bool takeExceeded();
  void clearExceeded();
  std::set<std::int64_t> exceeded() const;

 private:
  const std::int64_t maximumFileSize_;
  mutable std::mutex lock_;
  std::set<std::int64_t> exceeded_;
  std::atomic<std::int64_t> nextTask_{0};
};

// A transfer that receives nothing for this long fails; so does one that takes longer in all.
inline constexpr std::chrono::seconds kZAVIIdleTimeout{60};
inline constexpr std::chrono::seconds kZAVITransferTimeout{600};

// What a download needs besides its addresses: the client, its limiter, the service's hosts.
struct ZAVITransport {
  HttpClient& client;
  ZAVIDownloadDelegate& limiter;
  const ZAVIRemoteHosts& hosts;
};

// Fetches `url` to `destination` (which must not exist) after the endpoint, status, location,
// media-type and size checks.
Status<ZAVISyncFailure> download(const std::string& url, const std::filesystem::path& destination,
                                 const ZAVITransport& transport, ZAVIPayloadKind kind, std::stop_token stop);

// The body of one list of the API ("assets/visuals", ...), through a temporary file that never
// stays behind.
Result<std::string, ZAVISyncFailure> fetchJSON(const std::string& path, const ZAVITransport& transport,
                                               std::stop_token stop);

// Frame count and frame sizes of an image, read from its properties without decoding a frame.
// Each frame counts with its own rectangle where the format has one, and with the canvas.
Status<ZAVISyncError> validateAnimatedImageLimits(const std::filesystem::path& file,
                                                  const ImageSourceFactory& images);

// Decodes every frame of an image once, in order, and keeps none. The stop token is checked
// before each frame, so a stopped sync waits for one frame at most.
Status<ZAVISyncFailure> decodeEveryFrame(const std::filesystem::path& file, const ImageSourceFactory& images,
                                         const std::stop_token& stop);

}  // namespace pellowynd
