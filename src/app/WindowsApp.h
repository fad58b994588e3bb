#pragma once

#include <QObject>
#include <QString>
#include <memory>

namespace pellowynd {

struct WindowsAppParts;

// The composition root of the window program: the management and settings windows, over the
// copy of the tray program's state that its link keeps. Made once the snapshot arrived; the
// program ends when the tray program lets it go or goes itself. Main thread only.
class WindowsApp final : public QObject {
  Q_OBJECT

 public:
  // `--socket <path>`: where the tray program listens. Exits 1 when nobody answers there.
  static int main(int argc, char** argv);

  WindowsApp();
  ~WindowsApp() override;

  bool connectTo(const QString& socketPath);

 private slots:
  // A window was shown or hidden: once the change has been handled, is any still open?
  void scheduleIdleCheck();

 private:
  void build();
  void open(const QString& window);
  void checkIdle();

  std::unique_ptr<WindowsAppParts> parts_;
};

}  // namespace pellowynd
