/*
 * Runs the window program as a child process and serves it over a local socket. open() queues a
 * window name and starts the program if none runs; the program connects back, and its hello is
 * answered with a snapshot. From then on state changes and queued windows go out, while handle()
 * carries out what comes in. process_, link_ and greeted_ track how far this has come, and
 * pending_ holds the windows asked for while no greeted link exists.
 */
#include "interface/WindowProgramHost.h"

#include <unistd.h>

#include <QCoreApplication>
#include <QMetaMethod>
#include <QMetaObject>
#include <QVariant>
#include <QTimer>
#include <QUrl>
#include <filesystem>

#include "core/windowlink/AppStateWire.h"
#include "interface/WindowLinkSocket.h"
#include "platform/linux/ReleaseDiagnostics.h"

namespace pellowynd {
namespace {

using json = nlohmann::json;

// The state writes the windows make themselves (the quick actions' own assignments and the
// file chooser's failure); every other value only the tray program writes.
bool windowsMayWrite(AppStateField field) {
  return field == AppStateField::isPaused || field == AppStateField::isTemporarilyHidden ||
         field == AppStateField::characterError;
}

bool isWindowName(const QString& window) {
  return window == QLatin1String("management") || window == QLatin1String("settings");
}

}  // namespace

WindowProgramHost::WindowProgramHost(AppState& state, AppCoordinating& coordinator, QObject* updates,
                                     Options options, QObject* parent)
    : QObject(parent), state_(state), coordinator_(coordinator), updates_(updates), options_(std::move(options)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  server_.accepted = [this](int descriptor) { acceptConnection(descriptor); };
  subscription_ = state_.subscribe([this](AppStateField field) { sendState(field); });
  if (updates_) {
    // The controller is reached by name through its meta-object, and a signal it does not have is
    // skipped. The signals share one slot, which sends the full set of values each time.
    for (const char* signal : {"channelChanged()", "canCheckForUpdatesChanged()", "statusChanged()"}) {
      const int index = updates_->metaObject()->indexOfSignal(signal);
      if (index < 0) continue;
      connect(updates_, updates_->metaObject()->method(index), this,
              metaObject()->method(metaObject()->indexOfSlot("sendUpdates()")));
    }
  }
}

WindowProgramHost::~WindowProgramHost() {
  // The callbacks are cut first: link_->close() emits closed() and a killed process reports its
  // end, and neither linkClosed() nor programFinished() may run on an object that is being
  // destroyed.
  subscription_.reset();
  if (link_) {
    link_->disconnect(this);
    link_->close();
  }
  if (process_) {
    process_->disconnect(this);
    // Nothing of the windows is unsaved: every change was sent as it was made.
    process_->kill();
    process_->waitForFinished(1000);
  }
  server_.close();
}

QString WindowProgramHost::defaultProgram() {
  const auto program = runningProgramPath();
  if (program.empty()) return {};
  // For /usr/bin/pellowynd this gives /usr/libexec/pellowynd/pellowynd-windows; the ".." is
  // resolved in the text alone, without looking at the disk.
  const auto path =
      (program.parent_path() / ".." / "libexec" / "pellowynd" / "pellowynd-windows").lexically_normal();
  return QString::fromStdString(path.string());
}

QString WindowProgramHost::defaultSocketPath(const QString& runtimeFolder) {
  return runtimeFolder + QStringLiteral("/com.tarquelvane.Pellowynd.windows.socket");
}

qint64 WindowProgramHost::windowProgramId() const {
  return process_ ? process_->processId() : 0;
}

bool WindowProgramHost::isConnected() const {
  // An accepted connection does not count until its hello has arrived.
  return link_ && link_->isOpen() && greeted_;
}

void WindowProgramHost::open(const QString& window) {
  if (!isWindowName(window)) return;
  // Asking twice for a window that is still queued opens it once. While the program is starting or
  // ending, the name just waits: the hello or programFinished() deals with it.
  if (!pending_.contains(window)) pending_.append(window);
  if (isConnected()) {
    sendPendingWindows();
    return;
  }
  if (!process_) startProgram();
}

void WindowProgramHost::startProgram() {
  // The server keeps listening between runs, so only the first start, or one after a failed
  // listen, comes in here. It must listen before the program starts, because the program connects
  // to it.
  if (!server_.isListening()) {
    QLocalServer::removeServer(options_.socketPath);  // a stale socket of an earlier run
    if (!server_.listen(options_.socketPath)) {
      qWarning("Window program: cannot listen on %s: %s", qPrintable(options_.socketPath),
               qPrintable(server_.errorString()));
      pending_.clear();
      return;
    }
  }
  programGreeted_ = false;
  process_ = new QProcess(this);
  process_->setProcessChannelMode(QProcess::ForwardedChannels);
  connect(process_, &QProcess::finished, this, &WindowProgramHost::programFinished);
  connect(process_, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
    // finished() does not come for a program that never started, so the cleanup happens here in
    // its place; other errors are left alone.
    if (error != QProcess::FailedToStart || !process_) return;
    qWarning("Window program: %s could not be started: %s", qPrintable(options_.program),
             qPrintable(process_->errorString()));
    process_->deleteLater();
    process_ = nullptr;
    pending_.clear();
  });
  process_->start(options_.program, {QStringLiteral("--socket"), options_.socketPath});
}

// A refused descriptor is closed here; an accepted one belongs to the new WindowLinkSocket, which
// closes it.
void WindowProgramHost::acceptConnection(int descriptor) {
  if (!WindowLinkSocket::peerIsThisUser(descriptor)) {
    qWarning("Window program: refused a connection from another user");
    ::close(descriptor);
    return;
  }
  if (link_ && link_->isOpen()) {
    qWarning("Window program: refused a second connection while one window program is connected");
    ::close(descriptor);
    return;
  }
  greeted_ = false;
  link_ = new WindowLinkSocket(descriptor, WindowLinkEnd::trayProgram, QStringLiteral("window program"), this);
  connect(link_, &WindowLinkSocket::received, this, &WindowProgramHost::handle);
  connect(link_, &WindowLinkSocket::closed, this, &WindowProgramHost::linkClosed);
}

// Each reject() closes the link, and linkClosed() sets link_ to null before that call returns. So
// after a reject() or a finish(), link_ must not be used again for the same message.
void WindowProgramHost::handle(const WindowLinkMessage& message) {
  const json& body = message.body;
  const auto text = [&](const char* key) -> const json* {
    const auto found = body.find(key);
    return found != body.end() && found->is_string() ? &*found : nullptr;
  };
  switch (message.kind) {
    case WindowLinkMessageKind::hello: {
      const auto protocol = body.find("protocol");
      if (protocol == body.end() || *protocol != json(kWindowLinkVersion)) {
        link_->reject(WindowLinkError::malformedBody, QStringLiteral("hello"));
        return;
      }
      greeted_ = true;
      programGreeted_ = true;
      // The snapshot goes out ahead of the queued windows, so the program has the values before it
      // is told to open anything. Changes made before the hello were not sent on, and need not be:
      // the snapshot is taken now.
      link_->send(WindowLinkMessageKind::snapshot, {{"state", appStateSnapshot(state_)}, {"updates", updatesState()}});
      emit connected();
      sendPendingWindows();
      return;
    }
    case WindowLinkMessageKind::commit: {
      const auto settings = body.find("settings");
      // A missing or non-object value becomes a failed result, so that one check covers it and a
      // decoding failure alike.
      auto decoded = settings != body.end() && settings->is_object() ? TovrelSettings::fromJson(*settings)
                                                                     : fail(DecodingError{});
      if (!decoded.ok()) {
        link_->reject(WindowLinkError::malformedBody, QStringLiteral("commit"));
        return;
      }
      coordinator_.commit(decoded.value());
      return;
    }
    case WindowLinkMessageKind::coordinatorCall:
      callCoordinator(body);
      return;
    case WindowLinkMessageKind::stateWrite: {
      const json* name = text("field");
      const auto field = name ? appStateFieldFromName(name->get<std::string>()) : std::nullopt;
      const auto value = body.find("value");
      // The order matters: applyAppStateField() comes last, so a field the windows may not write
      // is refused before state_ is touched.
      if (!field || !windowsMayWrite(*field) || value == body.end() || !applyAppStateField(state_, *field, *value))
        link_->reject(WindowLinkError::malformedBody, QStringLiteral("stateWrite"));
      return;
    }
    case WindowLinkMessageKind::importCharacter: {
      const json* path = text("path");
      // A relative path would be resolved against the tray program's working folder, not the
      // sender's.
      if (!path || !std::filesystem::path(path->get<std::string>()).is_absolute()) {
        link_->reject(WindowLinkError::malformedBody, QStringLiteral("importCharacter"));
        return;
      }
      state_.importCustomCharacter(std::filesystem::path(path->get<std::string>()));
      return;
    }
    case WindowLinkMessageKind::updatesCall:
      callUpdates(body);
      return;
    case WindowLinkMessageKind::idle: {
      // The program reports the last window request it has handled. With 3 sent, idle 3 ends the
      // link if nothing is pending, idle 2 is ignored because request 3 is still on its way, and
      // idle 4 is malformed.
      const auto sequence = body.find("sequence");
      if (sequence == body.end() || !sequence->is_number_integer() || sequence->get<qint64>() > sentSequence_ ||
          sequence->get<qint64>() < 0) {
        link_->reject(WindowLinkError::malformedBody, QStringLiteral("idle"));
        return;
      }
      // A window asked for after the one the program last handled is on its way: it stays.
      if (sequence->get<qint64>() == sentSequence_ && pending_.isEmpty()) {
        // Set before finish(), which emits closed() at once: linkClosed() reads it to decide
        // between waiting and killing.
        letGo_ = true;
        link_->finish();
      }
      return;
    }
    default:
      link_->reject(WindowLinkError::outOfOrder);
      return;
  }
}

void WindowProgramHost::callCoordinator(const json& body) {
  const auto call = body.find("call");
  const auto flag = body.find("flag");
  // A missing or non-boolean flag counts as false and not as an error: a "rotateCharacter" call
  // without one gives rotateCharacter(false).
  const bool on = flag != body.end() && flag->is_boolean() && flag->get<bool>();
  if (call == body.end() || !call->is_string()) {
    link_->reject(WindowLinkError::malformedBody, QStringLiteral("coordinatorCall"));
    return;
  }
  const std::string name = call->get<std::string>();
  if (name == "nextReaction") {
    coordinator_.nextReaction();
  } else if (name == "updatePresentation") {
    coordinator_.updatePresentation(on);
  } else if (name == "pause") {
    coordinator_.pause();
  } else if (name == "startSignalObservers") {
    coordinator_.startSignalObservers();
  } else if (name == "rotateCharacter") {
    coordinator_.rotateCharacter(on);
  } else if (name == "startZAVISync") {
    coordinator_.startZAVISync(on);
  } else if (name == "takeDesktopIntegrationAction") {
    // The tray program does it (the desktop is its business), not the coordinator.
    state_.takeDesktopIntegrationAction();
  } else {
    link_->reject(WindowLinkError::malformedBody, QStringLiteral("coordinatorCall ") + QString::fromStdString(name));
  }
}

void WindowProgramHost::callUpdates(const json& body) {
  const auto call = body.find("call");
  if (call == body.end() || !call->is_string()) {
    link_->reject(WindowLinkError::malformedBody, QStringLiteral("updatesCall"));
    return;
  }
  const std::string name = call->get<std::string>();
  // Only these fixed names reach invokeMethod(), so a message cannot name another method of the
  // controller. Without a controller a valid call is accepted and does nothing.
  if (name == "checkForUpdates" || name == "openDownloadPage") {
    if (updates_) QMetaObject::invokeMethod(updates_, name.c_str());
  } else if (name == "setChannel") {
    const auto channel = body.find("channel");
    if (channel == body.end() || !channel->is_string()) {
      link_->reject(WindowLinkError::malformedBody, QStringLiteral("updatesCall setChannel"));
      return;
    }
    if (updates_) updates_->setProperty("channel", QString::fromStdString(channel->get<std::string>()));
  } else {
    link_->reject(WindowLinkError::malformedBody, QStringLiteral("updatesCall ") + QString::fromStdString(name));
  }
}

// The keys and types are the ones UpdatesMirror::apply() demands; it also accepts the empty object
// sent when there is no controller.
json WindowProgramHost::updatesState() const {
  if (!updates_) return json::object();
  const auto text = [this](const char* name) { return updates_->property(name).toString().toStdString(); };
  return {{"updatesEnabled", updates_->property("updatesEnabled").toBool()},
          {"channel", text("channel")},
          {"canCheckForUpdates", updates_->property("canCheckForUpdates").toBool()},
          {"checking", updates_->property("checking").toBool()},
          {"statusText", text("statusText")},
          {"availableVersion", text("availableVersion")},
          {"downloadPage", updates_->property("downloadPage").toUrl().toString().toStdString()},
          {"releaseNotes", updates_->property("releaseNotes").toUrl().toString().toStdString()}};
}

void WindowProgramHost::sendState(AppStateField field) {
  // The search text belongs to the window program's own list.
  if (!isConnected() || field == AppStateField::characterSearch) return;
  link_->send(WindowLinkMessageKind::stateChanged,
              {{"field", std::string(appStateFieldName(field))}, {"value", appStateFieldValue(state_, field)}});
}

void WindowProgramHost::sendUpdates() {
  if (isConnected()) link_->send(WindowLinkMessageKind::updatesChanged, updatesState());
}

void WindowProgramHost::sendPendingWindows() {
  // The connection is checked again on each turn because send() can close the link, which sets
  // link_ to null.
  while (isConnected() && !pending_.isEmpty()) {
    const QString window = pending_.takeFirst();
    link_->send(WindowLinkMessageKind::openWindow, {{"window", window.toStdString()}, {"sequence", ++sentSequence_}});
  }
}

void WindowProgramHost::linkClosed() {
  // Remembered because greeted_ is cleared first; disconnected() goes out only for a link that had
  // got as far as its hello.
  const bool wasGreeted = greeted_;
  greeted_ = false;
  // The link is still inside its own closed() signal here, so it is deleted later, from the event
  // loop.
  if (link_) link_->deleteLater();
  link_ = nullptr;
  // A window program that cannot be talked to any more is of no use: it goes at once, so that
  // the next open() starts a fresh one. One that was let go ends by itself, or soon after.
  if (process_ && process_->state() != QProcess::NotRunning) {
    if (!letGo_) {
      process_->kill();
    } else {
      // The guarded pointer follows this one process: if it has ended and been deleted when the 3
      // seconds are over, a newer program in process_ is not touched.
      QPointer<QProcess> process = process_;
      QTimer::singleShot(3000, this, [process] {
        if (process && process->state() != QProcess::NotRunning) process->kill();
      });
    }
  }
  letGo_ = false;
  if (wasGreeted) emit disconnected();
}

void WindowProgramHost::programFinished(int exitCode, QProcess::ExitStatus status) {
  if (status == QProcess::CrashExit)
    qWarning("Window program: ended by a signal (%s)", qPrintable(process_->errorString()));
  else if (exitCode != 0)
    qWarning("Window program: ended with status %d", exitCode);
  process_->deleteLater();
  // Cleared before link_->close(), so that linkClosed() finds no process to kill and
  // startProgram() below can set a new one.
  process_ = nullptr;
  if (link_) link_->close();
  // A window asked for while the program was ending starts the next one; a program that ended
  // before it ever answered is not started again and again.
  if (!programGreeted_) pending_.clear();
  if (!pending_.isEmpty()) startProgram();
}

}  // namespace pellowynd
