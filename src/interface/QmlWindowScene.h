#pragma once

#include <QString>
#include <QVariantMap>
#include <functional>
#include <memory>

class QObject;
class QQmlEngine;
class QQuickWindow;

namespace pellowynd {

class AppStateBridge;
class ManagementTexts;
class SystemSymbols;

// The QML engine and window of one of the application's windows, made on demand and let go of
// once the window is closed. Every document sees `app` (the bridge), `updates` (the update
// controller, may be null), `symbols`, `texts` and its own controller under the name given.
class QmlWindowScene {
 public:
  QmlWindowScene();
  ~QmlWindowScene();
  QmlWindowScene(const QmlWindowScene&) = delete;
  QmlWindowScene& operator=(const QmlWindowScene&) = delete;

  // Makes the engine and the window of `document` (a qrc URL) with the dark Material style; on
  // failure logs why, keeps nothing and returns null. Once the window is hidden, `onHidden` runs
  // (after the close was handled), unless it is shown again first or `owner` is gone.
  QQuickWindow* create(const char* document, AppStateBridge& bridge, QObject* updates,
                       const QString& controllerName, QObject& controller,
                       const QVariantMap& initialProperties, std::function<void()> onHidden);
  // Destroys the window and the engine and hands the memory they held back to the system.
  void release();
  // Shows the window, raises it and gives it the focus.
  void present();

  QQuickWindow* window() const { return window_; }
  QQmlEngine* engine() const { return engine_.get(); }

 private:
  std::unique_ptr<SystemSymbols> symbols_;
  std::unique_ptr<ManagementTexts> texts_;
  std::unique_ptr<QQmlEngine> engine_;
  QQuickWindow* window_ = nullptr;
};

}  // namespace pellowynd
