#pragma once

#include <deque>
#include <filesystem>
#include <map>
#include <optional>

#include "core/images/ReactionAssetDecoding.h"
#include "support/CallLog.h"
#include "support/FakeAssetDecoder.h"

namespace pellowynd::testing {

// Decodes stay pending until the test completes them (the real decoder completes on its own
// thread; the caller posts the result to the main queue).
class FakeReactionAssetDecoder final : public ReactionAssetDecoding, public RecordingFake {
 public:
  explicit FakeReactionAssetDecoder(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("reactionDecoder", std::move(log)) {}

  struct Pending {
    std::filesystem::path file;
    std::optional<Size> largestPixelSize;
    Completion completion;
  };

  void decode(const std::filesystem::path& file, std::optional<Size> largestPixelSize,
              Completion completion) override {
    record("decode(" + file.filename().string() + ")");
    pending_.push_back({file, largestPixelSize, std::move(completion)});
  }

  // Files that settle() fails, and with which error.
  std::map<std::filesystem::path, AnimatedImageError> failures;

  std::size_t pendingDecodes() const { return pending_.size(); }
  // Completes every pending decode: a file listed in `failures` with its error, others with
  // `sequence`.
  void settle(const AnimatedImageSequence& sequence = makeTestSequence()) {
    while (!pending_.empty()) {
      const auto found = failures.find(pending_.front().file);
      if (found != failures.end()) {
        complete(fail(found->second));
      } else {
        complete(sequence);
      }
    }
  }
  const Pending& oldest() const { return pending_.front(); }
  // Completes the oldest decode, by default with a small test sequence.
  void complete(Result<AnimatedImageSequence, AnimatedImageError> outcome = makeTestSequence()) {
    auto job = std::move(pending_.front());
    pending_.pop_front();
    job.completion(std::move(outcome));
  }

 private:
  std::deque<Pending> pending_;
};

}  // namespace pellowynd::testing
