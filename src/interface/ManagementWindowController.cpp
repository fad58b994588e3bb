/*
 * Builds the management window on demand, shows it, and tears it down after it is closed. open()
 * calls create() only while the scene has no window; the callback given to the scene there leads
 * to release(), which saves the selected section for the next create(). The remaining methods
 * answer what the QML document asks: the list of sections, which resources are present, and
 * whether and how the desktop's accessibility settings can be opened.
 */
#include "interface/ManagementWindowController.h"

#include <QFile>
#include <QProcess>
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
#include "interface/NextReactionAction.h"
#include "interface/PortalFileChooser.h"
#include "interface/TovrelArtwork.h"

namespace pellowynd {
namespace {

constexpr char windowDocument[] = "qrc:/pellowynd/interface/qml/ManagementWindow.qml";

// The size is passed along because a string view need not end in a null character.
QString fromView(std::string_view text) {
  return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

// The desktop is looked up once, here. The bridge is held by reference and must outlive this
// object, whereas the update controller is watched and reads as null once destroyed.
ManagementWindowController::ManagementWindowController(AppStateBridge& bridge, QObject* updates,
                                                       QObject* parent)
    : QObject(parent),
      bridge_(bridge),
      updates_(updates),
      accessibilityCommand_(accessibilitySettingsCommand(
          qEnvironmentVariable("XDG_CURRENT_DESKTOP"),
          [](const QString& program) { return !QStandardPaths::findExecutable(program).isEmpty(); })) {}

ManagementWindowController::~ManagementWindowController() = default;

void ManagementWindowController::registerQmlTypes() {
  // The flag is shared by the whole process, so further calls, also from other controllers,
  // register nothing.
  static std::once_flag once;
  std::call_once(once, [] {
    qmlRegisterType<CardChrome>("Pellowynd.Interface", 1, 0, "CardChrome");
    qmlRegisterType<CharacterLibraryBrowserController>("Pellowynd.Interface", 1, 0,
                                                       "CharacterLibraryBrowserController");
    qmlRegisterType<CharacterPreviewImage>("Pellowynd.Interface", 1, 0, "CharacterPreviewImage");
    qmlRegisterType<PortalFileChooser>("Pellowynd.Interface", 1, 0, "PortalFileChooser");
    qmlRegisterType<NextReactionAction>("Pellowynd.Interface", 1, 0, "NextReactionAction");
  });
}

void ManagementWindowController::create() {
  // The wallpaper is the window's slowest part to make: it decodes while the documents load.
  TovrelArtwork::prefetchWallpaper();
  QVariantMap initial;
  // Before the first close there is no saved section, and the document keeps its own initial
  // selection.
  if (!selection_.isEmpty()) initial.insert(QStringLiteral("selection"), selection_);
  // Closing only hides the window; once hidden, it and its engine go (after the close has been
  // handled), keeping only the selected section for the next opening.
  scene_.create(windowDocument, bridge_, updates_.data(), QStringLiteral("management"), *this, initial,
                [this] { release(); });
}

void ManagementWindowController::release() {
  // Must come before the scene is released, as the property disappears with the window.
  if (QQuickWindow* window = scene_.window()) selection_ = window->property("selection").toString();
  scene_.release();
}

void ManagementWindowController::open() {
  // A window that still exists is only presented again, with its current state.
  if (!scene_.window()) create();
  scene_.present();
}

QVariantList ManagementWindowController::sections() const {
  QVariantList list;
  for (const ManagementSection section : allManagementSections) {
    // The keys "title" and "symbol" are what QML reads from each entry, and the list follows the
    // order of allManagementSections.
    list.append(QVariantMap{{"title", fromView(title(section))}, {"symbol", fromView(systemImage(section))}});
  }
  return list;
}

bool ManagementWindowController::hasWallpaper() const {
  return TovrelArtwork::hasWallpaper();
}
bool ManagementWindowController::hasMenuBarIcon() const {
  return !TovrelArtwork::menuBarIcon().isNull();
}
bool ManagementWindowController::hasCharacterLibrary() const {
  // Looks in the resources compiled into the program, not on the disk.
  return QFile::exists(QStringLiteral(":/pellowynd/interface/qml/CharacterLibraryBrowser.qml"));
}

bool ManagementWindowController::canOpenAccessibilitySettings() const {
  return accessibilityCommand_.has_value();
}

void ManagementWindowController::setAccessibilitySettingsCommand(std::optional<QStringList> command) {
  accessibilityCommand_ = std::move(command);
}

void ManagementWindowController::openAccessibilitySettings() {
  // An empty list is refused as well, since takeFirst() needs at least one element.
  if (!accessibilityCommand_ || accessibilityCommand_->isEmpty()) return;
  // Works on a copy, so that the stored command stays whole for the next click.
  QStringList arguments = *accessibilityCommand_;
  const QString program = arguments.takeFirst();
  // Started detached, so the settings program does not depend on this process staying alive.
  QProcess::startDetached(program, arguments);
}

std::optional<QStringList> ManagementWindowController::accessibilitySettingsCommand(
    const QString& currentDesktop, const std::function<bool(const QString&)>& programExists) {
  // XDG_CURRENT_DESKTOP is a colon-separated list, most specific first.
  struct Page {
    const char* desktop;
    QStringList command;
  };
  // The first word of each command is the program that is looked up and started; the rest are its
  // arguments.
  const Page pages[] = {
      {"GNOME", {"gnome-control-center", "universal-access"}},
      {"Unity", {"gnome-control-center", "universal-access"}},
      {"Budgie", {"gnome-control-center", "universal-access"}},
      {"KDE", {"systemsettings", "kcm_access"}},
      {"X-Cinnamon", {"cinnamon-settings", "universal-access"}},
      {"XFCE", {"xfce4-accessibility-settings"}},
      {"MATE", {"mate-at-properties"}},
  };
  // The order of the desktop's list decides, not that of the table. For "ubuntu:GNOME", "ubuntu"
  // matches no page and "GNOME" then yields gnome-control-center with universal-access.
  for (const QString& desktop : currentDesktop.split(QLatin1Char(':'), Qt::SkipEmptyParts)) {
    for (const Page& page : pages) {
      if (desktop.compare(QLatin1String(page.desktop), Qt::CaseInsensitive) != 0) continue;
      // A missing program does not end the search: for "Budgie:KDE" without gnome-control-center,
      // systemsettings is still tried.
      if (programExists(page.command.first())) return page.command;
    }
  }
  return std::nullopt;
}

}  // namespace pellowynd
