#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

#include "core/support/Result.h"
#include "core/windowlink/WindowLinkMessage.h"

namespace pellowynd {

// Why a connection between the two programs is closed.
enum class WindowLinkError {
  unsupportedVersion,  // a frame of another format version
  unknownKind,         // a kind this version does not know
  oversized,           // a body longer than the cap
  malformedBody,       // a body that is not a JSON object, or lacks what its kind needs
  outOfOrder,          // a kind that may not arrive now, or not from that side
  truncated,           // the stream ended inside a frame
};

std::string_view describe(WindowLinkError error);

// Cuts the byte stream of one connection into messages. The first error breaks the stream for
// good: every later call gives the same error, and the connection is to be closed.
class WindowLinkDecoder {
 public:
  // Bytes as they arrive, in any pieces.
  void append(std::string_view bytes);

  // The next whole message; none while its bytes have not all arrived.
  Result<std::optional<WindowLinkMessage>, WindowLinkError> next();

  // At the end of the stream: `truncated` when a partial frame is left.
  std::optional<WindowLinkError> finish() const;

  std::size_t bufferedBytes() const { return buffer_.size() - consumed_; }

 private:
  std::string buffer_;
  std::size_t consumed_ = 0;
  std::optional<WindowLinkError> broken_;
};

}  // namespace pellowynd
