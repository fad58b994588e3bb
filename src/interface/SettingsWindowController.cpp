/*
 * Opens the settings window and gives its QML the texts, number conversions and actions that it
 * calls by name. Reads go to the bridge's current settings each time, so no copy is kept here.
 * Folder changes and the full reset hand a whole settings value to the coordinator's commit(),
 * while the position reset goes through the bridge. Formatting and parsing share the default
 * QLocale, so a text shown in a field can be read back in the same notation.
 */
#include "interface/SettingsWindowController.h"

#include <QDir>
#include <QLocale>
#include <cmath>
#include <QQuickWindow>

#include "core/support/FileUrl.h"
#include "interface/AppStateBridge.h"

namespace pellowynd {
namespace {

constexpr char windowDocument[] = "qrc:/pellowynd/interface/qml/SettingsWindow.qml";

}  // namespace

SettingsWindowController::SettingsWindowController(AppStateBridge& bridge, QObject* updates, QObject* parent)
    : QObject(parent), bridge_(bridge), updates_(updates) {
  // Both folder properties use this one notify signal, so any settings change makes QML read the
  // text and the chooser's start location again.
  connect(&bridge_, &AppStateBridge::settingsChanged, this,
          &SettingsWindowController::localFolderTextChanged);
  // The update controller is known here just as a QObject, so the signal is looked up by its
  // normalised signature before the string-based connect, which would otherwise warn at run time.
  if (updates_ && updates_->metaObject()->indexOfSignal("updatesEnabledChanged()") >= 0) {
    connect(updates_, SIGNAL(updatesEnabledChanged()), this, SIGNAL(updatesCaptionChanged()));
  }
}

SettingsWindowController::~SettingsWindowController() = default;

void SettingsWindowController::open() {
  // Once hidden, the window and its engine go, after the close has been handled.
  if (!scene_.window())
    scene_.create(windowDocument, bridge_, updates_.data(), QStringLiteral("settingsWindow"), *this, {},
                  [this] { scene_.release(); });
  scene_.present();
}

QString SettingsWindowController::localFolderText() const {
  const auto& folder = bridge_.state().settings().localAssetDirectory;
  if (!folder) return QStringLiteral("No local folder");
  // A stored text that does not parse as a file URL is shown as it stands instead of being hidden.
  if (const auto path = pathFromFileUrlText(*folder)) return QString::fromStdString(path->string());
  return QString::fromStdString(*folder);
}

QUrl SettingsWindowController::localFolderLocation() const {
  const auto& folder = bridge_.state().settings().localAssetDirectory;
  if (folder) {
    if (const auto path = pathFromFileUrlText(*folder); path && QDir(QString::fromStdString(path->string())).exists())
      return QUrl::fromLocalFile(QString::fromStdString(path->string()));
  }
  return QUrl::fromLocalFile(QDir::homePath());
}

QString SettingsWindowController::updatesCaption() const {
  // A null or destroyed controller, or one without this property, counts as disabled: an invalid
  // QVariant converts to false.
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

QString SettingsWindowController::numberText(double value, int decimals) {
  // NaN, infinity and a negative digit count fall back to the shortest form, as there are no fixed
  // decimals to trim.
  if (!std::isfinite(value) || decimals < 0) return numberText(value);
  const QLocale locale;
  QString text = locale.toString(value, 'f', decimals);
  const QString point = locale.decimalPoint();
  // Zeros are cut only behind a decimal point, or "10" would shrink to "1". With two decimals, 1.5
  // goes from "1.50" to "1.5", and 2 goes from "2.00" through "2." to "2".
  if (decimals > 0 && text.contains(point)) {
    while (text.endsWith(QLatin1Char('0'))) text.chop(1);
    if (text.endsWith(point)) text.chop(point.size());
  }
  // No "-0" for a value that rounds to zero.
  if (locale.toDouble(text) == 0) return locale.toString(0);
  return text;
}

QVariant SettingsWindowController::parseNumber(const QString& text) {
  bool ok = false;
  const double value = QLocale().toDouble(text.trimmed(), &ok);
  // An invalid QVariant keeps "not a number" apart from a typed 0.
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
    // Any location that is not a local file, the empty one included, clears the setting.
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
