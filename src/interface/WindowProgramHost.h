#pragma once

#include <QElapsedTimer>
#include <QLocalServer>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QTimer>
#include <chrono>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>

#include "core/coordinator/AppCoordinating.h"
#include "core/state/AppState.h"
#include "core/windowlink/WindowLinkMessage.h"

namespace pellowynd {

class WindowLinkSocket;

// The tray program's side of the windows: the management and settings windows run in a
// program of their own, started on demand, so the tray program never loads Qt Quick. The host
// starts that program, listens for it on a socket in the user's runtime folder (a peer of
// another user is refused), sends it the observable state and then each change, and carries
// out the windows' calls: settings commits, quick actions, the library's operations, imports
// and update checks. At most one window program runs; asking for a window while one runs
// shows it there. The window program ends when its last window closes; one that crashes,
// breaks the message format or stops reading changes nothing here, and the next open() starts
// a new one. Main thread only.
class WindowProgramHost final : public QObject {
  Q_OBJECT

 public:
  struct Options {
    QString program;     // the window program
    QString socketPath;  // where it finds this program
  };

  // `updates` is the update controller (may be null); state, coordinator and updates outlive
  // the host.
  WindowProgramHost(AppState& state, AppCoordinating& coordinator, QObject* updates, Options options,
                    QObject* parent = nullptr);
  ~WindowProgramHost() override;

  // Shows the window "management" or "settings": asks the running window program, or starts one.
  void open(const QString& window);

  // The window program's process id while it runs, else 0.
  qint64 windowProgramId() const;
  bool isConnected() const;

  // The program next to this one: <prefix>/libexec/pellowynd/pellowynd-windows.
  static QString defaultProgram();
  // Beside the single-instance socket in `runtimeFolder`.
  static QString defaultSocketPath(const QString& runtimeFolder);

 signals:
  // For tests and measurements: the link to a window program came up, or went.
  void connected();
  void disconnected();

 private slots:
  void sendUpdates();

 private:
  void startProgram();
  void acceptConnection(int descriptor);
  void handle(const WindowLinkMessage& message);
  void linkClosed();
  void programFinished(int exitCode, QProcess::ExitStatus status);
  void sendState(AppStateField field);
  void sendPendingWindows();
  nlohmann::json updatesState() const;
  void callUpdates(const nlohmann::json& body);
  void callCoordinator(const nlohmann::json& body);

  AppState& state_;
  AppCoordinating& coordinator_;
  QPointer<QObject> updates_;
  Options options_;
  // Hands over each accepted descriptor as it is, without making a QLocalSocket of it (see
  // WindowLinkSocket).
  class Listener final : public QLocalServer {
   public:
    std::function<void(int)> accepted;

   protected:
    void incomingConnection(quintptr descriptor) override { accepted(static_cast<int>(descriptor)); }
  };
  Listener server_;
  QProcess* process_ = nullptr;
  QPointer<WindowLinkSocket> link_;
  bool greeted_ = false;
  bool programGreeted_ = false;
  bool letGo_ = false;  // the link was closed because the program may end  // the running program said hello at least once
  QStringList pending_;
  qint64 sentSequence_ = 0;
  std::shared_ptr<void> subscription_;
};

}  // namespace pellowynd
