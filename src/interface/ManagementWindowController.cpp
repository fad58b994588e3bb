#include "interface/ManagementWindowController.h"

#include <QFile>
#include <QProcess>
#include <QQmlComponent>
#include <QQmlContext>
#include <QQmlEngine>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QVariantMap>
#include <mutex>

#include "interface/AppStateBridge.h"
#include "interface/CardChrome.h"
#include "interface/CharacterLibraryBrowserController.h"
#include "interface/CharacterPreviewImage.h"
#include "interface/ManagementSection.h"
#include "interface/ManagementTexts.h"
#include "interface/SystemSymbols.h"
#include "interface/TovrelArtwork.h"
#include "interface/TovrelArtworkImageProvider.h"
#include "interface/WindowMemory.h"

namespace pellowynd {
namespace {

constexpr char windowDocument[] = "qrc:/pellowynd/interface/qml/ManagementWindow.qml";

QString fromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

ManagementWindowController::ManagementWindowController(AppStateBridge& bridge, QObject* updates,
                                                       QObject* parent)
    : QObject(parent),
      bridge_(bridge),
      updates_(updates),
      accessibilityCommand_(accessibilitySettingsCommand(
          qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
          [](const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); })) {}

ManagementWindowController::~ManagementWindowController() {
  delete window_;
  window_ = nullptr;
}

void ManagementWindowController::registerQmlTypes() {
  static std::once_flag once;
  std::call_once(once, [] {
    qmlRegisterType<CardChrome>("Pellowynd.Interface", 1, 0, "CardChrome");
    qmlRegisterType<CharacterLibraryBrowserController>("Pellowynd.Interface", 1, 0,
                                                       "CharacterLibraryBrowserController");
    qmlRegisterType<CharacterPreviewImage>("Pellowynd.Interface", 1, 0, "CharacterPreviewImage");
  });
}

void ManagementWindowController::create() {
  registerQmlTypes();
  // The dark Material style in its dense form, which suits a desktop window; an explicit style
  // from the environment still wins.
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
  context->setContextProperty(QStringLiteral("management"), this);

  QQmlComponent component(engine_.get(), QUrl(QString::fromLatin1(windowDocument)));
  QVariantMap initial;
  if (!selection_.isEmpty()) initial.insert(QStringLiteral("selection"), selection_);
  QObject* root = component.createWithInitialProperties(initial);
  window_ = qobject_cast<QQuickWindow*>(root);
  if (!window_) {
    qWarning("The management window could not be made: %s", qPrintable(component.errorString()));
    delete root;
    release();
    return;
  }
  // Closing only hides the window; once hidden, it and its engine go (after the close has been
  // handled), keeping only the selected section for the next opening.
  releaseWhenHidden(*window_, *this, [this] { release(); });
}

void ManagementWindowController::release() {
  if (window_) selection_ = window_->property("selection").toString();
  delete window_;
  window_ = nullptr;
  engine_.reset();
  symbols_.reset();
  texts_.reset();
  releaseWindowCaches();
}

void ManagementWindowController::open() {
  if (!window_) create();
  if (!window_) return;
  window_->show();
  window_->raise();
  window_->requestActivate();
}

QVariantList ManagementWindowController::sections() const {
  QVariantList list;
  for (const ManagementSection section : allManagementSections) {
    list.append(QVariantMap{{"title", fromView(title(section))}, {"symbol", fromView(systemImage(section))}});
  }
  return list;
}

bool ManagementWindowController::hasWallpaper() const {
  return !TovrelArtwork::wallpaper().isNull();
}
bool ManagementWindowController::hasMenuBarIcon() const {
  return !TovrelArtwork::menuBarIcon().isNull();
}
bool ManagementWindowController::hasCharacterLibrary() const {
  return QFile::exists(QStringLiteral(":/pellowynd/interface/qml/CharacterLibraryBrowser.qml"));
}

bool ManagementWindowController::canOpenAccessibilitySettings() const {
  return accessibilityCommand_.has_value();
}

void ManagementWindowController::setAccessibilitySettingsCommand(std::optional<QStringList> command) {
  accessibilityCommand_ = std::move(command);
}

void ManagementWindowController::openAccessibilitySettings() {
  if (!accessibilityCommand_ || accessibilityCommand_->isEmpty()) return;
  QStringList arguments = *accessibilityCommand_;
  const QString program = arguments.takeFirst();
  QProcess::startDetached(program, arguments);
}

std::optional<QStringList> ManagementWindowController::accessibilitySettingsCommand(
    const QString& currentDesktop, const std::function<bool(const QString&)>& programExists) {
  // XDG_CURRENT_DESKTOP is a colon-separated list, most specific first.
  struct Page {
    const char* desktop;
    QStringList command;
  };
  const Page pages[] = {
      {"GNOME", {"gnome-control-center", "universal-access"}},
      {"Unity", {"gnome-control-center", "universal-access"}},
      {"Budgie", {"gnome-control-center", "universal-access"}},
      {"KDE", {"systemsettings", "kcm_access"}},
      {"X-Cinnamon", {"cinnamon-settings", "universal-access"}},
      {"XFCE", {"xfce4-accessibility-settings"}},
      {"MATE", {"mate-at-properties"}},
  };
  for (const QString& desktop : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    for (const Page& page : pages) {
      if (desktop.compare(QLatin1String(page.desktop), Qt::CaseInsensitive) != 0) continue;
      if (programExists(page.command.first())) return page.command;
    }
  }
  return std::nullopt;
}

}  // namespace pellowynd
