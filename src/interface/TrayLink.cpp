/*
 * Runs the window program's side of the link as a message exchange over one socket. connectTo()
 * sends the greeting, and the snapshot that arrives builds the local AppState and the updates
 * mirror before ready() is emitted. Later messages change those copies, while local writes,
 * commits and coordinator calls travel the other way as messages. The `applying_` flag separates
 * the two directions, so that a received value is not sent back. Messages with an unusable body,
 * or of a kind not expected here, are rejected on the link.
 */
#include "interface/TrayLink.h"

#include <unistd.h>

#include "core/windowlink/AppStateWire.h"
#include "interface/UpdatesMirror.h"
#include "interface/WindowLinkSocket.h"

namespace pellowynd {

using json = nlohmann::json;

TrayLink::TrayLink(QObject* parent) : QObject(parent) {}

// Callbacks are cut first because they capture `this`. The socket is a child object that outlives
// the members, so its signals must not reach a half-destroyed TrayLink.
TrayLink::~TrayLink() {
  subscription_.reset();
  if (link_) link_->disconnect(this);
}

bool TrayLink::connectTo(const QString& socketPath, int timeoutMilliseconds) {
  const int descriptor = WindowLinkSocket::connectTo(socketPath, timeoutMilliseconds);
  if (descriptor < 0 || !WindowLinkSocket::peerIsThisUser(descriptor)) {
    qWarning("Window program: no tray program of this user answers at %s", qPrintable(socketPath));
    // Until a WindowLinkSocket is made from it, the descriptor belongs to this function. 0 is a
    // valid descriptor, hence the test against negative values.
    if (descriptor >= 0) ::close(descriptor);
    return false;
  }
  link_ = new WindowLinkSocket(descriptor, WindowLinkEnd::windowProgram, QStringLiteral("tray program"), this);
  connect(link_, &WindowLinkSocket::received, this, &TrayLink::handle);
  connect(link_, &WindowLinkSocket::closed, this, &TrayLink::disconnected);
  // The greeting goes out after the signals are connected, so an answer or a close finds its
  // handler.
  return link_->send(WindowLinkMessageKind::hello, {{"protocol", kWindowLinkVersion}});
}

void TrayLink::handle(const WindowLinkMessage& message) {
  const json& body = message.body;
  switch (message.kind) {
    case WindowLinkMessageKind::snapshot: {
      const auto snapshot = body.find("state");
      const auto updateValues = body.find("updates");
      auto state = snapshot != body.end() ? appStateFromSnapshot(*snapshot) : nullptr;
      auto* updates = new UpdatesMirror(
          [this](const std::string& name, const std::string& channel) {
            if (link_) link_->send(WindowLinkMessageKind::updatesCall, {{"call", name}, {"channel", channel}});
          },
          this);
      // State and updates are accepted together or not at all. The mirror already has this object
      // as parent, so a refused one is deleted here rather than kept until the link ends.
      if (!state || updateValues == body.end() || !updates->apply(*updateValues)) {
        delete updates;
        link_->reject(WindowLinkError::malformedBody, QStringLiteral("snapshot"));
        return;
      }
      state_ = std::move(state);
      updates_ = updates;
      state_->persistCharacterSettings = [this](const TovrelSettings& settings) { commit(settings); };
      state_->forwardCharacterImport = [this](const std::filesystem::path& file) {
        if (link_) link_->send(WindowLinkMessageKind::importCharacter, {{"path", file.string()}});
      };
      state_->onDesktopIntegrationAction = [this] { call("takeDesktopIntegrationAction", false); };
      // Subscribing comes after the snapshot has filled the state, so its initial values are not
      // reported as local writes.
      subscription_ = state_->subscribe([this](AppStateField field) { forwardLocalWrite(field); });
      emit ready();
      return;
    }
    case WindowLinkMessageKind::stateChanged: {
      const auto name = body.find("field");
      const auto value = body.find("value");
      const auto field = name != body.end() && name->is_string() ? appStateFieldFromName(name->get<std::string>())
                                                                  : std::nullopt;
      // A missing, non-text or unknown field name leaves `field` empty. The search text is refused
      // as well, because it belongs to this program.
      if (!field || *field == AppStateField::characterSearch || value == body.end()) {
        link_->reject(WindowLinkError::malformedBody, QStringLiteral("stateChanged"));
        return;
      }
      // Storing the value can notify the subscription above; the flag makes forwardLocalWrite()
      // ignore that, or the change would echo back.
      applying_ = true;
      const bool applied = applyAppStateField(*state_, *field, *value);
      applying_ = false;
      if (!applied) link_->reject(WindowLinkError::malformedBody, QStringLiteral("stateChanged"));
      return;
    }
    case WindowLinkMessageKind::updatesChanged:
      if (!updates_->apply(body)) link_->reject(WindowLinkError::malformedBody, QStringLiteral("updatesChanged"));
      return;
    case WindowLinkMessageKind::openWindow: {
      const auto window = body.find("window");
      const auto sequence = body.find("sequence");
      // Sequence numbers must rise: after 3, another 3 or a 2 is rejected and 4 is accepted. The
      // counter starts at 0, so the first request needs at least 1.
      if (window == body.end() || !window->is_string() || sequence == body.end() ||
          !sequence->is_number_integer() || sequence->get<qint64>() <= handledSequence_) {
        link_->reject(WindowLinkError::malformedBody, QStringLiteral("openWindow"));
        return;
      }
      // Recorded before the signal, so that a reportIdle() made by a handler already carries this
      // number.
      handledSequence_ = sequence->get<qint64>();
      emit openRequested(QString::fromStdString(window->get<std::string>()));
      return;
    }
    default:
      link_->reject(WindowLinkError::outOfOrder);
      return;
  }
}

void TrayLink::forwardLocalWrite(AppStateField field) {
  // Values from the tray program are its own; the search text stays here; the rest of what
  // the windows assign themselves goes there.
  if (applying_ || field == AppStateField::characterSearch || !link_) return;
  link_->send(WindowLinkMessageKind::stateWrite,
              {{"field", std::string(appStateFieldName(field))}, {"value", appStateFieldValue(*state_, field)}});
}

void TrayLink::reportIdle() {
  // The number names the last open request handled here, or 0 when there was none, and so tells
  // the receiver which requests this idle report covers.
  if (link_) link_->send(WindowLinkMessageKind::idle, {{"sequence", handledSequence_}});
}

void TrayLink::commit(const TovrelSettings& settings) {
  auto document = settings.toJson();
  // Settings that cannot be turned into JSON are not sent, and neither is anything once the socket
  // object is gone.
  if (!document.ok() || !link_) return;
  link_->send(WindowLinkMessageKind::commit, {{"settings", json::parse(document.value().dump())}});
}

// Every coordinator call has the same body, a name and one flag. The flag carries the method's own
// argument, such as `persistSelection` for rotateCharacter(), and is false for methods without
// one.
void TrayLink::call(const char* name, bool flag) {
  if (link_) link_->send(WindowLinkMessageKind::coordinatorCall, {{"call", name}, {"flag", flag}});
}

void TrayLink::nextReaction() {
  call("nextReaction", false);
}
void TrayLink::updatePresentation(bool forceRebuild) {
  call("updatePresentation", forceRebuild);
}
void TrayLink::pause() {
  call("pause", false);
}
void TrayLink::startSignalObservers() {
  call("startSignalObservers", false);
}
void TrayLink::rotateCharacter(bool persistSelection) {
  call("rotateCharacter", persistSelection);
}
void TrayLink::startZAVISync(bool force) {
  call("startZAVISync", force);
}

}  // namespace pellowynd
