/*
 * Paints a card in layers: a blurred shadow, the piece of the blurred window backdrop that lies
 * behind the card, a light veil and a thin outline. updatePaintNode() records the card's scene
 * position and the window size before the base class takes over, and paint() works from those two
 * members instead of asking the window. Changes of radius, revision or window size only schedule a
 * repaint. The shadow is kept between paints and rebuilt when the card's size or radius no longer
 * matches.
 */
#include "interface/CardChrome.h"

#include <QPainter>
#include <QPainterPath>
#include <QQuickWindow>

#include "interface/TovrelArtwork.h"

namespace pellowynd {
namespace {

constexpr qreal shadowOffsetY = 8;
constexpr int shadowBlur = 18;
// The veil that makes the blurred background read as a light, thin material.
const QColor materialVeil = QColor::fromRgbF(0.78f, 0.74f, 0.92f, 0.10f);
const QColor outline = QColor::fromRgbF(1, 1, 1, 0.12f);

}  // namespace

CardChrome::CardChrome(QQuickItem* parent) : QQuickPaintedItem(parent) {
  setAntialiasing(true);
  // The signal also arrives with a null window when the item leaves one. The backdrop is made for
  // the window's size, so a resize needs a repaint even if the card keeps its own size.
  connect(this, &QQuickItem::windowChanged, this, [this](QQuickWindow* window) {
    if (!window) return;
    connect(window, &QWindow::widthChanged, this, [this] { update(); });
    connect(window, &QWindow::heightChanged, this, [this] { update(); });
  });
}

void CardChrome::setRadius(qreal radius) {
  if (qFuzzyCompare(radius, radius_)) return;
  radius_ = radius;
  emit radiusChanged();
  update();
}

void CardChrome::setRevision(int revision) {
  if (revision == revision_) return;
  revision_ = revision;
  emit revisionChanged();
  // The repaint passes through updatePaintNode(), which is what picks up the card's new scene
  // position.
  update();
}

const QImage& CardChrome::shadowImage(const QSize& cardSize) {
  if (cardSize == shadowSize_ && radius_ == shadowRadius_ && !shadow_.isNull()) return shadow_;
  // Blurred at half size: the shadow has no detail, and this keeps large cards cheap.
  const int pad = shadowBlur;
  // The blur margin is added on both sides before halving: a 200 by 100 card gives a 118 by 68
  // image, with the shape at 9, 9 and 100 by 50 in size. paint() stretches it back to 236 by 136.
  QImage image((cardSize.width() + 2 * pad) / 2, (cardSize.height() + 2 * pad) / 2,
               QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter p(&image);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor::fromRgbF(0, 0, 0, 0.22f));
  p.drawRoundedRect(QRectF(pad / 2.0, pad / 2.0, cardSize.width() / 2.0, cardSize.height() / 2.0),
                    radius_ / 2, radius_ / 2);
  p.end();
  shadow_ = TovrelArtwork::blurred(image, shadowBlur / 6);
  shadowSize_ = cardSize;
  shadowRadius_ = radius_;
  return shadow_;
}

QSGNode* CardChrome::updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) {
  // Offset by the inset, because the backdrop is sampled from the card's corner and not the
  // item's.
  sceneOrigin_ = mapToScene(QPointF(shadowInset, shadowInset));
  windowSize_ = window() ? window()->size() : QSize();
  return QQuickPaintedItem::updatePaintNode(node, data);
}

void CardChrome::paint(QPainter* painter) {
  const QRectF card = boundingRect().adjusted(shadowInset, shadowInset, -shadowInset, -shadowInset);
  // An item 60 points or less in width or height has no room for a card inside its insets.
  if (card.width() <= 0 || card.height() <= 0) return;
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);

  const QImage& shadow = shadowImage(card.size().toSize());
  // The shadow reaches 18 + 8 = 26 points below the card, which stays within the inset of 30.
  painter->drawImage(QRectF(card.x() - shadowBlur, card.y() - shadowBlur + shadowOffsetY,
                            card.width() + 2 * shadowBlur, card.height() + 2 * shadowBlur),
                     shadow);

  QPainterPath shape;
  shape.addRoundedRect(card, radius_, radius_);
  painter->save();
  painter->setClipPath(shape);
  if (windowSize_.isValid()) {
    const QImage backdrop = TovrelArtwork::blurredBackdrop(windowSize_);
    const qreal scale = TovrelArtwork::backdropScale;
    // Scene coordinates divided by the backdrop's scale give the matching rectangle in the smaller
    // backdrop image.
    const QRectF source(sceneOrigin_.x() / scale, sceneOrigin_.y() / scale, card.width() / scale,
                        card.height() / scale);
    painter->drawImage(card, backdrop, source);
  } else {
    painter->fillRect(card, TovrelArtwork::baseColor());
  }
  painter->fillRect(card, materialVeil);
  // Lifts the clip, so the outline is not cut by the card's shape.
  painter->restore();

  painter->setPen(QPen(outline, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin));
  painter->setBrush(Qt::NoBrush);
  // Half a point inwards keeps the 1-point pen wholly inside the card's edge.
  painter->drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), radius_, radius_);
}

}  // namespace pellowynd
