#pragma once

#include <QImage>
#include <QQuickPaintedItem>

namespace pellowynd {

// The chrome of every card of the management window: a soft shadow (black at 0.22, blur 18,
// 8 points down), the translucent "ultra-thin" material — the blurred window background seen
// through a light veil — and a 1-point white outline at 0.12, all in one rounded rectangle of
// `radius`. The item is larger than its card by `inset` on every edge to leave room for the
// shadow. The material follows the card when it moves in a scroll view: bump `revision`.
class CardChrome : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(qreal radius READ radius WRITE setRadius NOTIFY radiusChanged)
  Q_PROPERTY(qreal inset READ inset CONSTANT)
  Q_PROPERTY(int revision READ revision WRITE setRevision NOTIFY revisionChanged)

 public:
  explicit CardChrome(QQuickItem* parent = nullptr);

  qreal radius() const { return radius_; }
  void setRadius(qreal radius);
  static constexpr qreal shadowInset = 30;
  qreal inset() const { return shadowInset; }
  int revision() const { return revision_; }
  void setRevision(int revision);

  void paint(QPainter* painter) override;

 protected:
  QSGNode* updatePaintNode(QSGNode* node, UpdatePaintNodeData* data) override;

 signals:
  void radiusChanged();
  void revisionChanged();

 private:
  const QImage& shadowImage(const QSize& cardSize);

  qreal radius_ = 18;
  int revision_ = 0;
  QImage shadow_;
  QSize shadowSize_;
  qreal shadowRadius_ = -1;
  // Taken while the scene is synchronised (the GUI thread waits then), because paint() may run
  // on the render thread.
  QPointF sceneOrigin_;
  QSize windowSize_;
};

}  // namespace pellowynd
