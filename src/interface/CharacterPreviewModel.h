#pragma once

#include <QObject>
#include <QUrl>
#include <cstdint>

#include "interface/CharacterPreviewLoader.h"

namespace pellowynd {

// The preview one library browser shows: main thread only. Each browser owns one, with its own
// loader and cache. Only the newest request's result is published; an older one finishing
// late is dropped.
class CharacterPreviewModel : public QObject {
  Q_OBJECT
  Q_PROPERTY(int status READ statusValue NOTIFY resultChanged)
  Q_PROPERTY(bool hasImage READ hasImage NOTIFY resultChanged)
  Q_PROPERTY(qint64 generation READ generation NOTIFY resultChanged)

 public:
  // `largestPixelSide`: the pane's side in device pixels; previews are decoded to fit it.
  // The queue must outlive the model.
  CharacterPreviewModel(MainQueue& mainQueue, int largestPixelSide, QObject* parent = nullptr);
  // For tests: another decoder in place of the default.
  CharacterPreviewModel(MainQueue& mainQueue, CharacterPreviewLoader::Decoder decoder,
                        QObject* parent = nullptr);

  // An empty location means none: "unavailable" at once, and every earlier load is dropped.
  Q_INVOKABLE void load(const QUrl& location);

  const CharacterPreviewResult& result() const { return result_; }
  int statusValue() const { return static_cast<int>(result_.status); }
  bool hasImage() const { return !result_.image.isNull(); }
  qint64 generation() const { return generation_; }

 signals:
  void resultChanged();

 private:
  void publish(CharacterPreviewResult result);

  CharacterPreviewResult result_;
  CharacterPreviewLoader loader_;
  std::int64_t generation_ = 0;
  // Held weakly by the completions of loads in flight, which do nothing once the model is gone.
  std::shared_ptr<int> lifetime_ = std::make_shared<int>(0);
};

}  // namespace pellowynd
