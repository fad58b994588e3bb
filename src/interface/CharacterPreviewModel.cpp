/*
 * Turns each request into a numbered generation and hands it to the loader, whose answer comes
 * back through a callback to publish(). publish() stores the result before it emits, so a slot
 * reading the properties sees the new values.
 */
#include "interface/CharacterPreviewModel.h"

namespace pellowynd {

CharacterPreviewModel::CharacterPreviewModel(MainQueue& mainQueue, int largestPixelSide, QObject* parent)
    : CharacterPreviewModel(
          mainQueue,
          [largestPixelSide](const QUrl& location) {
            return CharacterPreviewLoader::decodePreview(location, largestPixelSide);
          },
          parent) {}

CharacterPreviewModel::CharacterPreviewModel(MainQueue& mainQueue, CharacterPreviewLoader::Decoder decoder,
                                             QObject* parent)
    : QObject(parent), loader_(mainQueue, std::move(decoder)) {}

void CharacterPreviewModel::load(const QUrl& location) {
  // Counting before the empty check lets an empty location outdate a pending load: with 1 in
  // flight it becomes 2, and answer 1 is dropped.
  const std::int64_t requested = ++generation_;
  if (location.isEmpty()) {
    publish({CharacterPreviewStatus::unavailable, {}});
    return;
  }
  loader_.load(location, [this, alive = std::weak_ptr<int>(lifetime_),
                          requested](const CharacterPreviewResult& result) {
    // The lifetime is tested first, because generation_ may not be read once the model is
    // destroyed.
    if (alive.lock() && generation_ == requested) publish(result);
  });
}

void CharacterPreviewModel::publish(CharacterPreviewResult result) {
  result_ = std::move(result);
  emit resultChanged();
}

}  // namespace pellowynd
