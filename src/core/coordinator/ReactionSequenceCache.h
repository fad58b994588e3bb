#pragma once

#include <cstddef>
#include <filesystem>
#include <list>
#include <optional>
#include <unordered_map>

#include "core/images/AnimatedImageSequence.h"
#include "core/support/Geometry.h"

namespace pellowynd {

// Decoded images by file, of reactions and of the persistent rotation alike, bounded by the
// memory their frames take; the entry used least recently goes first. A dropped entry is simply
// decoded again the next time. An image larger than the whole bound is not kept at all. A
// sequence whose frames still arrive counts at its full size from the start, and one whose
// decode failed on a later frame is dropped. Main thread only.
class ReactionSequenceCache {
 public:
  // 64 MiB: at the default 320-point panel a 36-frame reaction decoded at panel size takes
  // about 15 MiB, so the last four such reactions (and many more small ones) stay ready, while
  // the cache never grows past about one and a half times the resident size of the rest of
  // the application.
  static constexpr std::size_t defaultByteLimit = std::size_t{64} << 20;

  explicit ReactionSequenceCache(std::size_t byteLimit = defaultByteLimit) : byteLimit_(byteLimit) {}

  // The cached sequence, now the most recently used; none when it is not cached or was decoded
  // for fewer pixels than `largestPixelSize` asks for (none: the image's own size).
  std::optional<AnimatedImageSequence> find(const std::filesystem::path& file,
                                            const std::optional<Size>& largestPixelSize = std::nullopt);
  // Stores (or replaces) the sequence for the file, decoded for at most `largestPixelSize`
  // (none: at the image's own size), and drops the least recently used entries until the total
  // fits the bound.
  void insert(const std::filesystem::path& file, AnimatedImageSequence sequence,
              const std::optional<Size>& largestPixelSize = std::nullopt);
  void clear();
  // Drops the file's entry when its decode failed after the sequence was handed over.
  void dropFailed(const std::filesystem::path& file);

  std::size_t count() const { return entries_.size(); }
  std::size_t bytes() const { return bytes_; }
  std::size_t byteLimit() const { return byteLimit_; }
  bool contains(const std::filesystem::path& file) const { return index_.contains(file); }
  // Whether find() would answer, without making the entry the most recently used.
  bool contains(const std::filesystem::path& file, const std::optional<Size>& largestPixelSize) const;

  // The pixel memory of the sequence's frames; a bitmap shared by several frames counts once.
  // Frames still to come count as large as the first.
  static std::size_t byteCost(const AnimatedImageSequence& sequence);

 private:
  struct Entry {
    std::filesystem::path file;
    AnimatedImageSequence sequence;
    std::optional<Size> decodedFor;
    std::size_t cost;
  };
  struct PathHash {
    std::size_t operator()(const std::filesystem::path& p) const { return std::filesystem::hash_value(p); }
  };
  void erase(std::list<Entry>::iterator it);
  static bool fits(const Entry& entry, const std::optional<Size>& largestPixelSize);

  std::size_t byteLimit_;
  std::size_t bytes_ = 0;
  std::list<Entry> entries_;  // most recently used first
  std::unordered_map<std::filesystem::path, std::list<Entry>::iterator, PathHash> index_;
};

}  // namespace pellowynd
