/*
 * Decides through an flock on a file which process is the running instance, and lets later ones
 * reach it over a local socket in the same folder. acquire() comes first, as it settles the folder
 * both paths are built from; a primary then listens, and a secondary calls
 * askPrimaryToOpenWindow(). The exchange is one line each way, after which the primary closes the
 * connection.
 */
#include "platform/qt/SingleInstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

#include <QDeadlineTimer>
#include <QDir>
#include <QFileInfo>
#include <QLocalSocket>
#include <QStandardPaths>
#include <QThread>

namespace pellowynd {
namespace {

constexpr char kBaseName[] = "com.tarquelvane.Pellowynd";
constexpr QByteArrayView kOpenRequest = "open-window\n";
constexpr QByteArrayView kAcknowledgement = "ok\n";

// Only the same user may ask; the folder is private already, this holds should it not be.
bool peerIsThisUser(const QLocalSocket& socket) {
  ucred credentials{};
  socklen_t size = sizeof credentials;
  if (::getsockopt(static_cast<int>(socket.socketDescriptor()), SOL_SOCKET, SO_PEERCRED, &credentials,
                   &size) != 0)
    return false;
  return credentials.uid == ::getuid();
}

}  // namespace

SingleInstanceGuard::SingleInstanceGuard(QStringList folders, QObject* parent)
    : QObject(parent), folders_(std::move(folders)), folder_(folders_.value(0)) {
  // Takes effect only when set before listen(), which acquire() calls later.
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
}

SingleInstanceGuard::~SingleInstanceGuard() {
  // The socket goes before the lock: the other way round, a successor could already be listening
  // at this path when its file is removed.
  if (server_.isListening()) server_.close();  // removes the socket file
  if (lockFd_ >= 0) ::close(lockFd_);
}

QString SingleInstanceGuard::defaultRuntimeFolder() {
  const QByteArray xdg = qgetenv("XDG_RUNTIME_DIR");
  if (!xdg.isEmpty() && QDir::isAbsolutePath(QString::fromLocal8Bit(xdg)) &&
      QFileInfo(QString::fromLocal8Bit(xdg)).isDir())
    return QString::fromLocal8Bit(xdg);
  // Qt makes a private folder (mode 0700) when the variable is missing.
  return QStandardPaths::writableLocation(QStandardPaths::RuntimeLocation);
}

QString SingleInstanceGuard::lockPath() const {
  return folder_ + "/" + kBaseName + ".lock";
}
QString SingleInstanceGuard::socketPath() const {
  return folder_ + "/" + kBaseName + ".socket";
}

SingleInstanceGuard::Role SingleInstanceGuard::acquire() {
  // A second open of the file would conflict with our own flock, so a repeated call answers from
  // the descriptor already held.
  if (lockFd_ >= 0) return Role::primary;
  int fd = -1;
  for (qsizetype i = 0; i < folders_.size() && fd < 0; ++i) {
    folder_ = folders_[i];
    if (i > 0) QDir().mkpath(folder_);
    // O_CLOEXEC keeps a program started from here from inheriting the descriptor and holding the
    // lock after we end; O_NOFOLLOW makes the open fail on a symbolic link.
    fd = ::open(QFile::encodeName(lockPath()).constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
    // This covers two outcomes: a failed open moves on to the next folder, while a lock gained
    // leaves fd valid and so ends the loop.
    if (fd < 0 || ::flock(fd, LOCK_EX | LOCK_NB) == 0) continue;
    // Saved before close() can change it. EWOULDBLOCK means another holder, which settles the
    // role; after any other error the next folder is tried.
    const int error = errno;
    ::close(fd);
    fd = -1;
    if (error == EWOULDBLOCK) return Role::secondary;
  }
  if (fd < 0) return Role::unavailable;
  lockFd_ = fd;
  // The lock is ours, so a socket left behind is a dead instance's.
  QLocalServer::removeServer(socketPath());
  server_.listen(socketPath());
  return Role::primary;
}

bool SingleInstanceGuard::askPrimaryToOpenWindow(int timeoutMilliseconds) {
  const QDeadlineTimer deadline(timeoutMilliseconds);
  // The primary takes the lock before it listens: try again until it does.
  while (!deadline.hasExpired()) {
    QLocalSocket socket;
    socket.connectToServer(socketPath());
    if (socket.waitForConnected(static_cast<int>(std::max<qint64>(1, deadline.remainingTime())))) {
      socket.write(kOpenRequest.data(), kOpenRequest.size());
      if (!socket.waitForBytesWritten(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
        return false;
      QByteArray reply;
      // The reply may come in pieces, so reading goes on until the newline, 64 bytes, or a wait
      // that fails or times out.
      while (!reply.endsWith('\n') && reply.size() < 64 &&
             socket.waitForReadyRead(static_cast<int>(std::max<qint64>(1, deadline.remainingTime()))))
        reply += socket.readAll();
      return reply == kAcknowledgement.toByteArray();
    }
    QThread::msleep(50);
  }
  return false;
}

void SingleInstanceGuard::acceptConnections() {
  while (QLocalSocket* socket = server_.nextPendingConnection()) {
    connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
    if (!peerIsThisUser(*socket)) {
      socket->abort();
      continue;
    }
    connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
      // A request may also come in pieces; the unfinished part waits in a property of the socket
      // and so goes away with it.
      QByteArray request = socket->property("pending").toByteArray() + socket->read(64);
      if (request.size() > 64) {  // not one of ours
        socket->abort();
        return;
      }
      if (!request.endsWith('\n')) {
        socket->setProperty("pending", request);
        return;
      }
      if (request == kOpenRequest.toByteArray()) {
        socket->write(kAcknowledgement.data(), kAcknowledgement.size());
        // Pushed out before the signal, so that slow work in a slot does not use up the asking
        // process's timeout.
        socket->flush();
        emit openWindowRequested();
      }
      socket->disconnectFromServer();
    });
  }
}

}  // namespace pellowynd
