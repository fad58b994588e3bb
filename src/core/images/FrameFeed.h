#pragma once

#include <cstddef>
#include <functional>
#include <mutex>
#include <optional>
#include <vector>

#include "core/images/Bitmap.h"

namespace pellowynd {

enum class AnimatedImageError;

// The frames of one image that a background decode is still producing, shared between the
// decoding thread, which appends them in order, and every holder of the sequence, which takes
// the ones decoded so far. Settles once: complete, or failed with the error of the frame that
// could not be decoded. Thread-safe.
class FrameFeed {
 public:
  using Settled = std::function<void(std::optional<AnimatedImageError>)>;

  explicit FrameFeed(std::size_t frameCount) : frameCount_(frameCount) {}

  std::size_t frameCount() const { return frameCount_; }
  // Appends the frames decoded after the first `known` to `into`; how many it appended.
  std::size_t takeFrames(std::size_t known, std::vector<SharedBitmap>& into) const;
  std::size_t decodedCount() const;
  bool isSettled() const;
  // The error the decode ended with; none while it runs or once it completed.
  std::optional<AnimatedImageError> error() const;
  // Runs `settled` once the decode ends, on the decoding thread, or at once on the caller's
  // thread when it already has. Several may wait.
  void whenSettled(Settled settled);

  // The decoding thread's side.
  void append(SharedBitmap frame);
  void finish(std::optional<AnimatedImageError> error);

 private:
  const std::size_t frameCount_;
  mutable std::mutex mutex_;
  std::vector<SharedBitmap> frames_;
  bool settled_ = false;
  std::optional<AnimatedImageError> error_;
  std::vector<Settled> waiting_;
};

}  // namespace pellowynd
