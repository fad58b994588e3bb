#pragma once

#include <QImage>

namespace pellowynd {

enum class CharacterPreviewStatus { available, unavailable, invalid };

// What the preview pane shows for one artwork file. `image` is non-null exactly when the
// status is `available`.
struct CharacterPreviewResult {
  CharacterPreviewStatus status = CharacterPreviewStatus::unavailable;
  QImage image;
};

}  // namespace pellowynd
