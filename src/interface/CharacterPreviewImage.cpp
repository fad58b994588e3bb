/*
 * Draws the current image of a preview model and repaints when that model reports a new result.
 * setModel() moves the one connection from the old model to the new, and paint() reads the image
 * from the model each time.
 */
#include "interface/CharacterPreviewImage.h"

#include <QPainter>
#include <QPainterPath>

namespace pellowynd {

CharacterPreviewImage::CharacterPreviewImage(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
}

void CharacterPreviewImage::setModel(QObject* model) {
  auto* typed = qobject_cast<CharacterPreviewModel*>(model);
  if (typed == model_) return;
  // Otherwise a replaced model would go on causing repaints.
  disconnect(connection_);
  model_ = typed;
  if (model_)
    connection_ = connect(model_, &CharacterPreviewModel::resultChanged, this, [this] { update(); });
  emit modelChanged();
  update();
}

void CharacterPreviewImage::paint(QPainter* painter) {
  const QRectF bounds(0, 0, width(), height());
  QPainterPath rounded;
  rounded.addRoundedRect(bounds, 12, 12);
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  painter->setClipPath(rounded);
  painter->fillRect(bounds, QColor(0, 0, 0, qRound(0.18 * 255)));
  // Without an image the dark fill already drawn remains as the placeholder.
  if (!model_ || model_->result().image.isNull()) return;
  const QImage& image = model_->result().image;
  // A 400 by 200 image in a 210 by 210 item becomes 210 by 105, placed 52.5 from the top.
  QSizeF fitted = QSizeF(image.size()).scaled(bounds.size(), Qt::KeepAspectRatio);
  const QRectF target(bounds.center().x() - fitted.width() / 2, bounds.center().y() - fitted.height() / 2,
                      fitted.width(), fitted.height());
  painter->drawImage(target, image);
}

}  // namespace pellowynd
