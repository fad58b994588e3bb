#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>

namespace pellowynd {

// One running application per user, so that two processes never share the library or the
// settings. The first process holds a lock in the user's runtime folder for its whole life and
// listens on a local socket beside it; a later one finds the lock taken, asks the first through
// that socket to open its management window, and ends.
class SingleInstanceGuard final : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    primary,    // this process is the one instance
    secondary,  // another instance runs
  };

  // `runtimeFolder`: $XDG_RUNTIME_DIR, or Qt's private runtime folder when that is unusable.
  explicit SingleInstanceGuard(QString runtimeFolder = defaultRuntimeFolder(), QObject* parent = nullptr);
  ~SingleInstanceGuard() override;

  static QString defaultRuntimeFolder();

  // Takes the lock, or finds that another process holds it. A primary starts listening.
  Role acquire();

  // From a secondary: asks the running instance to open its window; true once it confirmed.
  bool askPrimaryToOpenWindow(int timeoutMilliseconds = 5000);

  QString lockPath() const;
  QString socketPath() const;

 signals:
  // In the primary: another launch asked for the management window.
  void openWindowRequested();

 private:
  void acceptConnections();

  QString runtimeFolder_;
  int lockFd_ = -1;
  QLocalServer server_;
};

}  // namespace pellowynd
