#pragma once

#include <QColor>
#include <QImage>
#include <QSize>
#include <QString>

namespace pellowynd {

// The window's two bundle images and the background composition. The images are read on first
// use from the resource root ("<root>/TovrelWallpaper4K.png", "<root>/MenuBarIcon.png"); a
// missing or unreadable file gives a null image and nothing else. The icon is kept for the
// process; the wallpaper (some 14 MiB decoded) only until releaseWallpaper().
class TovrelArtwork {
 public:
  // The resource root: set by a test (or a screenshot run) before the first image is read;
  // otherwise the program's own resource root (empty when it has none).
  static void setResourceRoot(const QString& folder);
  static QString resourceRoot();

  // The wallpaper, read now unless a prefetch read it already (then its result, waited for).
  static QImage wallpaper();
  // Starts reading the wallpaper on a thread of its own, so that a window can be made while the
  // large image decodes; wallpaper() takes the result. Nothing when it is read or being read.
  static void prefetchWallpaper();
  // Whether there is a wallpaper to show, without decoding it: the decoded image once read,
  // else whether the file's header reads as an image.
  static bool hasWallpaper();
  static const QImage& menuBarIcon();
  // Forgets the decoded wallpaper and the backdrop made from it, once no window shows them; the
  // next use reads it again.
  static void releaseWallpaper();

  // The colour under everything: sRGB 0.035, 0.025, 0.07.
  static QColor baseColor();

  // The four background layers (base colour, the wallpaper filling the size, the leading-to-
  // trailing gradient, the dimming) drawn small and blurred: what the cards' material shows of
  // the window behind them. One entry is kept, for the last size asked.
  static QImage blurredBackdrop(const QSize& windowSize);
  // The size ratio between the window and the image blurredBackdrop() returns.
  static constexpr int backdropScale = 8;

  // A box blur of three passes (close to a Gaussian of the radius); premultiplied ARGB.
  static QImage blurred(const QImage& image, int radius);
};

}  // namespace pellowynd
