/*
 * Turns the bytes of a connection into parsed messages and remembers the first failure. append
 * adds to one buffer; next reads a single frame from the offset consumed_, checking the header,
 * then the length, then the JSON. An empty optional means more bytes are needed, so after each
 * append a caller repeats next until it comes back empty. finish is for the end of the stream.
 */
#include "core/windowlink/WindowLinkDecoder.h"

#include <cstdint>

namespace pellowynd {

std::string_view describe(WindowLinkError error) {
  switch (error) {
    case WindowLinkError::unsupportedVersion:
      return "a message of another format version";
    case WindowLinkError::unknownKind:
      return "a message of an unknown kind";
    case WindowLinkError::oversized:
      return "a message over the size cap";
    case WindowLinkError::malformedBody:
      return "a malformed message";
    case WindowLinkError::outOfOrder:
      return "a message out of order";
    case WindowLinkError::truncated:
      return "a truncated message";
  }
  return "a broken message";
}

void WindowLinkDecoder::append(std::string_view bytes) {
  if (broken_) return;
  // Drop what was consumed before the buffer grows, so it never holds more than one frame
  // and a piece.
  if (consumed_ > 0) {
    buffer_.erase(0, consumed_);
    consumed_ = 0;
  }
  buffer_.append(bytes);
}

Result<std::optional<WindowLinkMessage>, WindowLinkError> WindowLinkDecoder::next() {
  if (broken_) return fail(*broken_);
  const auto breakWith = [this](WindowLinkError error) -> Result<std::optional<WindowLinkMessage>, WindowLinkError> {
    broken_ = error;
    buffer_.clear();
    consumed_ = 0;
    return fail(error);
  };
  const std::size_t available = buffer_.size() - consumed_;
  if (available < 2) return std::optional<WindowLinkMessage>();
  // Read as unsigned: a plain char of 0x80 or more may be negative and would spoil the length
  // below.
  const auto* header = reinterpret_cast<const unsigned char*>(buffer_.data() + consumed_);
  // Version and kind are judged as soon as they arrive, before any length is trusted.
  if (header[0] != kWindowLinkVersion) return breakWith(WindowLinkError::unsupportedVersion);
  if (!isWindowLinkMessageKind(header[1])) return breakWith(WindowLinkError::unknownKind);
  if (available < kWindowLinkHeaderSize) return std::optional<WindowLinkMessage>();
  std::uint32_t length = 0;
  // Most significant byte first: the bytes 0, 0, 1, 2 give 1 * 256 + 2 = 258.
  for (int i = 2; i < 6; ++i) length = (length << 8) | header[i];
  if (length > kWindowLinkMaximumBodySize) return breakWith(WindowLinkError::oversized);
  // Nothing has been consumed yet, so the next call starts again at the same header.
  if (available < kWindowLinkHeaderSize + length) return std::optional<WindowLinkMessage>();

  const std::string_view body(buffer_.data() + consumed_ + kWindowLinkHeaderSize, length);
  // With exceptions off, a syntax error yields a discarded value, which the next check catches.
  auto parsed = nlohmann::json::parse(body, nullptr, false);
  if (parsed.is_discarded() || !parsed.is_object()) return breakWith(WindowLinkError::malformedBody);
  WindowLinkMessage message{static_cast<WindowLinkMessageKind>(header[1]), std::move(parsed)};
  // Only the offset moves here; the bytes stay in place until the next append.
  consumed_ += kWindowLinkHeaderSize + length;
  return std::optional<WindowLinkMessage>(std::move(message));
}

std::optional<WindowLinkError> WindowLinkDecoder::finish() const {
  if (broken_) return broken_;
  if (buffer_.size() > consumed_) return WindowLinkError::truncated;
  return std::nullopt;
}

}  // namespace pellowynd
