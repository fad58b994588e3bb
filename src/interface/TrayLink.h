#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <memory>

#include "core/coordinator/AppCoordinating.h"
#include "core/state/AppState.h"

namespace pellowynd {

class UpdatesMirror;
class WindowLinkSocket;
struct WindowLinkMessage;

// The window program's end of the link to the tray program. It keeps a copy of the tray
// program's AppState, made from the snapshot and kept current by each change, and is the
// windows' coordinator: their commits, quick actions, state writes, imports and update calls
// go to the tray program, which alone writes settings and runs the work. The search text of
// the character list stays here. Main thread only.
class TrayLink final : public QObject, public AppCoordinating {
  Q_OBJECT

 public:
  explicit TrayLink(QObject* parent = nullptr);
  ~TrayLink() override;

  // Connects to the tray program at `socketPath` and greets it; false when nobody answers
  // there or the listener runs as another user.
  bool connectTo(const QString& socketPath, int timeoutMilliseconds = 5000);

  // After ready(): the state's copy and the update controller's.
  AppState* state() const { return state_.get(); }
  UpdatesMirror* updates() const { return updates_; }

  // No window is open any more: the tray program may let this program go.
  void reportIdle();

  // AppCoordinating: each call goes to the tray program.
  void commit(const TovrelSettings& settings) override;
  void nextReaction() override;
  void updatePresentation(bool forceRebuild) override;
  void pause() override;
  void startSignalObservers() override;
  void rotateCharacter(bool persistSelection) override;
  void startZAVISync(bool force) override;

 signals:
  // The snapshot arrived: state() and updates() exist from now on.
  void ready();
  void openRequested(const QString& window);
  // The tray program closed the link, went away, or broke the format.
  void disconnected();

 private:
  void handle(const WindowLinkMessage& message);
  void forwardLocalWrite(AppStateField field);
  void call(const char* name, bool flag);

  QPointer<WindowLinkSocket> link_;
  std::unique_ptr<AppState> state_;
  UpdatesMirror* updates_ = nullptr;
  std::shared_ptr<void> subscription_;
  bool applying_ = false;  // a value from the tray program is being stored
  qint64 handledSequence_ = 0;
};

}  // namespace pellowynd
