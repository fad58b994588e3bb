/*
 * Loads previews away from the calling thread and remembers the results. load() submits a job that
 * builds a key from path and modification time, runs the decoder only for a key not seen before,
 * and returns a second job that hands the result to the completion. Each job shares ownership of
 * the cache, so it does not reach into the loader itself. decodePreview() is a ready-made decoder
 * that turns a file's first frame into a size-limited image.
 */
#include "interface/CharacterPreviewLoader.h"

#include <sys/stat.h>

#include <array>
#include <charconv>

#include "platform/image/CodecImageSourceFactory.h"

namespace pellowynd {

CharacterPreviewLoader::CharacterPreviewLoader(MainQueue& mainQueue, Decoder decoder)
    : cache_(std::make_shared<Cache>(Cache{std::move(decoder), {}})), executor_(&mainQueue) {}

void CharacterPreviewLoader::load(const QUrl& location, Completion completion) {
  executor_.submit(
      [cache = cache_, location, completion = std::move(completion)](std::stop_token) -> MainQueue::Job {
        const std::filesystem::path path = location.isLocalFile()
                                               ? std::filesystem::path(location.toLocalFile().toStdString())
                                               : std::filesystem::path(location.toString().toStdString());
        // A changed modification time gives a different key and so a fresh decode. A location that
        // is not a local file has no time, so its key ends in "|0".
        std::string key = cacheKey(path, location.isLocalFile() ? modificationTime(path) : std::nullopt);
        auto found = cache->results.find(key);
        if (found == cache->results.end()) {
          found = cache->results.emplace(std::move(key), cache->decoder(location)).first;
        }
        // Captures its own copy of the result, because the map belongs to the executor while this
        // job runs on the main thread.
        return [completion, result = found->second] { completion(result); };
      });
}

std::optional<double> CharacterPreviewLoader::modificationTime(const std::filesystem::path& path) {
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return std::nullopt;
  // 5 seconds and 500000000 nanoseconds give 5.5, which cacheKey() writes as "|5.5" after the
  // path.
  return static_cast<double>(info.st_mtim.tv_sec) + static_cast<double>(info.st_mtim.tv_nsec) / 1e9;
}

std::string CharacterPreviewLoader::cacheKey(const std::filesystem::path& path,
                                             std::optional<double> modificationTime) {
  std::array<char, 64> number{};
  const auto written = std::to_chars(number.data(), number.data() + number.size(),
                                     modificationTime.value_or(0.0), std::chars_format::fixed);
  // to_chars() adds no terminating zero, so the length comes from the end pointer it returns.
  return path.string() + "|" + std::string(number.data(), written.ptr);
}

CharacterPreviewResult CharacterPreviewLoader::decodePreview(const QUrl& location, int largestPixelSide) {
  // The status is unavailable when there is no local file to read, and invalid when the file
  // exists but yields no usable picture.
  if (!location.isLocalFile()) return {CharacterPreviewStatus::unavailable, {}};
  const std::filesystem::path path(location.toLocalFile().toStdString());
  std::error_code error;
  if (!std::filesystem::exists(path, error)) return {CharacterPreviewStatus::unavailable, {}};

  // Created on the first call that gets this far and shared by later ones; the language makes that
  // initialisation thread-safe.
  static const CodecImageSourceFactory codecs;
  const auto source = codecs.open(path);
  if (!source || source->frameCount() == 0) return {CharacterPreviewStatus::invalid, {}};
  const SharedBitmap frame = source->decodeFrame(0);
  if (!frame || frame->width <= 0 || frame->height <= 0) return {CharacterPreviewStatus::invalid, {}};

  // Wraps the decoded pixels without copying; the scaled (or detached) copy below owns its own.
  const QImage full(reinterpret_cast<const uchar*>(frame->pixels.data()), frame->width, frame->height,
                    frame->width * 4, QImage::Format_ARGB32_Premultiplied);
  const int side = std::max(1, largestPixelSide);
  // With a side of 300, a 1200 by 600 frame becomes 300 by 150. A frame that already fits still
  // needs the copy, since the wrapped pixels belong to the frame, which is let go on return.
  QImage preview = (frame->width > side || frame->height > side)
                       ? full.scaled(side, side, Qt::KeepAspectRatio, Qt::SmoothTransformation)
                       : full.copy();
  if (preview.isNull()) return {CharacterPreviewStatus::invalid, {}};
  return {CharacterPreviewStatus::available, std::move(preview)};
}

}  // namespace pellowynd
