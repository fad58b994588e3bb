#pragma once

#include <atomic>
#include <list>
#include <memory>
#include <mutex>
#include <thread>

#include "core/images/ReactionAssetDecoding.h"

namespace pellowynd {

// One background thread per call, running AnimatedImageSequence::decodeProgressively (the
// completion comes with the first frame, the thread goes on with the rest); no cache and no
// sharing between calls for the same file (the coordinator caches). A caller that loses
// interest cannot stop a decode: it runs to its end and the caller drops the result.
// Destruction waits for the decodes still running, so their completions never outlive it;
// the codecs must outlive the decoder.
class DefaultReactionAssetDecoder final : public ReactionAssetDecoding {
 public:
  explicit DefaultReactionAssetDecoder(const ImageSourceFactory& images) : images_(images) {}
  ~DefaultReactionAssetDecoder() override;
  DefaultReactionAssetDecoder(const DefaultReactionAssetDecoder&) = delete;
  DefaultReactionAssetDecoder& operator=(const DefaultReactionAssetDecoder&) = delete;

  void decode(const std::filesystem::path& file, std::optional<Size> largestPixelSize,
              Completion completion) override;

 private:
  struct Job {
    std::jthread thread;
    std::shared_ptr<std::atomic<bool>> finished = std::make_shared<std::atomic<bool>>(false);
  };
  void reapFinishedJobs();

  const ImageSourceFactory& images_;
  std::mutex mutex_;
  std::list<Job> jobs_;
};

}  // namespace pellowynd
