#include "assets/ZAVIDownloadDelegate.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <fstream>
#include <iterator>

#include "assets/ZAVILibraryVersions.h"

namespace fs = std::filesystem;

namespace pellowynd {
namespace {

constexpr std::int64_t kMaximumFrames = 500;
constexpr std::int64_t kMaximumSide = 4096;
constexpr std::int64_t kMaximumTotalPixels = 100'000'000;

ZAVISyncFailure failureOf(const HttpError& error, const std::stop_token& stop) {
  switch (error.kind) {
    case HttpError::Kind::cancelled:
      if (stop.stop_requested()) return ZAVISyncFailure::cancelled();
      return ZAVISyncFailure::network(error.code, "transfer stopped: " + error.message);
    case HttpError::Kind::file:
      return ZAVISyncFailure::file({error.code, std::generic_category()}, error.message);
    case HttpError::Kind::transport:
      break;
  }
  return ZAVISyncFailure::network(error.code, error.message);
}

// Moves without replacing: the destination must not exist yet.
Status<ZAVISyncFailure> moveIntoPlace(const fs::path& from, const fs::path& to) {
  if (::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) != 0) {
    return fail(ZAVISyncFailure::fileFromErrno(to.string()));
  }
  return Unit{};
}

// The status, location, media-type and announced-length checks, in this order.
std::optional<ZAVISyncError> checkResponse(const HttpResponse& answer, const std::string& url,
                                           ZAVIPayloadKind kind, std::int64_t maximumFileSize) {
  if (answer.status != 200 || answer.url != url) return ZAVISyncError::redirectRejected;
  const auto contentType = answer.header("Content-Type");
  if (!contentType || !isAllowedContentType(*contentType, kind)) return ZAVISyncError::invalidResponse;
  if (const auto length = answer.header("Content-Length"); length && !length->empty()) {
    const auto announced = parseDecimalContentLength(*length);
    if (announced && *announced > maximumFileSize) return ZAVISyncError::payloadTooLarge;
  }
  return std::nullopt;
}

Status<ZAVISyncFailure> transfer(const std::string& url, const fs::path& destination, const fs::path& partial,
                                 const ZAVITransport& transport, ZAVIPayloadKind kind, std::stop_token stop) {
  const std::int64_t task = transport.limiter.nextTaskIdentifier();
  ZAVIDownloadDelegate& limiter = transport.limiter;
  const HttpProgress progress = [&limiter, task](std::int64_t total) {
    return limiter.noteProgress(task, total);
  };
  // The head is judged before any body byte arrives, so a refused response costs no transfer.
  std::optional<ZAVISyncError> refusal;
  // A request time-out of a minute counts from the last byte received, not from the start: a
  // large image on a slow but steady link still arrives. The whole transfer has a generous bound.
  HttpRequest request{url};
  request.idleTimeout = kZAVIIdleTimeout;
  request.timeout = kZAVITransferTimeout;
  request.acceptResponse = [&](const HttpResponse& head) {
    // The head carries no location yet; the full response is checked again below.
    HttpResponse located = head;
    if (located.url.empty()) located.url = url;
    refusal = checkResponse(located, url, kind, limiter.maximumFileSize());
    return !refusal;
  };
  auto response = transport.client.download(request, partial, progress, stop);
  if (refusal) return fail(ZAVISyncFailure::of(*refusal));
  if (!response) return fail(failureOf(response.error(), stop));
  if (const auto late = checkResponse(response.value(), url, kind, limiter.maximumFileSize())) {
    return fail(ZAVISyncFailure::of(*late));
  }
  struct stat info {};
  if (::stat(partial.c_str(), &info) != 0) return fail(ZAVISyncFailure::fileFromErrno(partial.string()));
  if (info.st_size > limiter.maximumFileSize())
    return fail(ZAVISyncFailure::of(ZAVISyncError::payloadTooLarge));
  return moveIntoPlace(partial, destination);
}

}  // namespace

bool ZAVIDownloadDelegate::noteProgress(std::int64_t task, std::int64_t totalBytesWritten) {
  if (totalBytesWritten <= maximumFileSize_) return true;
  std::lock_guard guard(lock_);
  exceeded_.insert(task);
  return false;
}

bool ZAVIDownloadDelegate::takeExceeded() {
  std::lock_guard guard(lock_);
  const bool any = !exceeded_.empty();
  exceeded_.clear();
  return any;
}

void ZAVIDownloadDelegate::clearExceeded() {
  std::lock_guard guard(lock_);
  exceeded_.clear();
}

std::set<std::int64_t> ZAVIDownloadDelegate::exceeded() const {
  std::lock_guard guard(lock_);
  return exceeded_;
}

Status<ZAVISyncFailure> download(const std::string& url, const fs::path& destination,
                                 const ZAVITransport& transport, ZAVIPayloadKind kind, std::stop_token stop) {
  if (auto allowed = validateZAVIEndpoint(url, transport.hosts); !allowed) {
    return fail(ZAVISyncFailure::of(allowed.error()));
  }
  // The body lands beside the destination first, so that a refused response never takes its place.
  // Its name is short and fixed in length (any name the destination may have, the partial can
  // have) and says whose it is where it may stay behind, in the temporary folder.
  const fs::path partial = destination.parent_path() / (".pellowynd-" + makeVersionKey() + ".part");
  auto moved = transfer(url, destination, partial, transport, kind, stop);
  if (moved) return moved;
  removeItemIgnoringErrors(partial);
  // A transfer stopped for its size fails as too large, whatever its own error says.
  if (transport.limiter.takeExceeded()) return fail(ZAVISyncFailure::of(ZAVISyncError::payloadTooLarge));
  return moved;
}

Result<std::string, ZAVISyncFailure> fetchJSON(const std::string& path, const ZAVITransport& transport,
                                               std::stop_token stop) {
  std::error_code error;
  const fs::path temporary = fs::temp_directory_path(error) / ("pellowynd-zavi-" + makeVersionKey());
  if (error) return fail(ZAVISyncFailure::file(error, "temporary folder"));
  const auto downloaded =
      download(transport.hosts.apiBaseURL() + path, temporary, transport, ZAVIPayloadKind::json, stop);
  if (!downloaded) {
    removeItemIgnoringErrors(temporary);
    return fail(downloaded.error());
  }
  std::ifstream in(temporary, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  const bool readFailed = in.bad() || !in.is_open();
  removeItemIgnoringErrors(temporary);
  if (readFailed) return fail(ZAVISyncFailure::file({EIO, std::generic_category()}, temporary.string()));
  return bytes;
}

Status<ZAVISyncError> validateAnimatedImageLimits(const fs::path& file, const ImageSourceFactory& images) {
  const auto refuse = fail(ZAVISyncError::invalidImage);
  const auto source = images.open(file);
  if (!source) return refuse;
  const auto count = static_cast<std::int64_t>(source->frameCount());
  if (count < 1 || count > kMaximumFrames) return refuse;
  const auto withinSide = [](std::int64_t side) { return side >= 1 && side <= kMaximumSide; };
  std::int64_t total = 0;
  for (std::size_t index = 0; index < source->frameCount(); ++index) {
    const auto properties = source->frameProperties(index);
    if (!properties || !properties->pixelWidth || !properties->pixelHeight) return refuse;
    const std::int64_t width = *properties->pixelWidth;
    const std::int64_t height = *properties->pixelHeight;
    // A GIF frame is its own rectangle, which the logical screen does not bound: a 16 x 16 screen
    // may carry 16,384 x 16,384 frames, and decoding reads every pixel of them. The frame's own
    // size is held to the same limits as the canvas it is drawn on.
    const std::int64_t frameWidth = properties->frameWidth.value_or(width);
    const std::int64_t frameHeight = properties->frameHeight.value_or(height);
    if (!withinSide(width) || !withinSide(height) || !withinSide(frameWidth) || !withinSide(frameHeight))
      return refuse;
    const std::int64_t cost = std::max(width * height, frameWidth * frameHeight);
    if (total + cost > kMaximumTotalPixels) return refuse;
    total += cost;
  }
  return Unit{};
}

Status<ZAVISyncFailure> decodeEveryFrame(const fs::path& file, const ImageSourceFactory& images,
                                         const std::stop_token& stop) {
  const auto source = images.open(file);
  if (!source || source->frameCount() == 0)
    return fail(ZAVISyncFailure::image(AnimatedImageError::invalidSource));
  for (std::size_t index = 0; index < source->frameCount(); ++index) {
    if (stop.stop_requested()) return fail(ZAVISyncFailure::cancelled());
    // Each frame is dropped as soon as it has decoded: only whether it decodes matters here.
    if (!source->decodeFrame(index)) return fail(ZAVISyncFailure::image(AnimatedImageError::invalidFrame));
  }
  return Unit{};
}

}  // namespace pellowynd
