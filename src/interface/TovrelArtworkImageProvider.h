#pragma once

#include <QQuickImageProvider>

namespace pellowynd {

// Serves the two bundle images to QML: "image://tovrel/wallpaper" and "image://tovrel/menubaricon".
// A requested size scales the image to cover it (aspect kept), so the wallpaper texture is never
// larger than the window that shows it.
class TovrelArtworkImageProvider : public QQuickImageProvider {
 public:
  TovrelArtworkImageProvider();
  QImage requestImage(const QString& id, QSize* size, const QSize& requestedSize) override;
};

}  // namespace pellowynd
