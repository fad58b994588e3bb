#include "core/images/DefaultReactionAssetDecoder.h"

namespace pellowynd {

DefaultReactionAssetDecoder::~DefaultReactionAssetDecoder() {
  std::list<Job> running;
  {
    std::lock_guard lock(mutex_);
    running.swap(jobs_);
  }
  // Joined here, outside the lock, when `running` goes.
}

void DefaultReactionAssetDecoder::decode(const std::filesystem::path& file,
                                         std::optional<Size> largestPixelSize, Completion completion) {
  std::lock_guard lock(mutex_);
  reapFinishedJobs();
  Job& job = jobs_.emplace_back();
  job.thread = std::jthread([&images = images_, file, largestPixelSize, completion = std::move(completion),
                             finished = job.finished] {
    AnimatedImageSequence::decodeProgressively(images, file, largestPixelSize, completion);
    finished->store(true, std::memory_order_release);
  });
}

// Threads whose work is done are joined as new work arrives, so a long session keeps only
// the decodes that still run.
void DefaultReactionAssetDecoder::reapFinishedJobs() {
  jobs_.remove_if([](const Job& job) { return job.finished->load(std::memory_order_acquire); });
}

}  // namespace pellowynd
