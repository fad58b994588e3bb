/*
 * Runs one file-chooser request at a time over the session bus and reports its end by signal.
 * open() subscribes to the request path it expects, then sends the call. callFinished() handles
 * the reply to that call, which tells only whether the request was taken and under which path; the
 * user's choice comes later, through onResponse(). The path listened to and the call still
 * unanswered together make up the busy state, and either one alone keeps a second open() out.
 */
#include "interface/PortalFileChooser.h"

#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QDir>
#include <QGuiApplication>
#include <QStandardPaths>
#include <QWindow>

namespace pellowynd {
namespace {

// The portal's filter: a name and its rules; a rule of kind 0 is a glob pattern.
struct PortalFilterRule {
  uint kind = 0;
  QString pattern;
};
struct PortalFilter {
  QString name;
  QList<PortalFilterRule> rules;
};

}  // namespace
}  // namespace pellowynd

// Q_DECLARE_METATYPE specialises a Qt template, so it has to stand at global scope, after the
// structs are complete and before they are used in a QVariant.
Q_DECLARE_METATYPE(pellowynd::PortalFilterRule)
Q_DECLARE_METATYPE(pellowynd::PortalFilter)

namespace pellowynd {
namespace {

// On the bus a rule has the signature (us) and a filter (sa(us)). Writer and reader must keep the
// same field order, or the structure no longer matches.
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilterRule& rule) {
  argument.beginStructure();
  argument << rule.kind << rule.pattern;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilterRule& rule) {
  argument.beginStructure();
  argument >> rule.kind >> rule.pattern;
  argument.endStructure();
  return argument;
}
QDBusArgument& operator<<(QDBusArgument& argument, const PortalFilter& filter) {
  argument.beginStructure();
  argument << filter.name << filter.rules;
  argument.endStructure();
  return argument;
}
const QDBusArgument& operator>>(const QDBusArgument& argument, PortalFilter& filter) {
  argument.beginStructure();
  argument >> filter.name >> filter.rules;
  argument.endStructure();
  return argument;
}

// The list types are registered as well as their elements, because a filter holds a list of rules
// and the options hold a list of filters. The static runs this once, however many choosers are
// made.
void registerTypes() {
  static const bool done = [] {
    qDBusRegisterMetaType<PortalFilterRule>();
    qDBusRegisterMetaType<QList<PortalFilterRule>>();
    qDBusRegisterMetaType<PortalFilter>();
    qDBusRegisterMetaType<QList<PortalFilter>>();
    return true;
  }();
  (void)done;
}

}  // namespace

PortalFileChooser::PortalFileChooser(QObject* parent) : QObject(parent) { registerTypes(); }

PortalFileChooser::~PortalFileChooser() { stopListening(); }

QUrl PortalFileChooser::picturesFolder() {
  const QString pictures = QStandardPaths::writableLocation(QStandardPaths::PicturesLocation);
  if (!pictures.isEmpty() && QDir(pictures).exists()) return QUrl::fromLocalFile(pictures);
  return QUrl::fromLocalFile(QDir::homePath());
}

// For the name ":1.42" and the token "pellowynd7_1" the path ends in "request/1_42/pellowynd7_1":
// the colon goes and dots become underscores, as a dot is not allowed in an object path.
QString PortalFileChooser::requestPathFor(const QString& uniqueName, const QString& token) {
  QString sender = uniqueName;
  if (sender.startsWith(QLatin1Char(':'))) sender.remove(0, 1);
  sender.replace(QLatin1Char('.'), QLatin1Char('_'));
  return QStringLiteral("/org/freedesktop/portal/desktop/request/") + sender + QLatin1Char('/') + token;
}

QVariantMap PortalFileChooser::portalOptions(const QString& token) const {
  QVariantMap options;
  options.insert(QStringLiteral("handle_token"), token);
  options.insert(QStringLiteral("modal"), true);
  options.insert(QStringLiteral("multiple"), false);
  if (!acceptLabel_.isEmpty()) options.insert(QStringLiteral("accept_label"), acceptLabel_);
  if (selectFolder_) options.insert(QStringLiteral("directory"), true);
  if (startFolder_.isLocalFile()) {
    // A path as bytes, with its terminating zero.
    QByteArray path = QFile::encodeName(startFolder_.toLocalFile());
    // The appended zero counts towards the array's size and so is sent; the terminator QByteArray
    // keeps by itself would not be.
    path.append('\0');
    options.insert(QStringLiteral("current_folder"), path);
  }
  // Patterns make no sense for folders, so they are left out there. The one filter goes into both
  // options: the list offers it and "current_filter" preselects it.
  if (!selectFolder_ && !filterPatterns_.isEmpty()) {
    PortalFilter filter{filterName_, {}};
    for (const QString& pattern : filterPatterns_) filter.rules.append({0, pattern});
    options.insert(QStringLiteral("filters"), QVariant::fromValue(QList<PortalFilter>{filter}));
    options.insert(QStringLiteral("current_filter"), QVariant::fromValue(filter));
  }
  return options;
}

// An empty result tells the portal that there is no known parent. On X11 the id is written in
// hexadecimal: window 31 becomes "x11:1f".
QString PortalFileChooser::parentWindowId() const {
  auto* window = qobject_cast<QWindow*>(window_);
  if (!window || QGuiApplication::platformName() != QLatin1String("xcb")) return {};
  return QStringLiteral("x11:") + QString::number(window->winId(), 16);
}

void PortalFileChooser::open() {
  if (busy()) return;
  QDBusConnection bus = QDBusConnection::sessionBus();
  if (!bus.isConnected()) {
    emit fallbackRequested();
    return;
  }
  // Process id and a growing serial make each token new: the second request of process 4321 is
  // "pellowynd4321_2". A late signal for the first one then carries another path.
  const QString token = QStringLiteral("pellowynd%1_%2").arg(QCoreApplication::applicationPid()).arg(++serial_);
  // Listen before asking, so that an answer that comes at once is not missed.
  listen(requestPathFor(bus.baseService(), token));
  QDBusMessage call = QDBusMessage::createMethodCall(QLatin1String(portalService), QLatin1String(portalPath),
                                                     QLatin1String(chooserInterface), QStringLiteral("OpenFile"));
  call << parentWindowId() << title_ << portalOptions(token);
  // The user takes their time: no reply timeout beyond the bus's own for the call itself.
  pending_ = new QDBusPendingCallWatcher(bus.asyncCall(call), this);
  connect(pending_, &QDBusPendingCallWatcher::finished, this, &PortalFileChooser::callFinished);
  emit busyChanged();
}

void PortalFileChooser::callFinished(QDBusPendingCallWatcher* watcher) {
  // Deleted later, not here, since this runs inside the watcher's own signal.
  watcher->deleteLater();
  if (watcher != pending_) return;
  pending_ = nullptr;
  QDBusPendingReply<QDBusObjectPath> reply = *watcher;
  if (reply.isError()) {
    // No portal, or none with a file chooser: the window's own chooser.
    stopListening();
    // By now both marks of the busy state are cleared, so a handler of either signal finds the
    // chooser idle and may call open() again.
    emit busyChanged();
    emit fallbackRequested();
    return;
  }
  // An older portal may choose its own request path.
  const QString path = reply.value().path();
  // An empty requestPath_ means the response overtook this reply and is already dealt with;
  // listening again would leave the chooser busy for an answer that has already come.
  if (!requestPath_.isEmpty() && path != requestPath_) listen(path);
  emit busyChanged();
}

// Ends the previous subscription first, so that at most one request path is listened to.
void PortalFileChooser::listen(const QString& path) {
  stopListening();
  requestPath_ = path;
  // Only the portal's own signals for this request: the bus resolves the service name to the
  // portal's unique name and delivers nothing from any other sender.
  QDBusConnection::sessionBus().connect(QLatin1String(portalService), requestPath_, QLatin1String(requestInterface),
                                        QStringLiteral("Response"), this,
                                        SLOT(onResponse(uint, QVariantMap)));
}

void PortalFileChooser::stopListening() {
  if (requestPath_.isEmpty()) return;
  // The arguments must match those of the connect in listen(), the path included, so the path is
  // cleared only afterwards.
  QDBusConnection::sessionBus().disconnect(QLatin1String(portalService), requestPath_,
                                           QLatin1String(requestInterface), QStringLiteral("Response"), this,
                                           SLOT(onResponse(uint, QVariantMap)));
  requestPath_.clear();
}

void PortalFileChooser::onResponse(uint response, const QVariantMap& results) {
  // A response that arrives after listening has ended is dropped, so one request gives at most one
  // answer.
  if (requestPath_.isEmpty()) return;
  // Done before any signal goes out: a handler may start a new request, and stopping later would
  // cut that one off.
  stopListening();
  emit busyChanged();
  // 0: chosen; 1: cancelled by the user; 2: ended otherwise.
  if (response != 0) {
    emit rejected();
    return;
  }
  const QStringList uris = results.value(QStringLiteral("uris")).toStringList();
  // With no address in the answer the URL stays empty, which is not a local file either, so that
  // case ends as rejected below.
  const QUrl location = uris.isEmpty() ? QUrl() : QUrl(uris.first());
  if (!location.isLocalFile()) {
    emit rejected();
    return;
  }
  emit accepted(location);
}

}  // namespace pellowynd
