#include "platform/qt/SingleInstanceGuard.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/socket.h>
#include <unistd.h>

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

SingleInstanceGuard::SingleInstanceGuard(QString runtimeFolder, QObject* parent)
    : QObject(parent), runtimeFolder_(std::move(runtimeFolder)) {
  server_.setSocketOptions(QLocalServer::UserAccessOption);
  connect(&server_, &QLocalServer::newConnection, this, &SingleInstanceGuard::acceptConnections);
}

SingleInstanceGuard::~SingleInstanceGuard() {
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
  return runtimeFolder_ + "/" + kBaseName + ".lock";
}
QString SingleInstanceGuard::socketPath() const {
  return runtimeFolder_ + "/" + kBaseName + ".socket";
}

SingleInstanceGuard::Role SingleInstanceGuard::acquire() {
  if (lockFd_ >= 0) return Role::primary;
  const QByteArray path = QFile::encodeName(lockPath());
  const int fd = ::open(path.constData(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd < 0) {
    // Without a usable runtime folder nothing can be shared either way: run alone.
    return Role::primary;
  }
  if (::flock(fd, LOCK_EX | LOCK_NB) != 0) {
    ::close(fd);
    return Role::secondary;
  }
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
        socket->flush();
        emit openWindowRequested();
      }
      socket->disconnectFromServer();
    });
  }
}

}  // namespace pellowynd
