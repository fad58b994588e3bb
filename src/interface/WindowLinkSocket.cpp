#include "interface/WindowLinkSocket.h"

#include <sys/socket.h>
#include <unistd.h>

#include <QLocalSocket>

namespace pellowynd {

WindowLinkSocket::WindowLinkSocket(QLocalSocket* socket, WindowLinkEnd receiver, QString peerName,
                                   QObject* parent)
    : QObject(parent), socket_(socket), peerName_(std::move(peerName)), sequence_(receiver) {
  socket_->setParent(this);
  connect(socket_, &QLocalSocket::readyRead, this, &WindowLinkSocket::readAvailable);
  connect(socket_, &QLocalSocket::disconnected, this, &WindowLinkSocket::endOfStream);
}

WindowLinkSocket::~WindowLinkSocket() {
  if (socket_) socket_->disconnect(this);
}

bool WindowLinkSocket::peerIsThisUser(const QLocalSocket& socket) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0)
    return false;
  return credentials.uid == ::getuid();
}

bool WindowLinkSocket::send(WindowLinkMessageKind kind, nlohmann::json body) {
  if (closed_ || !socket_) return false;
  const auto frame = encodeWindowLinkMessage({kind, std::move(body)});
  if (!frame) {
    qWarning("Window link: the %s message could not be encoded; it is not sent",
             windowLinkMessageKindName(kind).data());
    return true;
  }
  if (socket_->bytesToWrite() + static_cast<qint64>(frame->size()) > kMaximumBacklog) {
    closeWith(QStringLiteral("it stopped reading"));
    return false;
  }
  socket_->write(frame->data(), static_cast<qint64>(frame->size()));
  return true;
}

void WindowLinkSocket::reject(WindowLinkError error, const QString& detail) {
  if (closed_) return;
  QString reason = QString::fromUtf8(describe(error).data());
  if (!detail.isEmpty()) reason += QStringLiteral(" (") + detail + QLatin1Char(')');
  closeWith(reason);
}

void WindowLinkSocket::readAvailable() {
  if (closed_ || !socket_) return;
  const QByteArray bytes = socket_->readAll();
  decoder_.append(std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())));
  // A handler may close the connection (and so end this loop) or even destroy this object later.
  QPointer<WindowLinkSocket> alive(this);
  while (alive && !closed_) {
    auto next = decoder_.next();
    if (!next.ok()) {
      reject(next.error());
      return;
    }
    if (!next.value()) return;
    const WindowLinkMessage message = std::move(*next.value());
    if (!sequence_.accept(message.kind)) {
      reject(WindowLinkError::outOfOrder, QString::fromUtf8(windowLinkMessageKindName(message.kind).data()));
      return;
    }
    emit received(message);
  }
}

void WindowLinkSocket::endOfStream() {
  if (closed_) return;
  if (socket_ && socket_->bytesAvailable() > 0) readAvailable();
  if (closed_) return;
  if (const auto error = decoder_.finish()) {
    closeWith(QString::fromUtf8(describe(*error).data()));
    return;
  }
  closed_ = true;
  emit closed();
}

void WindowLinkSocket::finish() {
  if (closed_ || !socket_) return;
  closed_ = true;
  socket_->disconnectFromServer();  // writes what is queued first
  emit closed();
}

void WindowLinkSocket::close() {
  if (closed_) return;
  closed_ = true;
  if (socket_) socket_->abort();
  emit closed();
}

void WindowLinkSocket::closeWith(const QString& reason) {
  if (closed_) return;
  qWarning("Window link: closing the connection to the %s: %s", qPrintable(peerName_), qPrintable(reason));
  close();
}

}  // namespace pellowynd
