/*
 * Builds one QML window together with the engine and helper objects its document reads, and takes
 * them down as a unit. create() fills the root context before it loads the document, then arranges
 * the release on hiding; present() shows the result, and release() empties the scene so that
 * create() can run again. The context keeps plain pointers to the bridge and the controllers and
 * does not own them, so they must outlive the engine.
 */
#include "interface/QmlWindowScene.h"

#include <QGuiApplication>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <functional>

#include "interface/AppStateBridge.h"
#include "interface/ManagementTexts.h"
#include "interface/ManagementWindowController.h"
#include "interface/SystemSymbols.h"
#include "interface/TovrelArtworkImageProvider.h"
#include "interface/WindowMemory.h"
#include "interface/WindowScreenFit.h"
#include "platform/x11/X11WindowBackground.h"

namespace pellowynd {

QmlWindowScene::QmlWindowScene() = default;

QmlWindowScene::~QmlWindowScene() {
  // The window goes first, while the engine and the context objects its bindings read still exist.
  // The members follow in reverse order of declaration, the engine before the texts and symbols.
  delete window_;
  window_ = nullptr;
}

QQuickWindow* QmlWindowScene::create(const char* document, AppStateBridge& bridge, QObject* updates,
                                     const QString& controllerName, QObject& controller,
                                     const QVariantMap& initialProperties, std::function<void()> onHidden) {
  // Types and style variables have to be in place before the component below loads: the document's
  // imports need the types, and Qt Quick Controls picks its style at its first import.
  ManagementWindowController::registerQmlTypes();
  // The dark Material style in its dense form, which suits a desktop window; an explicit style
  // from the environment still wins.
  if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_MATERIAL_VARIANT"))
    qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");

  symbols_ = std::make_unique<SystemSymbols>();
  texts_ = std::make_unique<ManagementTexts>();
  engine_ = std::make_unique<QQmlEngine>();
  // The engine takes ownership of the provider.
  engine_->addImageProvider(QStringLiteral("tovrel"), new TovrelArtworkImageProvider);
  QQmlContext* context = engine_->rootContext();
  context->setContextProperty(QStringLiteral("app"), &bridge);
  context->setContextProperty(QStringLiteral("updates"), updates);
  context->setContextProperty(QStringLiteral("symbols"), symbols_.get());
  context->setContextProperty(QStringLiteral("texts"), texts_.get());
  context->setContextProperty(controllerName, &controller);

  QQmlComponent component(engine_.get(), QUrl(QString::fromLatin1(document)));
  QObject* root = component.createWithInitialProperties(initialProperties);
  window_ = qobject_cast<QQuickWindow*>(root);
  // The cast gives null when nothing was created and also when the root object is no window. In
  // the second case window_ does not point to the root, so release() would miss it and it is
  // deleted here.
  if (!window_) {
    qWarning("The window %s could not be made: %s", document, qPrintable(component.errorString()));
    delete root;
    release();
    return nullptr;
  }
  releaseWhenHidden(*window_, controller, std::move(onHidden));
  // The window shows its own colour from the moment it is mapped, not black until its first
  // frame is drawn.
  if (QGuiApplication::platformName() == QLatin1String("xcb")) {
    const QColor colour = window_->color();
    X11WindowBackground::fill(window_->winId(), static_cast<std::uint8_t>(colour.red()),
                              static_cast<std::uint8_t>(colour.green()), static_cast<std::uint8_t>(colour.blue()));
  }
  return window_;
}

void QmlWindowScene::release() {
  delete window_;
  window_ = nullptr;
  engine_.reset();
  symbols_.reset();
  texts_.reset();
  releaseWindowCaches();
}

void QmlWindowScene::present() {
  if (!window_) return;
  // Only a hidden window is fitted; presenting one that is already visible just raises it and asks
  // for the focus.
  if (!window_->isVisible()) WindowScreenFit::fit(*window_);
  window_->show();
  window_->raise();
  window_->requestActivate();
}

}  // namespace pellowynd
