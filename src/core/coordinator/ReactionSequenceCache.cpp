#include "core/coordinator/ReactionSequenceCache.h"

#include <unordered_set>

namespace pellowynd {

std::optional<AnimatedImageSequence> ReactionSequenceCache::find(
    const std::filesystem::path& file, const std::optional<Size>& largestPixelSize) {
  const auto found = index_.find(file);
  if (found == index_.end()) return std::nullopt;
  if (const auto& decodedFor = found->second->decodedFor) {
    // Scaled down for a smaller panel: shown larger now, it would be blurred.
    if (!largestPixelSize || largestPixelSize->width > decodedFor->width ||
        largestPixelSize->height > decodedFor->height) {
      return std::nullopt;
    }
  }
  entries_.splice(entries_.begin(), entries_, found->second);
  return found->second->sequence;
}

void ReactionSequenceCache::insert(const std::filesystem::path& file, AnimatedImageSequence sequence,
                                   const std::optional<Size>& largestPixelSize) {
  if (const auto found = index_.find(file); found != index_.end()) erase(found->second);
  const std::size_t cost = byteCost(sequence);
  if (cost > byteLimit_) return;
  entries_.push_front(Entry{file, std::move(sequence), largestPixelSize, cost});
  index_.emplace(file, entries_.begin());
  bytes_ += cost;
  while (bytes_ > byteLimit_) erase(std::prev(entries_.end()));
}

void ReactionSequenceCache::clear() {
  entries_.clear();
  index_.clear();
  bytes_ = 0;
}

void ReactionSequenceCache::erase(std::list<Entry>::iterator it) {
  bytes_ -= it->cost;
  index_.erase(it->file);
  entries_.erase(it);
}

std::size_t ReactionSequenceCache::byteCost(const AnimatedImageSequence& sequence) {
  std::unordered_set<const Bitmap*> seen;
  std::size_t total = 0;
  for (const auto& frame : sequence.frames) {
    if (!frame || !seen.insert(frame.get()).second) continue;
    total += frame->pixels.size() * sizeof(std::uint32_t);
  }
  return total;
}

}  // namespace pellowynd
