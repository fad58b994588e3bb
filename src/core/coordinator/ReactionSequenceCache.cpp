/*
 * Keeps decoded sequences in a list ordered by use, with a map from file to list position, and
 * evicts from the tail while the summed costs exceed the limit. The list, the map and the byte
 * total must change together: erase() does this for one entry and clear() for all. A sequence may
 * still be decoding when it is stored, so lookups also look at its feed.
 */
#include "core/coordinator/ReactionSequenceCache.h"

#include <unordered_set>

namespace pellowynd {

bool ReactionSequenceCache::fits(const Entry& entry, const std::optional<Size>& largestPixelSize) {
  const auto& decodedFor = entry.decodedFor;
  // Scaled down for a smaller panel: shown larger now, it would be blurred.
  return !decodedFor || (largestPixelSize && largestPixelSize->width <= decodedFor->width &&
                         largestPixelSize->height <= decodedFor->height);
}

bool ReactionSequenceCache::contains(const std::filesystem::path& file,
                                     const std::optional<Size>& largestPixelSize) const {
  const auto found = index_.find(file);
  return found != index_.end() && fits(*found->second, largestPixelSize) &&
         !(found->second->sequence.feed && found->second->sequence.feed->error());
}

std::optional<AnimatedImageSequence> ReactionSequenceCache::find(
    const std::filesystem::path& file, const std::optional<Size>& largestPixelSize) {
  const auto found = index_.find(file);
  if (found == index_.end()) return std::nullopt;
  if (!fits(*found->second, largestPixelSize)) return std::nullopt;
  AnimatedImageSequence& sequence = found->second->sequence;
  // Noted before catchUp(), which can drop the feed: a feed that is gone while frames are still
  // missing means a failed decode.
  const bool wasDecoding = sequence.feed != nullptr;
  sequence.catchUp();
  if (wasDecoding && sequence.frames.size() < sequence.frameCount() && !sequence.feed) {
    erase(found->second);  // its decode failed
    return std::nullopt;
  }
  // Splicing relinks the node in place, so the iterator held in index_ stays valid.
  entries_.splice(entries_.begin(), entries_, found->second);
  return sequence;
}

void ReactionSequenceCache::dropFailed(const std::filesystem::path& file) {
  const auto found = index_.find(file);
  if (found == index_.end()) return;
  const auto& feed = found->second->sequence.feed;
  if (feed && feed->error()) erase(found->second);
}

void ReactionSequenceCache::insert(const std::filesystem::path& file, AnimatedImageSequence sequence,
                                   const std::optional<Size>& largestPixelSize) {
  // The old entry goes first, even if the new sequence then proves too large to keep.
  if (const auto found = index_.find(file); found != index_.end()) erase(found->second);
  const std::size_t cost = byteCost(sequence);
  // No single entry exceeds the limit, so the eviction below stops before it reaches the new front
  // entry.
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
  // Must precede the list erase, which destroys the node that holds it->file.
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
  // With 36 frames expected, 10 present and 102,400 pixels in the first, the missing 26 add 26 x
  // 102,400 x 4 = 10,649,600 bytes.
  if (sequence.isDecoding() && !sequence.frames.empty() && sequence.frames.front()) {
    total += (sequence.frameCount() - sequence.frames.size()) * sequence.frames.front()->pixels.size() *
             sizeof(std::uint32_t);
  }
  return total;
}

}  // namespace pellowynd
