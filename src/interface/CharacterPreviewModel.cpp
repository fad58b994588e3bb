#include "interface/CharacterPreviewModel.h"

#include <QCoreApplication>
#include <QMetaObject>
#include <QPointer>

namespace pellowynd {

CharacterPreviewModel::CharacterPreviewModel(int largestPixelSide, QObject* parent)
    : CharacterPreviewModel(
          [largestPixelSide](const QUrl& location) {
            return CharacterPreviewLoader::decodePreview(location, largestPixelSide);
          },
          parent) {}

CharacterPreviewModel::CharacterPreviewModel(CharacterPreviewLoader::Decoder decoder, QObject* parent)
    : QObject(parent), loader_(std::move(decoder)) {}

void CharacterPreviewModel::load(const QUrl& location) {
  const std::int64_t requested = ++generation_;
  if (location.isEmpty()) {
    publish({CharacterPreviewStatus::unavailable, {}});
    return;
  }
  QPointer<CharacterPreviewModel> self(this);
  loader_.load(location, [self, requested](const CharacterPreviewResult& result) {
    // On the loader's thread: hop to the main thread, where the model lives and can be
    // destroyed, and look at it only there.
    QMetaObject::invokeMethod(
        QCoreApplication::instance(),
        [self, requested, result] {
          if (self && self->generation_ == requested) self->publish(result);
        },
        Qt::QueuedConnection);
  });
}

void CharacterPreviewModel::publish(CharacterPreviewResult result) {
  result_ = std::move(result);
  emit resultChanged();
}

}  // namespace pellowynd
