/*
 * Picks an image by its id, with a null image for an unknown one, and scales it down for the
 * requested size.
 */
#include "interface/TovrelArtworkImageProvider.h"

#include "interface/TovrelArtwork.h"

namespace pellowynd {

TovrelArtworkImageProvider::TovrelArtworkImageProvider() : QQuickImageProvider(QQuickImageProvider::Image) {}

QImage TovrelArtworkImageProvider::requestImage(const QString& id, QSize* size, const QSize& requestedSize) {
  QImage image;
  if (id == QLatin1String("wallpaper")) {
    image = TovrelArtwork::wallpaper();
  } else if (id == QLatin1String("menubaricon")) {
    image = TovrelArtwork::menuBarIcon();
  }
  // Reports the size before scaling, as Qt expects. A 2560x1440 image requested at 1280x800 is
  // then returned as 1422x800, covering the request.
  if (size) *size = image.size();
  if (!image.isNull() && requestedSize.width() > 0 && requestedSize.height() > 0 &&
      (image.width() > requestedSize.width() || image.height() > requestedSize.height())) {
    image = image.scaled(requestedSize, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
  }
  return image;
}

}  // namespace pellowynd
