#include "interface/SettingsWindowController.h"

#include <QLocale>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>

#include "core/support/FileUrl.h"
#include "interface/AppStateBridge.h"
#include "interface/ManagementTexts.h"
#include "interface/ManagementWindowController.h"
#include "interface/SystemSymbols.h"
#include "interface/TovrelArtworkImageProvider.h"
#include "interface/WindowMemory.h"

namespace pellowynd {
namespace {

constexpr char windowDocument[] = "qrc:/pellowynd/interface/qml/SettingsWindow.qml";

}  // namespace

SettingsWindowController::SettingsWindowController(AppStateBridge& bridge, QObject* updates, QObject* parent)
    : QObject(parent), bridge_(bridge), updates_(updates) {
  connect(&bridge_, &AppStateBridge::settingsChanged, this,
          &SettingsWindowController::localFolderTextChanged);
  if (updates_ && updates_->metaObject()->indexOfSignal("updatesEnabledChanged()") >= 0) {
    connect(updates_, SIGNAL(updatesEnabledChanged()), this, SIGNAL(updatesCaptionChanged()));
  }
}

SettingsWindowController::~SettingsWindowController() {
  delete window_;
  window_ = nullptr;
}

void SettingsWindowController::create() {
  ManagementWindowController::registerQmlTypes();
  if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_STYLE")) qputenv("QT_QUICK_CONTROLS_STYLE", "Material");
  if (qEnvironmentVariableIsEmpty("QT_QUICK_CONTROLS_MATERIAL_VARIANT"))
    qputenv("QT_QUICK_CONTROLS_MATERIAL_VARIANT", "Dense");

  symbols_ = std::make_unique<SystemSymbols>();
  texts_ = std::make_unique<ManagementTexts>();
  engine_ = std::make_unique<QQmlEngine>();
  engine_->addImageProvider(QStringLiteral("tovrel"), new TovrelArtworkImageProvider);
  QQmlContext* context = engine_->rootContext();
  context->setContextProperty(QStringLiteral("app"), &bridge_);
  context->setContextProperty(QStringLiteral("updates"), updates_.data());
  context->setContextProperty(QStringLiteral("symbols"), symbols_.get());
  context->setContextProperty(QStringLiteral("texts"), texts_.get());
  context->setContextProperty(QStringLiteral("settingsWindow"), this);

  QQmlComponent component(engine_.get(), QUrl(QString::fromLatin1(windowDocument)));
  QObject* root = component.create();
  window_ = qobject_cast<QQuickWindow*>(root);
  if (!window_) {
    qWarning("The settings window could not be made: %s", qPrintable(component.errorString()));
    delete root;
    release();
    return;
  }
  // Once hidden, the window and its engine go, after the close has been handled.
  releaseWhenHidden(*window_, *this, [this] { release(); });
}

void SettingsWindowController::release() {
  delete window_;
  window_ = nullptr;
  engine_.reset();
  symbols_.reset();
  texts_.reset();
  releaseWindowCaches();
}

void SettingsWindowController::open() {
  if (!window_) create();
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->requestActivate();
}

QString SettingsWindowController::localFolderText() const {
  const auto& folder = bridge_.state().settings().localAssetDirectory;
  if (!folder) return QStringLiteral("No local folder");
  if (const auto path = pathFromFileUrlText(*folder)) return QString::fromStdString(path->string());
  return QString::fromStdString(*folder);
}

QString SettingsWindowController::updatesCaption() const {
  const bool enabled = updates_ && updates_->property("updatesEnabled").toBool();
  if (!enabled)
    return QStringLiteral("Private Preview builds disable network update checks and are updated manually.");
  return QStringLiteral(
      "Update checks read the release feed over HTTPS with certificate checks; Pellowynd never downloads "
      "or installs an update itself.");
}

QString SettingsWindowController::numberText(double value) {
  return QLocale().toString(value, 'g', QLocale::FloatingPointShortest);
}

QVariant SettingsWindowController::parseNumber(const QString& text) {
  bool ok = false;
  const double value = QLocale().toDouble(text.trimmed(), &ok);
  if (!ok) return {};
  return value;
}

QString SettingsWindowController::twoDigitText(double value) {
  return QLocale().toString(value, 'f', 2);
}

void SettingsWindowController::chooseLocalAssetDirectory(const QUrl& folder) {
  TovrelSettings copy = bridge_.state().settings();
  if (folder.isLocalFile()) {
    copy.localAssetDirectory = fileUrlText(std::filesystem::path(folder.toLocalFile().toStdString()));
  } else {
    copy.localAssetDirectory.reset();
  }
  bridge_.coordinator().commit(copy);
}

void SettingsWindowController::resetPosition() {
  bridge_.resetSavedPosition();
}

void SettingsWindowController::resetToDefaults() {
  bridge_.coordinator().commit(TovrelSettings::defaultValue());
}

}  // namespace pellowynd
