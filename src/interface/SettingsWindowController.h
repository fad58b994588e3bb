#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QUrl>
#include <QVariant>
#include <memory>

#include "interface/QmlWindowScene.h"

class QQuickWindow;

namespace pellowynd {

class AppStateBridge;

// Opens the settings window: one form over every setting of the document, with the update
// channel, the local asset folder and the two resets. Nothing of QML is made before an open();
// the window and its engine are destroyed once it is closed, and made anew by the next open().
// Closing it never quits.
//
// The QML sees `app` (the bridge), `updates` (the update controller, may be null), `symbols`,
// `texts` and `settingsWindow` (this object).
class SettingsWindowController : public QObject {
  Q_OBJECT
  // The local asset folder's path, or "No local folder".
  Q_PROPERTY(QString localFolderText READ localFolderText NOTIFY localFolderTextChanged)
  Q_PROPERTY(QString updatesCaption READ updatesCaption NOTIFY updatesCaptionChanged)
  // Where the folder chooser starts: the local asset folder when one is set and still there,
  // else home.
  Q_PROPERTY(QUrl localFolderLocation READ localFolderLocation NOTIFY localFolderTextChanged)

 public:
  SettingsWindowController(AppStateBridge& bridge, QObject* updates, QObject* parent = nullptr);
  ~SettingsWindowController() override;

  void open();
  bool isCreated() const { return scene_.window() != nullptr; }
  QQuickWindow* window() const { return scene_.window(); }

  QString localFolderText() const;
  QString updatesCaption() const;
  QUrl localFolderLocation() const;

  // A number in the user's locale with its standard precision, and back; an empty value when
  // the text is not a number in that locale.
  Q_INVOKABLE static QString numberText(double value);
  // The same with at most `decimals` fraction digits, without trailing zeros.
  Q_INVOKABLE static QString numberText(double value, int decimals);
  Q_INVOKABLE static QVariant parseNumber(const QString& text);
  // Exactly two fraction digits in the user's locale ("1.00", "1,00").
  Q_INVOKABLE static QString twoDigitText(double value);

  // The folder the user confirmed in the folder chooser; an empty location means none.
  Q_INVOKABLE void chooseLocalAssetDirectory(const QUrl& folder);
  // Forgets the reaction panel's saved position; the character's own position stays.
  Q_INVOKABLE void resetPosition();
  Q_INVOKABLE void resetToDefaults();

 signals:
  void localFolderTextChanged();
  void updatesCaptionChanged();

 private:
  AppStateBridge& bridge_;
  QPointer<QObject> updates_;
  QmlWindowScene scene_;
};

}  // namespace pellowynd
