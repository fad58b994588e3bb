/*
 * Loads the tray picture once and keeps the result, even a failed one, for the rest of the
 * process.
 */
#include "interface/MenuBarIconImage.h"

#include "platform/linux/ResourcePaths.h"

namespace pellowynd {

const std::optional<QImage>& menuBarIconImage() {
  static const std::optional<QImage> image = []() -> std::optional<QImage> {
    const auto file = resourceFile("MenuBarIcon", "png");
    if (!file) return std::nullopt;
    QImage loaded(QString::fromStdString(file->string()));
    if (loaded.isNull()) return std::nullopt;
    // A 36-pixel-wide picture gets ratio 2, so it counts as 18 wide.
    loaded.setDevicePixelRatio(loaded.width() / 18.0);
    return loaded;
  }();
  return image;
}

}  // namespace pellowynd
