/*
 * Builds small image sequences in memory and hands them out in place of decoded files, so no file
 * is read. decode() logs the call, then looks for a failure set for that path, and otherwise
 * returns the common sequence.
 */
#pragma once

#include <filesystem>
#include <map>
#include <memory>

#include "core/images/AssetDecoding.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

// A sequence of `frameCount` frames of `width` x `height` pixels, each shown for `duration` s.
inline AnimatedImageSequence makeTestSequence(int width = 40, int height = 30, int frameCount = 1,
                                              double duration = 0.1) {
  AnimatedImageSequence sequence;
  // The frames share this one bitmap, so a longer sequence needs no more pixel memory.
  auto bitmap = std::make_shared<Bitmap>();
  bitmap->width = width;
  bitmap->height = height;
  // Both factors are widened first so that the product is not computed in int; 40 x 30 gives 1200
  // pixels.
  bitmap->pixels.assign(static_cast<std::size_t>(width) * static_cast<std::size_t>(height), 0xFF336699u);
  for (int i = 0; i < frameCount; ++i) {
    sequence.frames.push_back(bitmap);
    sequence.frameDurations.push_back(duration);
  }
  sequence.size = Size{static_cast<double>(width), static_cast<double>(height)};
  return sequence;
}

// Decodes every file to `sequence`, except those listed in `failures`.
class FakeAssetDecoder final : public AssetDecoding, public RecordingFake {
 public:
  explicit FakeAssetDecoder(std::string name = "decoder", std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake(std::move(name), std::move(log)) {}

  AnimatedImageSequence sequence = makeTestSequence();
  std::map<std::filesystem::path, AnimatedImageError> failures;

  Result<AnimatedImageSequence, AnimatedImageError> decode(const std::filesystem::path& file) const override {
    record("decode(" + file.filename().string() + ")");
    // The lookup takes the full path, while the log holds just the filename: a failure for
    // /a/x.gif leaves /b/x.gif decodable, though both log decode(x.gif).
    if (const auto found = failures.find(file); found != failures.end()) return fail(found->second);
    return sequence;
  }
};

}  // namespace pellowynd::testing
