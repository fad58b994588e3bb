#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <nlohmann/json.hpp>

#include "core/windowlink/WindowLinkDecoder.h"
#include "core/windowlink/WindowLinkSequence.h"

class QLocalSocket;

namespace pellowynd {

// One end of the connection between the tray program and the window program: frames out,
// messages in, in the order the receiving end allows. Whatever breaks the stream (a malformed,
// oversized, unknown or out-of-order message, or one its handler rejects) is logged and closes
// the connection; so does a peer that stops reading while more than `kMaximumBacklog` bytes
// wait for it. Writing never blocks. Main thread only.
class WindowLinkSocket final : public QObject {
  Q_OBJECT

 public:
  static constexpr qint64 kMaximumBacklog = 8 * 1024 * 1024;

  // Takes the connected socket. `peerName` names the other program in the log.
  WindowLinkSocket(QLocalSocket* socket, WindowLinkEnd receiver, QString peerName, QObject* parent = nullptr);
  ~WindowLinkSocket() override;

  // Whether the socket's peer runs as this process's user (SO_PEERCRED).
  static bool peerIsThisUser(const QLocalSocket& socket);

  // Queues one message; false once the connection is closed or when this message closed it.
  bool send(WindowLinkMessageKind kind, nlohmann::json body);
  // A handler found the message unusable: logged, and the connection closes.
  void reject(WindowLinkError error, const QString& detail = {});
  // Closes after what was queued has been written.
  void finish();
  // Closes at once.
  void close();
  bool isOpen() const { return !closed_; }

 signals:
  void received(const pellowynd::WindowLinkMessage& message);
  // Once, whichever side closed.
  void closed();

 private:
  void readAvailable();
  void endOfStream();
  void closeWith(const QString& reason);

  QPointer<QLocalSocket> socket_;
  QString peerName_;
  WindowLinkDecoder decoder_;
  WindowLinkSequence sequence_;
  bool closed_ = false;
};

}  // namespace pellowynd
