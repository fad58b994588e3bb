#pragma once

#include <QObject>
#include <QSocketNotifier>
#include <functional>
#include <memory>

namespace pellowynd {

// Turns SIGTERM, SIGINT and SIGHUP (the session or the service manager ending the program, or
// Ctrl-C) into a call on the main thread, so that the program quits through its event loop
// like "Quit" does. One per process.
class TerminationSignals final : public QObject {
  Q_OBJECT

 public:
  explicit TerminationSignals(std::function<void()> onTermination, QObject* parent = nullptr);
  ~TerminationSignals() override;

 private:
  std::function<void()> onTermination_;
  std::unique_ptr<QSocketNotifier> notifier_;
};

}  // namespace pellowynd
