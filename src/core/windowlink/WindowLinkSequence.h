#pragma once

#include "core/windowlink/WindowLinkMessage.h"

namespace pellowynd {

// The receiving end of a connection.
enum class WindowLinkEnd { trayProgram, windowProgram };

// The order in which messages may arrive at one end. At the tray program: "hello" first and
// once, then the windows' calls. At the window program: "snapshot" first and once, then the
// state's changes and window requests. A kind that only the other end receives is never
// accepted.
class WindowLinkSequence {
 public:
  explicit WindowLinkSequence(WindowLinkEnd receiver) : receiver_(receiver) {}

  // Whether `kind` may arrive now; an accepted kind moves the sequence on.
  bool accept(WindowLinkMessageKind kind);

  bool started() const { return started_; }

 private:
  WindowLinkEnd receiver_;
  bool started_ = false;
};

}  // namespace pellowynd
