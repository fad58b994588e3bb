#pragma once

#include <QPointer>
#include <QQuickPaintedItem>

#include "interface/CharacterPreviewModel.h"

namespace pellowynd {

// Paints the preview model's image scaled to fit with its aspect ratio kept, smoothly, over a
// black fill at 18 % opacity, all clipped to a rectangle with corners of radius 12.
class CharacterPreviewImage : public QQuickPaintedItem {
  Q_OBJECT
  Q_PROPERTY(QObject* model READ model WRITE setModel NOTIFY modelChanged)

 public:
  explicit CharacterPreviewImage(QQuickItem* parent = nullptr);
  QObject* model() const { return model_; }
  void setModel(QObject* model);
  void paint(QPainter* painter) override;

 signals:
  void modelChanged();

 private:
  QPointer<CharacterPreviewModel> model_;
  QMetaObject::Connection connection_;
};

}  // namespace pellowynd
