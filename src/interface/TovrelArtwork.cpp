/*
 * Loads the wallpaper and the menu bar icon, and composes the small blurred backdrop from the
 * wallpaper. A file is found through the resource root, decoded by QImageReader and turned into
 * premultiplied ARGB, the format the blur works on. The root, the wallpaper with its pending read,
 * and the backdrop each have their own mutex. Where locks nest, the order is backdrop, then
 * wallpaper, then root; taking them in another order could deadlock.
 */
#include "interface/TovrelArtwork.h"

#include "interface/MenuBarIconImage.h"
#include "platform/linux/ResourcePaths.h"

#include <QDir>
#include <QImageReader>
#include <QLinearGradient>
#include <QMutex>
#include <QMutexLocker>
#include <QPainter>
#include <algorithm>
#include <future>
#include <mutex>
#include <optional>
#include <vector>

namespace pellowynd {
namespace {

QMutex& rootMutex() {
  static QMutex mutex;
  return mutex;
}

QString& configuredRoot() {
  static QString root;
  return root;
}

// The wallpaper is only ever shown at window size; a larger decode would keep tens of
// megabytes for nothing, so it is read at no more than this.
constexpr QSize largestWallpaper(2560, 1600);

QString bundleImageFile(const QString& name) {
  const QString root = TovrelArtwork::resourceRoot();
  return root.isEmpty() ? QString() : QDir(root).filePath(name + QStringLiteral(".png"));
}

// An invalid `largest`, the default, means full size. Otherwise an image too big in either
// direction is scaled while it is read, aspect kept: 3840x2160 within 2560x1600 becomes 2560x1440.
// A missing root or an unreadable file gives a null image.
QImage loadBundleImage(const QString& name, const QSize& largest = {}) {
  const QString file = bundleImageFile(name);
  if (file.isEmpty()) return {};
  QImageReader reader(file);
  if (largest.isValid() && reader.size().isValid() &&
      (reader.size().width() > largest.width() || reader.size().height() > largest.height())) {
    reader.setScaledSize(reader.size().scaled(largest, Qt::KeepAspectRatio));
  }
  QImage image = reader.read();
  if (image.isNull()) return {};
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Blurs one row or column in place with a running sum, so the cost per pixel does not grow with
// the radius. `stride` is the distance in pixels between neighbours: 1 along a row, the row length
// down a column. The input is copied to `scratch` first because the sum still needs pixels that
// have been overwritten.
void blurLine(QRgb* line, int count, int stride, int radius, std::vector<QRgb>& scratch) {
  scratch.resize(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) scratch[static_cast<size_t>(i)] = line[i * stride];
  const int window = 2 * radius + 1;
  int sum[4] = {0, 0, 0, 0};
  auto add = [&](QRgb pixel, int sign) {
    sum[0] += sign * qAlpha(pixel);
    sum[1] += sign * qRed(pixel);
    sum[2] += sign * qGreen(pixel);
    sum[3] += sign * qBlue(pixel);
  };
  // Positions outside the line repeat its edge pixel, so borders do not darken. With radius 1, the
  // values 0, 0, 90, 90 become 0, 30, 60, 90.
  auto at = [&](int i) { return scratch[static_cast<size_t>(std::clamp(i, 0, count - 1))]; };
  for (int i = -radius; i <= radius; ++i) add(at(i), 1);
  for (int i = 0; i < count; ++i) {
    // All four channels are divided by the same window, so no colour can exceed its alpha and the
    // pixel stays valid premultiplied ARGB.
    line[i * stride] = qRgba(sum[1] / window, sum[2] / window, sum[3] / window, sum[0] / window);
    // Moves the window on to i + 1: the leftmost pixel leaves and the next one on the right
    // enters.
    add(at(i - radius), -1);
    add(at(i + radius + 1), 1);
  }
}

}  // namespace

void TovrelArtwork::setResourceRoot(const QString& folder) {
  QMutexLocker lock(&rootMutex());
  configuredRoot() = folder;
}

QString TovrelArtwork::resourceRoot() {
  QMutexLocker lock(&rootMutex());
  if (!configuredRoot().isEmpty()) return configuredRoot();
  // The qualified name reaches the namespace's function; a plain resourceRoot() here would call
  // this method again.
  const auto root = pellowynd::resourceRoot();
  return root ? QString::fromStdString(root->string()) : QString();
}

namespace {

// Guards both the cached wallpaper and the pending read, which change together.
QMutex& wallpaperMutex() {
  static QMutex mutex;
  return mutex;
}

// The decoded wallpaper, or none when not read yet; null inside when it could not be read.
std::optional<QImage>& wallpaperCache() {
  static std::optional<QImage> image;
  return image;
}

// A read started ahead of its first use, until wallpaper() takes its result.
std::shared_future<QImage>& pendingWallpaper() {
  static std::shared_future<QImage> read;
  return read;
}

const QString wallpaperName = QStringLiteral("TovrelWallpaper4K");

QImage readWallpaper() {
  return loadBundleImage(wallpaperName, largestWallpaper);
}

QMutex& backdropMutex() {
  static QMutex mutex;
  return mutex;
}

// The cached backdrop with the window size it was made for, not the smaller size of its image.
struct Backdrop {
  QSize size;
  QImage image;
};

Backdrop& backdropCache() {
  static Backdrop backdrop;
  return backdrop;
}

}  // namespace

QImage TovrelArtwork::wallpaper() {
  QMutexLocker lock(&wallpaperMutex());
  auto& cache = wallpaperCache();
  if (!cache) {
    auto& pending = pendingWallpaper();
    // The lock is held through the read or the wait, so callers arriving together share one
    // decode. The reading thread does not take this mutex and can finish meanwhile. A null result
    // is cached too, so a failed read is not repeated until releaseWallpaper().
    cache = pending.valid() ? pending.get() : readWallpaper();
    pending = {};
  }
  return *cache;
}

void TovrelArtwork::prefetchWallpaper() {
  QMutexLocker lock(&wallpaperMutex());
  if (wallpaperCache() || pendingWallpaper().valid()) return;
  // The async policy forces a thread; the default policy could defer the decode until wallpaper()
  // asks for it.
  pendingWallpaper() = std::async(std::launch::async, readWallpaper).share();
}

bool TovrelArtwork::hasWallpaper() {
  {
    QMutexLocker lock(&wallpaperMutex());
    if (const auto& cache = wallpaperCache()) return !cache->isNull();
  }
  const QString file = bundleImageFile(wallpaperName);
  if (file.isEmpty()) return false;
  QImageReader reader(file);
  return reader.canRead() && reader.size().isValid();
}

void TovrelArtwork::releaseWallpaper() {
  {
    QMutexLocker lock(&wallpaperMutex());
    wallpaperCache().reset();
    pendingWallpaper() = {};  // a read still running is waited for
  }
  // Taken after the wallpaper lock is released: blurredBackdrop() holds this mutex while it calls
  // wallpaper(), so nesting them the other way round could deadlock.
  QMutexLocker lock(&backdropMutex());
  backdropCache() = Backdrop();
}

const QImage& TovrelArtwork::menuBarIcon() {
  // The same process-wide image as the tray's, unless a test pointed at its own resources.
  static const QImage image = [] {
    // The answer is copied out so that the lock is gone before loadBundleImage(), which locks the
    // same non-recursive mutex through resourceRoot().
    bool configured = false;
    {
      QMutexLocker lock(&rootMutex());
      configured = !configuredRoot().isEmpty();
    }
    if (configured) return loadBundleImage(QStringLiteral("MenuBarIcon"));
    return menuBarIconImage().value_or(QImage());
  }();
  return image;
}

QColor TovrelArtwork::baseColor() {
  return QColor::fromRgbF(0.035f, 0.025f, 0.07f, 1.0f);
}

QImage TovrelArtwork::blurred(const QImage& source, int radius) {
  QImage image = source.convertToFormat(QImage::Format_ARGB32_Premultiplied);
  if (radius <= 0 || image.isNull()) return image;
  std::vector<QRgb> scratch;
  const int width = image.width();
  const int height = image.height();
  // bits() detaches the image, so the caller's source keeps its pixels even when the conversion
  // shared them.
  auto* pixels = reinterpret_cast<QRgb*>(image.bits());
  const int stride = static_cast<int>(image.bytesPerLine() / 4);
  for (int pass = 0; pass < 3; ++pass) {
    for (int y = 0; y < height; ++y) blurLine(pixels + y * stride, width, 1, radius, scratch);
    for (int x = 0; x < width; ++x) blurLine(pixels + x, height, stride, radius, scratch);
  }
  return image;
}

QImage TovrelArtwork::blurredBackdrop(const QSize& windowSize) {
  QMutexLocker lock(&backdropMutex());
  auto& [cachedSize, cached] = backdropCache();
  if (windowSize == cachedSize && !cached.isNull()) return cached;

  // A 1200x800 window gives 150x100. The lower bound of 1 keeps a window under 8 pixels from
  // asking for an empty image.
  const QSize small((std::max)(1, windowSize.width() / backdropScale),
                    (std::max)(1, windowSize.height() / backdropScale));
  QImage image(small, QImage::Format_ARGB32_Premultiplied);
  const QColor base = baseColor();
  image.fill(base);
  QPainter painter(&image);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  if (const QImage& art = wallpaper(); !art.isNull()) {
    // Scaled to fill: aspect kept, overflow cropped around the centre.
    const QSize filled = art.size().scaled(small, Qt::KeepAspectRatioByExpanding);
    // Art of 2560x1440 on 150x100 is scaled to 177x100 and starts at x = -13, so both sides are
    // cropped about equally. Without art the base colour stays.
    const QRect target(QPoint((small.width() - filled.width()) / 2, (small.height() - filled.height()) / 2),
                       filled);
    painter.drawImage(target, art);
  }
  QLinearGradient gradient(0, 0, small.width(), 0);
  QColor baseHalf = base;
  baseHalf.setAlphaF(0.54f);
  gradient.setColorAt(0, QColor::fromRgbF(0, 0, 0, 0.72f));
  gradient.setColorAt(0.5, baseHalf);
  gradient.setColorAt(1, QColor::fromRgbF(0, 0, 0, 0.28f));
  painter.fillRect(image.rect(), gradient);
  painter.fillRect(image.rect(), QColor::fromRgbF(0, 0, 0, 0.12f));
  painter.end();

  // Radius 3 at this scale equals about 24 window pixels. `cached` and `cachedSize` are references
  // into the cache, so these assignments store the entry.
  cached = blurred(image, 3);
  cachedSize = windowSize;
  return cached;
}

}  // namespace pellowynd
