#pragma once

#include <QObject>
#include <QString>
#include <nlohmann/json.hpp>
#include <string>

#include "core/windowlink/WindowLinkDecoder.h"
#include "core/windowlink/WindowLinkSequence.h"

class QSocketNotifier;

namespace pellowynd {

// One end of the connection between the tray program and the window program: frames out,
// messages in, in the order the receiving end allows. Whatever breaks the stream (a malformed,
// oversized, unknown or out-of-order message, or one its handler rejects) is logged and closes
// the connection; so does a peer that stops reading while more than `kMaximumBacklog` bytes
// wait for it. Writing never blocks. Main thread only.
//
// It works on the connected descriptor itself, with two socket notifiers on the event loop:
// the tray program opens this link at every window it shows, and Qt's socket classes would
// keep a good half mebibyte of Qt Network's code resident in it for the rest of the session.
class WindowLinkSocket final : public QObject {
  Q_OBJECT

 public:
  static constexpr std::size_t kMaximumBacklog = 8 * 1024 * 1024;

  // Takes the connected stream socket `descriptor` (and closes it when done). `peerName` names
  // the other program in the log.
  WindowLinkSocket(int descriptor, WindowLinkEnd receiver, QString peerName, QObject* parent = nullptr);
  ~WindowLinkSocket() override;

  // A stream socket connected to `path`, or -1 when nobody listens there within the timeout.
  static int connectTo(const QString& path, int timeoutMilliseconds);
  // Whether the socket's peer runs as this process's user (SO_PEERCRED).
  static bool peerIsThisUser(int descriptor);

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
  void writeQueued();
  void endOfStream();
  void closeWith(const QString& reason);
  void release();

  int descriptor_;
  QSocketNotifier* readable_;
  QSocketNotifier* writable_;
  std::string outgoing_;  // written from its front
  QString peerName_;
  WindowLinkDecoder decoder_;
  WindowLinkSequence sequence_;
  bool closed_ = false;
};

}  // namespace pellowynd
