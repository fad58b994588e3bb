/*
 * Checks the order of messages at one end of a connection, keeping only whether the opening
 * message has arrived. It judges the kind alone; bodies are not looked at.
 */
#include "core/windowlink/WindowLinkSequence.h"

namespace pellowynd {

bool WindowLinkSequence::accept(WindowLinkMessageKind kind) {
  using Kind = WindowLinkMessageKind;
  const Kind opening = receiver_ == WindowLinkEnd::trayProgram ? Kind::hello : Kind::snapshot;
  if (!started_) {
    // A wrong first kind leaves the sequence unstarted, so the opening kind is still awaited.
    started_ = kind == opening;
    return started_;
  }
  // Past the start, a second opening message is refused.
  if (kind == opening) return false;
  switch (kind) {
    case Kind::stateChanged:
    case Kind::updatesChanged:
    case Kind::openWindow:
      return receiver_ == WindowLinkEnd::windowProgram;
    case Kind::commit:
    case Kind::coordinatorCall:
    case Kind::stateWrite:
    case Kind::importCharacter:
    case Kind::updatesCall:
    case Kind::idle:
      return receiver_ == WindowLinkEnd::trayProgram;
    case Kind::snapshot:
    case Kind::hello:
      return false;
  }
  return false;
}

}  // namespace pellowynd
