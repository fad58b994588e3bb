/*
 * Moves framed messages over a non-blocking stream socket. send() encodes a message, appends it to
 * outgoing_ and writes what the kernel takes; the write notifier carries on with the rest. The
 * read notifier feeds chunks to decoder_, and each complete message must pass sequence_ before
 * received() goes out. closed_ marks the end for callers, while after finish() descriptor_ may
 * stay open until the queue is written; release() then closes it.
 */
#include "interface/WindowLinkSocket.h"

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QPointer>
#include <QSocketNotifier>
#include <array>
#include <cerrno>
#include <cstring>

namespace pellowynd {

WindowLinkSocket::WindowLinkSocket(int descriptor, WindowLinkEnd receiver, QString peerName, QObject* parent)
    : QObject(parent),
      descriptor_(descriptor),
      readable_(new QSocketNotifier(descriptor, QSocketNotifier::Read, this)),
      writable_(new QSocketNotifier(descriptor, QSocketNotifier::Write, this)),
      peerName_(std::move(peerName)),
      sequence_(receiver) {
  const int flags = ::fcntl(descriptor_, F_GETFL);
  if (flags >= 0) ::fcntl(descriptor_, F_SETFL, flags | O_NONBLOCK);
  // A socket with room in its send buffer counts as writable, so this notifier would fire without
  // pause if it were on while nothing is queued.
  writable_->setEnabled(false);
  connect(readable_, &QSocketNotifier::activated, this, &WindowLinkSocket::readAvailable);
  connect(writable_, &QSocketNotifier::activated, this, &WindowLinkSocket::writeQueued);
}

WindowLinkSocket::~WindowLinkSocket() {
  release();
}

int WindowLinkSocket::connectTo(const QString& path, int timeoutMilliseconds) {
  const QByteArray name = QFile::encodeName(path);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  // The strict bound leaves room for the terminating zero: with the 108 bytes of sun_path on
  // Linux, a name of 107 bytes fits and one of 108 is refused.
  if (name.isEmpty() || static_cast<std::size_t>(name.size()) >= sizeof address.sun_path) return -1;
  std::memcpy(address.sun_path, name.constData(), static_cast<std::size_t>(name.size()));
  const int descriptor = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (descriptor < 0) return -1;
  // A listener whose queue is full keeps connect() waiting: no longer than the timeout.
  const timeval timeout{timeoutMilliseconds / 1000, (timeoutMilliseconds % 1000) * 1000};
  ::setsockopt(descriptor, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  // A timeout of 1500 milliseconds has become 1 second and 500000 microseconds; 0 would mean
  // waiting without limit.
  if (::connect(descriptor, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
    ::close(descriptor);
    return -1;
  }
  return descriptor;
}

bool WindowLinkSocket::peerIsThisUser(int descriptor) {
  ucred credentials{};
  socklen_t length = sizeof credentials;
  if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0) return false;
  return credentials.uid == ::getuid();
}

bool WindowLinkSocket::send(WindowLinkMessageKind kind, nlohmann::json body) {
  if (closed_) return false;
  const auto frame = encodeWindowLinkMessage({kind, std::move(body)});
  if (!frame) {
    qWarning("Window link: the %s message could not be encoded; it is not sent",
             windowLinkMessageKindName(kind).data());
    // Still true: only this message is lost, and the connection stays open.
    return true;
  }
  // The new frame counts too: with 8388000 bytes waiting, a frame of 608 still fits the 8388608
  // allowed, and one of 609 closes the connection.
  if (outgoing_.size() + frame->size() > kMaximumBacklog) {
    closeWith(QStringLiteral("it stopped reading"));
    return false;
  }
  outgoing_ += *frame;
  writeQueued();
  return true;
}

// Called straight from send() and again by the notifier. If 100000 bytes wait and the kernel takes
// 60000 before it would block, the last 40000 stay queued and the notifier is switched on for
// them.
void WindowLinkSocket::writeQueued() {
  std::size_t written = 0;
  while (descriptor_ >= 0 && written < outgoing_.size()) {
    const ssize_t count =
        ::send(descriptor_, outgoing_.data() + written, outgoing_.size() - written, MSG_NOSIGNAL);
    if (count > 0) {
      written += static_cast<std::size_t>(count);
    } else if (count < 0 && errno == EINTR) {
      continue;
    } else if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
      break;
    } else {
      // The peer is gone: reading sees the end and reports it.
      written = outgoing_.size();
    }
  }
  outgoing_.erase(0, written);
  if (descriptor_ >= 0) writable_->setEnabled(!outgoing_.empty());
  // finish() waits for the queue to run empty.
  if (closed_ && outgoing_.empty()) release();
}

void WindowLinkSocket::reject(WindowLinkError error, const QString& detail) {
  if (closed_) return;
  QString reason = QString::fromUtf8(describe(error).data());
  if (!detail.isEmpty()) reason += QStringLiteral(" (") + detail + QLatin1Char(')');
  closeWith(reason);
}

void WindowLinkSocket::readAvailable() {
  if (closed_) return;
  // One chunk at a time: the notifier fires again while more waits, and the decoder never
  // holds more than a chunk beyond the message it completes.
  std::array<char, 64 * 1024> chunk;
  ssize_t count;
  do {
    count = ::recv(descriptor_, chunk.data(), chunk.size(), 0);
  } while (count < 0 && errno == EINTR);
  if (count < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return;
  if (count <= 0) {
    endOfStream();
    return;
  }
  decoder_.append(std::string_view(chunk.data(), static_cast<std::size_t>(count)));
  // A handler may close the connection (and so end this loop) or even destroy this object later.
  QPointer<WindowLinkSocket> alive(this);
  while (alive && !closed_) {
    auto next = decoder_.next();
    if (!next.ok()) {
      reject(next.error());
      return;
    }
    // Only part of a message has arrived; the decoder keeps it until the next chunk.
    if (!next.value()) return;
    const WindowLinkMessage message = std::move(*next.value());
    if (!sequence_.accept(message.kind)) {
      reject(WindowLinkError::outOfOrder, QString::fromUtf8(windowLinkMessageKindName(message.kind).data()));
      return;
    }
    emit received(message);
  }
}

// An end in the middle of a message is logged with its error; one between messages closes quietly.
void WindowLinkSocket::endOfStream() {
  if (closed_) return;
  if (const auto error = decoder_.finish()) {
    closeWith(QString::fromUtf8(describe(*error).data()));
    return;
  }
  closed_ = true;
  release();
  emit closed();
}

void WindowLinkSocket::finish() {
  if (closed_) return;
  closed_ = true;
  // From here on nothing more is read; if bytes still wait, writeQueued() releases the descriptor
  // after the last of them.
  readable_->setEnabled(false);
  if (outgoing_.empty()) release();
  emit closed();
}

void WindowLinkSocket::close() {
  if (closed_) return;
  closed_ = true;
  release();
  emit closed();
}

void WindowLinkSocket::closeWith(const QString& reason) {
  if (closed_) return;
  qWarning("Window link: closing the connection to the %s: %s", qPrintable(peerName_), qPrintable(reason));
  close();
}

void WindowLinkSocket::release() {
  // This may run twice, as when the destructor follows close(); the second call finds -1 and does
  // nothing.
  if (descriptor_ < 0) return;
  // The notifiers let go of the descriptor before it is closed (and its number reused).
  readable_->setEnabled(false);
  writable_->setEnabled(false);
  ::close(descriptor_);
  descriptor_ = -1;
  outgoing_.clear();
}

}  // namespace pellowynd
