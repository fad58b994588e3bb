/*
 * Uses a pipe to leave signal context: the handler writes one byte, and a notifier on the read end
 * runs the callback from the event loop. The pipe is global because a handler receives no object
 * pointer, and it is made before the handlers are installed.
 */
#include "platform/qt/TerminationSignals.h"

#include <fcntl.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <csignal>

namespace pellowynd {
namespace {

// The handler may only write to a pipe; the main thread reads it.
int signalPipe[2] = {-1, -1};
constexpr std::array kSignals = {SIGTERM, SIGINT, SIGHUP};

void handleSignal(int number) {
  // The interrupted code may be about to read errno, which write() can change.
  const int saved = errno;
  const unsigned char byte = static_cast<unsigned char>(number);
  [[maybe_unused]] const auto written = ::write(signalPipe[1], &byte, 1);
  errno = saved;
}

}  // namespace

TerminationSignals::TerminationSignals(std::function<void()> onTermination, QObject* parent)
    : QObject(parent), onTermination_(std::move(onTermination)) {
  if (::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
  notifier_ = std::make_unique<QSocketNotifier>(signalPipe[0], QSocketNotifier::Read);
  connect(notifier_.get(), &QSocketNotifier::activated, this, [this] {
    unsigned char bytes[16];
    // Emptied in full, or the notifier would fire again; several signals close together may thus
    // give one call.
    while (::read(signalPipe[0], bytes, sizeof bytes) > 0) {
    }
    if (onTermination_) onTermination_();
  });
  struct sigaction action {};
  action.sa_handler = handleSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (const int number : kSignals) ::sigaction(number, &action, nullptr);
}

TerminationSignals::~TerminationSignals() {
  // Default handling returns before the pipe closes, so no later signal writes to a closed
  // descriptor.
  for (const int number : kSignals) ::signal(number, SIG_DFL);
  notifier_.reset();
  for (int& fd : signalPipe) {
    if (fd >= 0) ::close(fd);
    fd = -1;
  }
}

}  // namespace pellowynd
