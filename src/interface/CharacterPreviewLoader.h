#pragma once

#include <QUrl>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <unordered_map>

#include "core/support/MainQueue.h"
#include "core/support/SerialExecutor.h"
#include "interface/CharacterPreviewResult.h"

namespace pellowynd {

// Decodes character artwork for the library's preview pane on its own serial executor and
// keeps every result, keyed by path and modification time, so that returning to a character
// costs one stat. Previews are decoded down to the pane's pixel size before they are kept, so
// the cache, which never evicts, holds small images whatever the artwork files' sizes.
class CharacterPreviewLoader {
 public:
  using Decoder = std::function<CharacterPreviewResult(const QUrl&)>;
  using Completion = std::function<void(const CharacterPreviewResult&)>;

  // The queue must outlive the loader.
  CharacterPreviewLoader(MainQueue& mainQueue, Decoder decoder);

  // Returns at once. On the executor: the cached result for the file's present version, or a
  // fresh decode, which is cached whatever its status. A load that has begun runs to its end;
  // the completion runs on the main thread, unless the loader is gone by then.
  void load(const QUrl& location, Completion completion);

  // The default decoder: the first frame of the file through the project's codecs, scaled to
  // fit within `largestPixelSide` pixels (never enlarged). Safe on any thread.
  static CharacterPreviewResult decodePreview(const QUrl& location, int largestPixelSide);

  // "<path>|<modification time in seconds, shortest round-trip form>", the time 0 when it
  // cannot be read.
  static std::string cacheKey(const std::filesystem::path& path, std::optional<double> modificationTime);
  static std::optional<double> modificationTime(const std::filesystem::path& path);

 private:
  struct Cache {
    Decoder decoder;
    std::unordered_map<std::string, CharacterPreviewResult> results;
  };
  std::shared_ptr<Cache> cache_;  // touched only on the executor
  SerialExecutor executor_;
};

}  // namespace pellowynd
