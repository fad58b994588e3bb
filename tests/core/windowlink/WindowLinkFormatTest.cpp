/*
 * Messages travel as frames: a version byte, a kind byte, a four-byte length with the highest byte
 * first, then a JSON object of that length. The tests encode messages, feed the bytes to a decoder
 * in one piece, byte by byte, damaged or cut short, and compare what comes out. The decoder judges
 * single frames; whether a kind may arrive at a given moment is left to the sequence, which the
 * last test covers.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/windowlink/WindowLinkDecoder.h"
#include "core/windowlink/WindowLinkSequence.h"

namespace pellowynd {
namespace {

using Kind = WindowLinkMessageKind;
using json = nlohmann::json;

std::string frame(const WindowLinkMessage& message) {
  auto bytes = encodeWindowLinkMessage(message);
  EXPECT_TRUE(bytes.has_value());
  // A failed encoding is reported above and yields an empty string, so the calling test goes on
  // without reading an absent value.
  return bytes.value_or("");
}

// Builds headers by hand, so that versions, kinds and lengths the encoder would not produce can be
// tried.
std::string header(std::uint8_t version, std::uint8_t kind, std::uint32_t length) {
  std::string bytes{static_cast<char>(version), static_cast<char>(kind)};
  // The shift must be signed: it runs through 24, 16, 8 and 0 and ends at -8. A length of 258
  // gives the bytes 0, 0, 1, 2.
  for (int shift = 24; shift >= 0; shift -= 8) bytes.push_back(static_cast<char>((length >> shift) & 0xFF));
  return bytes;
}

// Every message that the stream holds, or the error that broke it.
struct Decoded {
  std::vector<WindowLinkMessage> messages;
  std::optional<WindowLinkError> error;
};

// next() has three outcomes: an error, a message, or success without a message when more bytes are
// needed. The first and the last end the loop, and messages read before an error are kept.
Decoded decodeAll(WindowLinkDecoder& decoder) {
  Decoded out;
  for (;;) {
    auto next = decoder.next();
    if (!next.ok()) {
      out.error = next.error();
      return out;
    }
    if (!next.value()) return out;
    out.messages.push_back(std::move(*next.value()));
  }
}

TEST(WindowLinkFormatTest, EveryKindRoundTripsWholeAndByteByByte) {
  // The kinds of both directions share one stream, which no real connection would allow; the
  // decoder does not mind, since order is not its concern. The values include null, an empty
  // string and text outside ASCII.
  const std::vector<WindowLinkMessage> messages = {
      {Kind::snapshot, {{"state", {{"fields", json::object()}}}, {"updates", {{"channel", "beta"}}}}},
      {Kind::stateChanged, {{"field", "statusText"}, {"value", "Wartet auf Codex – “ü”"}}},
      {Kind::updatesChanged, {{"statusText", ""}, {"canCheckForUpdates", true}}},
      {Kind::openWindow, {{"window", "settings"}, {"sequence", 7}}},
      {Kind::hello, {{"protocol", 1}}},
      {Kind::commit, {{"settings", {{"reactionTimeout", 4.5}}}}},
      {Kind::coordinatorCall, {{"call", "startZAVISync"}, {"flag", true}}},
      {Kind::stateWrite, {{"field", "characterError"}, {"value", nullptr}}},
      {Kind::importCharacter, {{"path", "/home/u/Bilder/a b.png"}}},
      {Kind::updatesCall, {{"call", "setChannel"}, {"channel", "stable"}}},
      {Kind::idle, {{"sequence", 3}}},
  };
  std::string stream;
  for (const auto& message : messages) stream += frame(message);

  WindowLinkDecoder whole;
  whole.append(stream);
  const Decoded all = decodeAll(whole);
  EXPECT_FALSE(all.error);
  EXPECT_EQ(all.messages, messages);
  // The stream ends on a frame boundary, so finish() has no error to tell.
  EXPECT_FALSE(whole.finish());

  WindowLinkDecoder pieces;
  std::vector<WindowLinkMessage> received;
  for (char byte : stream) {
    // The view covers the loop's own variable, which changes with the next byte, so the decoder
    // has to copy what it is given.
    pieces.append(std::string_view(&byte, 1));
    auto got = decodeAll(pieces);
    ASSERT_FALSE(got.error);
    for (auto& message : got.messages) received.push_back(std::move(message));
  }
  EXPECT_EQ(received, messages);
}

TEST(WindowLinkFormatTest, BrokenStreamsCloseTheConnection) {
  const std::string good = frame({Kind::hello, {{"protocol", 1}}});
  // Seven bytes long. Under a header that announces 3, the body is cut to {"a, which is not JSON.
  const std::string body = R"({"a":1})";
  struct Case {
    const char* name;
    std::string bytes;
    WindowLinkError error;
  };
  // Kind 17 is a known one, so the rows using it pass the version and kind checks and are judged
  // by their length or body.
  const std::vector<Case> cases = {
      {"another version", header(2, 16, 2) + "{}", WindowLinkError::unsupportedVersion},
      {"version 0", header(0, 16, 2) + "{}", WindowLinkError::unsupportedVersion},
      {"unknown kind", header(1, 99, 2) + "{}", WindowLinkError::unknownKind},
      {"kind between the ranges", header(1, 5, 2) + "{}", WindowLinkError::unknownKind},
      {"kind 0", header(1, 0, 2) + "{}", WindowLinkError::unknownKind},
      // The length is judged from the header alone: no body needs to arrive.
      {"oversized", header(1, 17, kWindowLinkMaximumBodySize + 1), WindowLinkError::oversized},
      {"huge length", header(1, 17, 0xFFFFFFFFu), WindowLinkError::oversized},
      {"not JSON", header(1, 17, 5) + "{nope", WindowLinkError::malformedBody},
      {"an array", header(1, 17, 2) + "[]", WindowLinkError::malformedBody},
      {"a string", header(1, 17, 4) + "\"ab\"", WindowLinkError::malformedBody},
      {"empty body", header(1, 17, 0), WindowLinkError::malformedBody},
      {"body longer than its length", header(1, 17, 3) + body, WindowLinkError::malformedBody},
      {"bad after good", good + header(1, 99, 0), WindowLinkError::unknownKind},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowLinkDecoder decoder;
    decoder.append(c.bytes);
    const Decoded got = decodeAll(decoder);
    // Must stop the test on failure, because the next check dereferences the optional.
    ASSERT_TRUE(got.error.has_value());
    EXPECT_EQ(*got.error, c.error);
    // The stream stays broken, whatever follows.
    decoder.append(good);
    // After a bad frame nothing marks where the next one starts, so even a good frame is not read.
    EXPECT_FALSE(decoder.next().ok());
    EXPECT_EQ(decoder.finish(), c.error);
  }
}

TEST(WindowLinkFormatTest, TruncatedStreamsAreToldAtTheEnd) {
  const std::string whole = frame({Kind::commit, {{"settings", {{"x", 1}}}}});
  // The cuts fall after the first byte, one byte short of the six-byte header, right after the
  // header, and one byte short of the whole frame.
  for (std::size_t cut : {std::size_t{1}, std::size_t{5}, kWindowLinkHeaderSize, whole.size() - 1}) {
    SCOPED_TRACE(cut);
    WindowLinkDecoder decoder;
    decoder.append(whole.substr(0, cut));
    const Decoded got = decodeAll(decoder);
    // While the stream may still grow, missing bytes are no error; finish() is what turns them
    // into one.
    EXPECT_FALSE(got.error);
    EXPECT_TRUE(got.messages.empty());
    EXPECT_EQ(decoder.finish(), WindowLinkError::truncated);
  }
}

TEST(WindowLinkFormatTest, EncodingRefusesWhatCouldNotBeDecoded) {
  EXPECT_FALSE(encodeWindowLinkMessage({Kind::hello, json::array()}));
  // These two bytes are not valid UTF-8, which JSON text requires.
  EXPECT_FALSE(encodeWindowLinkMessage({Kind::stateChanged, {{"value", std::string("\xff\xfe")}}}));
  EXPECT_FALSE(encodeWindowLinkMessage(
      {Kind::stateChanged, {{"value", std::string(kWindowLinkMaximumBodySize, 'x')}}}));
  // In compact JSON the braces, key and quotes around the value take 12 bytes: this body stays 8
  // below the limit, the one before goes 12 over it.
  EXPECT_TRUE(encodeWindowLinkMessage(
      {Kind::stateChanged, {{"value", std::string(kWindowLinkMaximumBodySize - 20, 'x')}}}));
}

TEST(WindowLinkFormatTest, EachEndAcceptsItsOpeningOnceAndOnlyTheOtherEndsKinds) {
  struct Case {
    const char* name;
    WindowLinkEnd end;
    std::vector<Kind> kinds;
    std::size_t acceptedBeforeRefusal;  // all accepted when equal to the size
  };
  // The end named in a row is the receiving one. The tray program expects hello first and the
  // window program a snapshot; neither accepts its opening a second time.
  const std::vector<Case> cases = {
      {"tray: hello then calls", WindowLinkEnd::trayProgram,
       {Kind::hello, Kind::commit, Kind::coordinatorCall, Kind::stateWrite, Kind::importCharacter,
        Kind::updatesCall, Kind::idle, Kind::commit},
       8},
      {"tray: a call before hello", WindowLinkEnd::trayProgram, {Kind::commit, Kind::hello}, 0},
      {"tray: hello twice", WindowLinkEnd::trayProgram, {Kind::hello, Kind::idle, Kind::hello}, 2},
      {"tray: a tray kind", WindowLinkEnd::trayProgram, {Kind::hello, Kind::stateChanged}, 1},
      {"tray: a snapshot first", WindowLinkEnd::trayProgram, {Kind::snapshot}, 0},
      {"windows: snapshot then changes", WindowLinkEnd::windowProgram,
       {Kind::snapshot, Kind::openWindow, Kind::stateChanged, Kind::updatesChanged, Kind::openWindow}, 5},
      {"windows: a change before the snapshot", WindowLinkEnd::windowProgram, {Kind::stateChanged}, 0},
      {"windows: snapshot twice", WindowLinkEnd::windowProgram, {Kind::snapshot, Kind::snapshot}, 1},
      {"windows: a window kind", WindowLinkEnd::windowProgram, {Kind::snapshot, Kind::commit}, 1},
      {"windows: hello", WindowLinkEnd::windowProgram, {Kind::snapshot, Kind::hello}, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    WindowLinkSequence sequence(c.end);
    std::size_t accepted = 0;
    for (Kind kind : c.kinds) {
      // Stopping at the first refusal makes the count the index of the refused kind: for hello,
      // idle, hello it is 2.
      if (!sequence.accept(kind)) break;
      ++accepted;
    }
    EXPECT_EQ(accepted, c.acceptedBeforeRefusal);
  }
}

}  // namespace
}  // namespace pellowynd
