#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <functional>
#include <memory>
#include <optional>

#include "interface/QmlWindowScene.h"

class QQmlEngine;
class QQuickWindow;

namespace pellowynd {

class AppStateBridge;

// Opens the management window "Pellowynd". Nothing of QML is made before an open(): the engine
// and the window are made then and destroyed again once the window is closed (it is seldom open,
// and both are large); a later open() makes them anew with the same section selected. Closing
// the window never quits.
//
// The QML sees `app` (the AppStateBridge), `updates` (the update controller, may be null),
// `symbols`, `texts` and `management` (this object: the sections, the two bundle images and the
// accessibility settings link).
class ManagementWindowController : public QObject {
  Q_OBJECT
  Q_PROPERTY(QVariantList sections READ sections CONSTANT)
  Q_PROPERTY(bool hasWallpaper READ hasWallpaper CONSTANT)
  Q_PROPERTY(bool hasMenuBarIcon READ hasMenuBarIcon CONSTANT)
  Q_PROPERTY(bool hasCharacterLibrary READ hasCharacterLibrary CONSTANT)
  Q_PROPERTY(bool canOpenAccessibilitySettings READ canOpenAccessibilitySettings CONSTANT)

 public:
  ManagementWindowController(AppStateBridge& bridge, QObject* updates, QObject* parent = nullptr);
  ~ManagementWindowController() override;

  // Makes the window the first time, then shows it, raises it and gives it the focus.
  void open();
  bool isCreated() const { return scene_.window() != nullptr; }
  // The window while it exists (for tests and screenshots); null before an open() and once closed.
  QQuickWindow* window() const { return scene_.window(); }
  QQmlEngine* engine() const { return scene_.engine(); }

  // Registers the C++ items the QML documents of both windows use; idempotent.
  static void registerQmlTypes();

  QVariantList sections() const;
  bool hasWallpaper() const;
  bool hasMenuBarIcon() const;
  // Whether the character library browser is among the documents of this build.
  bool hasCharacterLibrary() const;
  bool canOpenAccessibilitySettings() const;
  // Opens the desktop's accessibility settings, where one is known; the outcome is not examined.
  Q_INVOKABLE void openAccessibilitySettings();
  // Replaces the command found from the desktop (none hides the link).
  void setAccessibilitySettingsCommand(std::optional<QStringList> command);

  // The command that opens the accessibility settings of a desktop (XDG_CURRENT_DESKTOP), given a
  // lookup of programs on the PATH; none where no such settings page is known.
  static std::optional<QStringList> accessibilitySettingsCommand(
      const QString& currentDesktop, const std::function<bool(const QString&)>& programExists);

 private:
  void create();
  void release();

  AppStateBridge& bridge_;
  QPointer<QObject> updates_;
  QmlWindowScene scene_;
  // The section selected when the window was last closed; empty before that.
  QString selection_;
  std::optional<QStringList> accessibilityCommand_;
};

}  // namespace pellowynd
