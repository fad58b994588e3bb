#pragma once

#include <QLocalServer>
#include <QObject>
#include <QString>
#include <QStringList>

namespace pellowynd {

// One running application per user, so that two processes never share the library or the
// settings. The first process holds a lock in the user's runtime folder for its whole life and
// listens on a local socket beside it; a later one finds the lock taken, asks the first through
// that socket to open its management window, and ends. Where no lock file can be opened in the
// runtime folder (unwritable, or something else in the lock's place), the next folder serves (the
// data folder, which the two would share anyway); where none can, nobody may run.
class SingleInstanceGuard final : public QObject {
  Q_OBJECT

 public:
  enum class Role {
    primary,    // this process is the one instance
    secondary,  // another instance runs
    unavailable,  // no folder could hold the lock: whether another runs cannot be known
  };

  // `folders`, in order of preference: $XDG_RUNTIME_DIR (or Qt's private runtime folder when
  // that is unusable), then fallbacks; a fallback folder is created when missing.
  explicit SingleInstanceGuard(QStringList folders = {defaultRuntimeFolder()}, QObject* parent = nullptr);
  explicit SingleInstanceGuard(const QString& runtimeFolder, QObject* parent = nullptr)
      : SingleInstanceGuard(QStringList{runtimeFolder}, parent) {}
  ~SingleInstanceGuard() override;

  static QString defaultRuntimeFolder();

  // Takes the lock, or finds that another process holds it. A primary starts listening.
  Role acquire();

  // From a secondary: asks the running instance to open its window; true once it confirmed.
  bool askPrimaryToOpenWindow(int timeoutMilliseconds = 5000);

  // In the folder that decided (the first one until acquire() ran).
  QString lockPath() const;
  QString socketPath() const;

 signals:
  // In the primary: another launch asked for the management window.
  void openWindowRequested();

 private:
  void acceptConnections();

  QStringList folders_;
  QString folder_;  // the one whose lock decided
  int lockFd_ = -1;
  QLocalServer server_;
};

}  // namespace pellowynd
