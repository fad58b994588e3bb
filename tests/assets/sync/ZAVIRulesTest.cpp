/*
 * Pins the rules that stand between the remote service and the local library: which addresses,
 * paths, content types and sizes are accepted, how records are decoded and normalized, and which
 * images pass the limits. Most tests walk a table of inputs with the expected verdict, often with
 * the last accepted value next to the first refused one. Nothing reaches a network: a recording
 * client answers downloads with a failure, and scripted image sources report frame sizes without
 * any pixels. The closing part repeats the image limits on generated GIF files read through the
 * real codecs.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "SyntheticGif.h"
#include "assets/Digest.h"
#include "assets/ZAVIDownloadDelegate.h"
#include "assets/ZAVIEndpoints.h"
#include "assets/ZAVIRecords.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

// Handed to each call that checks or builds an address, so the tests do not depend on the built-in
// host names.
const ZAVIRemoteHosts kHosts{"api.zavi.test", "assets.zavi.test"};

// The verdict depends on scheme, user info, host and path prefix together. The API host serves
// only /public and the asset host only /visuals and /audible, so a path that is fine on one is
// refused on the other. A prefix has to end at a segment boundary: /public and /public/ pass,
// /publicity/x does not. Scheme and host ignore case, and a port, query or fragment does not
// matter.
TEST(ZAVIEndpoints, AllowList) {
  const std::vector<std::pair<std::string, bool>> cases = {
      {"https://api.zavi.test/public/assets/visuals", true},
      {"https://api.zavi.test/public/", true},
      {"https://api.zavi.test/public", true},
      {"https://api.zavi.test/publicity/x", false},
      {"https://api.zavi.test/visuals/a.gif", false},
      {"https://api.zavi.test/", false},
      {"https://assets.zavi.test/visuals/a/b.gif", true},
      {"https://assets.zavi.test/audible", true},
      {"https://assets.zavi.test/audible/x.wav", true},
      {"https://assets.zavi.test/visualsx/a.gif", false},
      {"https://assets.zavi.test/public/assets", false},
      {"HTTPS://ASSETS.zavi.test/visuals/a.gif", true},
      {"http://assets.zavi.test/visuals/a.gif", false},
      {"https://user@assets.zavi.test/visuals/a.gif", false},
      {"https://user:pw@assets.zavi.test/visuals/a.gif", false},
      {"https://assets.zavi.test:8443/visuals/a.gif?q=1#f", true},
      {"https://evil.test/visuals/a.gif", false},
      {"https://assets.zavi.test.evil.test/visuals/a.gif", false},
      {"https:///visuals/a.gif", false},
      {"assets.zavi.test/visuals/a.gif", false},
      {"https://assets.zavi.test/%76isuals/a.gif", true},  // compared percent-decoded
      {"https://assets.zavi.test/visuals%2", false},
  };
  for (const auto& [url, allowed] : cases) {
    EXPECT_EQ(validateZAVIEndpoint(url, kHosts).ok(), allowed) << url;
  }
  // The built-in hosts never match a test host.
  EXPECT_FALSE(
      validateZAVIEndpoint("https://assets.zavi.test/visuals/a.gif", ZAVIRemoteHosts::builtIn()).ok());
  // The path rules differ by host, so the two built-in names have to be distinct for the rules to
  // be told apart.
  EXPECT_TRUE(ZAVIRemoteHosts::builtIn().apiHost != ZAVIRemoteHosts::builtIn().assetHost);
}

// The local file name comes from the SHA-256 of the asset id and not from the remote name.
// "Folder/Name.GIF" with id "cat-1" keeps its folder, loses "Name" and gets a lower-case
// extension, giving visuals/Folder/<digest>.gif. A path without a folder lands directly under
// visuals/.
TEST(ZAVIEndpoints, ImagePaths) {
  const std::string digest = sha256Hex(std::string_view("cat-1"));
  const auto good = validatedVisualPathComponents("Folder/Name.GIF");
  ASSERT_TRUE(good.ok());
  EXPECT_EQ(good.value(), (std::vector<std::string>{"Folder", "Name.GIF"}));
  EXPECT_EQ(localVisualRelativePath(good.value(), "cat-1"), "visuals/Folder/" + digest + ".gif");
  const auto bare = validatedVisualPathComponents("x.gif");
  ASSERT_TRUE(bare.ok());
  EXPECT_EQ(localVisualRelativePath(bare.value(), "cat-1"), "visuals/" + digest + ".gif");

  // Paths are refused, never repaired: "a//b.gif" and "./a.gif" are not collapsed, and a percent
  // sign is refused as such rather than decoded. The string with a NUL is built with its length of
  // 7, since a plain literal would end after the "a".
  const std::vector<std::string> refused = {"",
                                            "/a.gif",
                                            "~/a.gif",
                                            "a\\b.gif",
                                            "a%20b.gif",
                                            "a//b.gif",
                                            "./a.gif",
                                            "a/../b.gif",
                                            "../a.gif",
                                            "a/",
                                            "a.png",
                                            "a.gif/",
                                            std::string("a\0b.gif", 7),
                                            "a/.",
                                            "a.gif.png"};
  for (const auto& path : refused) {
    const auto result = validatedVisualPathComponents(path);
    // Has to stop the test on an unexpected success, because the next line reads error(), which
    // only a failed result has.
    ASSERT_FALSE(result.ok()) << path;
    EXPECT_EQ(result.error(), ZAVISyncError::invalidPath) << path;
  }
}

// Sounds, unlike images, keep the remote name inside the local one: the digest, then "Boom.WAV",
// then another ".wav". The extension check ignores case, but the name itself is kept as written.
// Both functions refuse an empty name and one that does not end in .wav.
TEST(ZAVIEndpoints, SoundPaths) {
  const std::string digest = sha256Hex(std::string_view("id"));
  ASSERT_TRUE(zaviAudibleRemoteURL("Boom.WAV", kHosts).ok());
  EXPECT_EQ(zaviAudibleRemoteURL("Boom.WAV", kHosts).value(), "https://assets.zavi.test/audible/Boom.WAV");
  EXPECT_EQ(zaviAudibleRemoteURL("a b.wav", kHosts).value(), "https://assets.zavi.test/audible/a%20b.wav");
  EXPECT_EQ(localAudioRelativePath("Boom.WAV", "id").value(), "audible/" + digest + "Boom.WAV.wav");
  for (const std::string path : {"", "a.mp3", "a.wav.txt"}) {
    EXPECT_FALSE(zaviAudibleRemoteURL(path, kHosts).ok()) << path;
    EXPECT_FALSE(localAudioRelativePath(path, "id").ok()) << path;
  }
  EXPECT_FALSE(zaviAudibleRemoteURL("a/b.wav", kHosts).ok());
  // The remote name becomes part of a local name: separators and NUL would leave the folder.
  for (const std::string& path :
       std::vector<std::string>{"../../x.wav", "a/b.wav", "a\\b.wav", std::string("a\0.wav", 6)}) {
    // Checked on the local rule by itself, so that it holds even for a name that was never turned
    // into a remote address first.
    EXPECT_FALSE(localAudioRelativePath(path, "id").ok()) << path;
  }
  // Only the remote rule refuses a backslash-free name with a space: it is escaped instead.
  EXPECT_TRUE(validateZAVIEndpoint(zaviAudibleRemoteURL("a b.wav", kHosts).value(), kHosts).ok());
}

// The type is compared without case, surrounding blanks or parameters. Empty parts before the
// first semicolon are skipped, so ";text/json" counts as text/json, whereas ";" leaves nothing and
// is refused. JSON also accepts any of the shown application types with a +json suffix; images
// must be a GIF type and audio a WAV type. An empty type is refused for all three kinds.
TEST(ZAVIEndpoints, ContentTypes) {
  using K = ZAVIPayloadKind;
  const std::vector<std::tuple<std::string, K, bool>> cases = {
      {"application/json", K::json, true},
      {"application/json; charset=utf-8", K::json, true},
      {"APPLICATION/JSON", K::json, true},
      {"application/problem+json", K::json, true},
      {"application/vnd.zavi+json", K::json, true},
      {"text/json", K::json, true},
      {";text/json", K::json, true},
      {"  text/json  ;x", K::json, true},
      {"text/plain", K::json, false},
      {"image/gif", K::json, false},
      {"image/gif", K::image, true},
      {"image/x-gif;q=1", K::image, true},
      {"image/png", K::image, false},
      {"audio/wav", K::audio, true},
      {"audio/x-wav", K::audio, true},
      {"audio/mpeg", K::audio, false},
      {"", K::json, false},
      {"", K::image, false},
      {"", K::audio, false},
      {";", K::json, false},
  };
  for (const auto& [value, kind, accepted] : cases) {
    EXPECT_EQ(isAllowedContentType(value, kind), accepted) << value;
  }
}

// A sign is accepted, but blanks, trailing letters and a lone "+" are not. Numbers outside the
// signed 64-bit range give 0 here rather than being clamped: 9223372036854775807 is read, and one
// more is not. Negative values come through as they are, so the parser itself does not limit the
// range to valid lengths.
TEST(ZAVIEndpoints, ContentLengthText) {
  const std::vector<std::pair<std::string, std::int64_t>> cases = {
      {"26214400", 26'214'400},
      {"26214401", 26'214'401},
      {"+12", 12},
      {"-5", -5},
      {"12a", 0},
      {" 12", 0},
      {"12 ", 0},
      {"", 0},
      {"+", 0},
      {"99999999999999999999", 0},
      {"9223372036854775807", 9'223'372'036'854'775'807},
      {"-9223372036854775808", INT64_MIN},
      {"9223372036854775808", 0},
  };
  // value_or(0) lets one table cover both outcomes, so a 0 here does not show whether the text was
  // refused or read as zero.
  for (const auto& [text, value] : cases)
    EXPECT_EQ(parseDecimalContentLength(text).value_or(0), value) << text;
}

// The cap is inclusive: 26,214,400 bytes (25 × 1024 × 1024) pass and one byte more does not. Two
// reports over the cap for transfer 1 leave a single entry, as the ids are kept in a set.
// takeExceeded answers true once and then false, so a caller has to act on the first answer.
TEST(ZAVIDownloadDelegate, ProgressCap) {
  ZAVIDownloadDelegate limiter;
  EXPECT_TRUE(limiter.noteProgress(1, 26'214'400));
  EXPECT_TRUE(limiter.exceeded().empty());
  EXPECT_FALSE(limiter.noteProgress(1, 26'214'401));
  EXPECT_FALSE(limiter.noteProgress(1, 26'214'402));
  EXPECT_EQ(limiter.exceeded(), (std::set<std::int64_t>{1}));
  EXPECT_TRUE(limiter.takeExceeded());
  EXPECT_FALSE(limiter.takeExceeded());
}

// Records what a download asks of the client and answers as a stalled transfer would.
class RecordingHttpClient : public HttpClient {
 public:
  // Keeps a copy of the request and fails without writing to the destination or calling the
  // progress callback, so whatever the test sees comes from the request and the error alone.
  Result<HttpResponse, HttpError> download(const HttpRequest& request, const std::filesystem::path&,
                                           const HttpProgress&, std::stop_token) override {
    requests.push_back(request);
    return fail(HttpError{HttpError::Kind::transport, 28, "timed out"});
  }
  // In call order and never cleared, so the size also tells how often the client was asked.
  std::vector<HttpRequest> requests;
};

TEST(ZAVIDownloadDelegate, TheMinuteTimeOutCountsFromTheLastByte) {
  testing::TempDir dir;
  RecordingHttpClient client;
  ZAVIDownloadDelegate limiter;
  const ZAVITransport transport{client, limiter, kHosts};
  const auto result = download("https://assets.zavi.test/visuals/a.gif", dir / "a.gif", transport,
                               ZAVIPayloadKind::image, {});
  ASSERT_FALSE(result.ok());
  // The client's transport error has to surface as a network failure, and the single recorded
  // request below shows that it was not tried again.
  EXPECT_EQ(result.error().kind, ZAVISyncFailure::Kind::network);
  ASSERT_EQ(client.requests.size(), 1u);
  // The idle limit is checked exactly, the total only from below. At 50,000 bytes a second the
  // largest file needs 26,214,400 / 50,000 = 524 whole seconds, so a total limit of 60 seconds
  // would cut off a healthy transfer.
  EXPECT_EQ(client.requests[0].idleTimeout, std::chrono::seconds(60));
  // A file at the size cap, arriving slowly (50 kB/s) but steadily, is not cut off.
  EXPECT_GE(client.requests[0].timeout, std::chrono::seconds(26'214'400 / 50'000));
}

// Category ids may arrive as integers or strings and are turned into text. The number 7 and the
// string "7" both become "7", and both stay in the list because decoding does not remove
// duplicates. A null list reads as empty, and unknown keys are ignored.
TEST(ZAVIRecords, IdentifierDecoding) {
  const auto records = decodeZAVIVisualRecords(
      R"([{"id":"a","path":"a.gif","cat":[7,"7",-3,9223372036854775807],"char":null,"extra":1}])");
  ASSERT_TRUE(records.ok()) << records.error();
  EXPECT_EQ(records.value()[0].categoryIDs,
            (std::vector<std::string>{"7", "7", "-3", "9223372036854775807"}));
  EXPECT_TRUE(records.value()[0].characterIDs.empty());
  EXPECT_FALSE(records.value()[0].alt);

  // Only whole numbers written as such and within the signed 64-bit range count. 1e3 is refused
  // although its value is whole, and so is the first number above the range.
  for (const std::string bad : {"2.5", "true", "null", "[1]", "{}", "9223372036854775808", "1e3"}) {
    const auto result = decodeZAVIVisualRecords(R"([{"id":"a","path":"a.gif","cat":[)" + bad + "]}]");
    ASSERT_FALSE(result.ok()) << bad;
    // Searched for within the error rather than compared whole, so the decoder may add context
    // around the message.
    EXPECT_NE(result.error().find(kZAVIIdentifierError), std::string::npos) << bad << ": " << result.error();
  }
  // Visual and sound ids are plain strings.
  EXPECT_FALSE(decodeZAVIVisualRecords(R"([{"id":5,"path":"a.gif"}])").ok());
  EXPECT_FALSE(decodeZAVIAudibleRecords(R"([{"id":5,"path":"a.wav"}])").ok());
  EXPECT_FALSE(decodeZAVIVisualRecords(R"({"id":"a","path":"a.gif"})").ok());
  EXPECT_FALSE(decodeZAVIVisualRecords("not json").ok());
  EXPECT_FALSE(decodeZAVIVisualRecords(R"([{"id":"a"}])").ok());
}

// The name falls back to "alt" when it is absent or null, but not when it has the wrong type:
// "name":5 is refused even with a usable "alt" beside it. With neither, the record is refused, as
// is one without an id.
TEST(ZAVIRecords, NamedRecords) {
  const auto names = decodeZAVINamedRecords(
      R"([{"id":1,"name":"One"},{"id":"2","name":null,"alt":"Two"},{"id":"3","alt":"Three"}])");
  ASSERT_TRUE(names.ok()) << names.error();
  EXPECT_EQ(names.value()[0].id, "1");
  EXPECT_EQ(names.value()[0].name, "One");
  EXPECT_EQ(names.value()[1].name, "Two");
  EXPECT_EQ(names.value()[2].name, "Three");
  EXPECT_FALSE(decodeZAVINamedRecords(R"([{"id":1}])").ok());
  EXPECT_FALSE(decodeZAVINamedRecords(R"([{"id":1,"name":5,"alt":"x"}])").ok());
  EXPECT_FALSE(decodeZAVINamedRecords(R"([{"name":"x"}])").ok());
}

// Trimming covers Unicode blanks such as the no-break space and the em space, and lower-casing
// goes beyond ASCII, so É becomes é. The ß stays a single letter rather than turning into "ss".
TEST(ZAVIRecords, Normalisation) {
  const auto one = [](std::string id) { return ZAVIVisualRecord{std::move(id), "a.gif", {}, {}, {}}; };
  const auto normalized = normalizeVisualRecords({one(" \tCat\n"), one("\u00a0ÉCLAIR\u2003"), one("Straße")});
  ASSERT_TRUE(normalized.ok());
  EXPECT_EQ(normalized.value()[0].id, "cat");
  EXPECT_EQ(normalized.value()[1].id, "éclair");
  EXPECT_EQ(normalized.value()[2].id, "straße");

  // One bad record refuses the whole list. Uniqueness is judged after normalization, so "cat" and
  // " cat\n" collide, and an id made only of blanks counts as empty.
  const std::vector<std::vector<std::string>> rejected = {
      {"Cat", "cat"}, {"cat", " cat\n"}, {"   "}, {""}, {"a", "\n"}};
  for (const auto& ids : rejected) {
    std::vector<ZAVIVisualRecord> records;
    for (const auto& id : ids) records.push_back(one(id));
    const auto result = normalizeVisualRecords(records);
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error(), ZAVISyncError::invalidManifest);
  }
  // Sound ids are lower-cased but not trimmed.
  EXPECT_EQ(unicodeLowercased(" ABC"), " abc");
}

// Encoding leaves out optional fields that are not set, instead of writing null, and keeps
// repeated categories and their order. The output is a single line with a fixed key order.
TEST(ZAVIRecords, CatalogRoundTrip) {
  ZAVINormalizedCatalog catalog;
  catalog.assets.push_back({"a", "visuals/x.gif", std::nullopt, {"Happy", "Happy"}, {}, std::nullopt});
  catalog.assets.push_back({"b", "visuals/y.gif", "audible/z.wav", {}, {"Hero"}, "someone"});
  const std::string text = catalog.encode();
  // rfind with position 0 can match only at the very start, which makes this a prefix check that
  // does not scan the rest.
  EXPECT_EQ(
      text.rfind(
          R"({"assets":[{"id":"a","relativePath":"visuals/x.gif","categories":["Happy","Happy"],"characters":[]},)",
          0),
      0u)
      << text;
  EXPECT_EQ(text.find("null"), std::string::npos);
  EXPECT_EQ(text.find('\n'), std::string::npos);
  const auto decoded = ZAVINormalizedCatalog::decode(text);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), catalog);

  // Reading is more lenient than writing: an explicit null and an unknown key are accepted here.
  // The two lists remain mandatory, as the next check shows by leaving out "characters".
  EXPECT_TRUE(
      ZAVINormalizedCatalog::decode(
          R"({"assets":[{"id":"a","relativePath":"r","audioRelativePath":null,"categories":[],"characters":[],"x":1}]})")
          .ok());
  EXPECT_FALSE(
      ZAVINormalizedCatalog::decode(R"({"assets":[{"id":"a","relativePath":"r","categories":[]}]})").ok());
  EXPECT_FALSE(ZAVINormalizedCatalog::decode(R"({})").ok());
  EXPECT_FALSE(ZAVINormalizedCatalog::decode(R"([])").ok());
}

TEST(ZAVIRecords, SyncStateRoundTrip) {
  // A quarter of a second is exact in binary, so the date survives the trip through a double and
  // its text, and both comparisons below can be exact.
  const auto date = dateFromReferenceSeconds(787'000'000.25);
  const ZAVISyncState state{date, std::string(64, 'a')};
  const std::string text = state.encode();
  EXPECT_EQ(text, R"({"lastSuccess":787000000.25,"manifestFingerprint":")" + std::string(64, 'a') + "\"}");
  const auto decoded = ZAVISyncState::decode(text);
  ASSERT_TRUE(decoded.ok());
  EXPECT_EQ(decoded.value(), state);
  EXPECT_FALSE(ZAVISyncState::decode(R"({"lastSuccess":"1","manifestFingerprint":"x"})").ok());
  EXPECT_FALSE(ZAVISyncState::decode(R"({"lastSuccess":1})").ok());
  // A valid JSON number, but far beyond what the clock can represent. It has to be refused before
  // conversion, because an out-of-range conversion has no defined result.
  EXPECT_FALSE(ZAVISyncState::decode(R"({"lastSuccess":1e300,"manifestFingerprint":"x"})").ok());
  // 2001-01-01 is the reference date.
  EXPECT_EQ(std::chrono::system_clock::to_time_t(dateFromReferenceSeconds(0)), 978'307'200);
}

// An image source that reports the frame properties a test gives it.
class ScriptedSource final : public ImageSource {
 public:
  explicit ScriptedSource(std::vector<std::optional<ImageFrameProperties>> frames)
      : frames_(std::move(frames)) {}
  std::size_t frameCount() const override { return frames_.size(); }
  // The index is not checked, so it has to be below frameCount(). An empty entry stands for a
  // frame whose properties cannot be read.
  std::optional<ImageFrameProperties> frameProperties(std::size_t index) const override {
    return frames_[index];
  }
  // Decoding is what the limits are meant to come before, so a call here fails the test.
  // ADD_FAILURE does not leave the function, hence the null result.
  SharedBitmap decodeFrame(std::size_t) override {
    ADD_FAILURE() << "the limits must not decode frames";
    return nullptr;
  }

 private:
  std::vector<std::optional<ImageFrameProperties>> frames_;
};

// Each successful open hands a copy of the frames to a new source and ignores the path. With opens
// set to false it returns null, the way a file that cannot be read is reported.
class ScriptedFactory final : public ImageSourceFactory {
 public:
  std::vector<std::optional<ImageFrameProperties>> frames;
  bool opens = true;
  std::unique_ptr<ImageSource> open(const std::filesystem::path&) const override {
    return opens ? std::make_unique<ScriptedSource>(frames) : nullptr;
  }
  // Always null, so limits read through the in-memory overload would refuse even the cases that
  // should pass.
  std::unique_ptr<ImageSource> open(std::span<const std::uint8_t>) const override { return nullptr; }
};

// Leaves the frame's own rectangle unset, so only the canvas size is there to be judged. Either
// side may be missing, which differs from an entry with no properties at all.
std::optional<ImageFrameProperties> frame(std::optional<std::int64_t> width,
                                          std::optional<std::int64_t> height) {
  ImageFrameProperties properties;
  properties.pixelWidth = width;
  properties.pixelHeight = height;
  return properties;
}

// A frame drawn on a canvas: the canvas's pixel size with the frame's own rectangle.
std::optional<ImageFrameProperties> framed(std::int64_t canvas, std::optional<std::int64_t> width,
                                           std::optional<std::int64_t> height) {
  auto properties = frame(canvas, canvas);
  properties->frameLeft = 0;
  properties->frameTop = 0;
  properties->frameWidth = width;
  properties->frameHeight = height;
  return properties;
}

// An image needs 1 to 500 frames, sides of 1 to 4096 and at most 100,000,000 pixels over all
// frames. 25 frames of 2000 × 2000 reach that total exactly and pass. The canvas and the frame's
// rectangle both matter, but they are not added up: 25 × (4,000,000 + 1) would be over the total,
// and that case passes.
TEST(ZAVIImageLimits, FrameCountsAndSizes) {
  struct Case {
    std::string name;
    std::vector<std::optional<ImageFrameProperties>> frames;
    bool passes;
  };
  std::vector<Case> cases;
  cases.push_back({"no frames", {}, false});
  cases.push_back({"500 of 1x1", std::vector(500, frame(1, 1)), true});
  cases.push_back({"501 of 1x1", std::vector(501, frame(1, 1)), false});
  cases.push_back({"4096 wide", {frame(4096, 1)}, true});
  cases.push_back({"4097 wide", {frame(4097, 1)}, false});
  cases.push_back({"4097 high", {frame(1, 4097)}, false});
  cases.push_back({"zero wide", {frame(0, 5)}, false});
  cases.push_back({"negative", {frame(-1, 5)}, false});
  cases.push_back({"25 of 2000x2000", std::vector(25, frame(2000, 2000)), true});
  auto over = std::vector(25, frame(2000, 2000));
  // Brings the total to 100,000,001 with 26 frames whose sides are all allowed, so only the pixel
  // total can refuse it.
  over.push_back(frame(1, 1));
  cases.push_back({"one pixel more", over, false});
  cases.push_back({"no height", {frame(10, std::nullopt)}, false});
  cases.push_back({"no properties", {std::nullopt}, false});
  // Each frame counts with its own rectangle, which the logical screen does not bound.
  cases.push_back({"16384 square on a 16 square screen", {framed(16, 16384, 16384)}, false});
  cases.push_back({"4096 wide on a 16 square screen", {framed(16, 4096, 1)}, true});
  cases.push_back({"4097 wide on a 16 square screen", {framed(16, 4097, 1)}, false});
  cases.push_back({"4097 high on a 16 square screen", {framed(16, 1, 4097)}, false});
  // A zero side in the rectangle refuses the image even though the canvas is valid. This differs
  // from an absent rectangle in the next case, which falls back to the canvas.
  cases.push_back({"an empty rectangle", {framed(16, 0, 16)}, false});
  cases.push_back({"no rectangle: the canvas counts", {framed(16, std::nullopt, std::nullopt)}, true});
  cases.push_back(
      {"25 rectangles of 2000 square on a small screen", std::vector(25, framed(16, 2000, 2000)), true});
  cases.push_back(
      {"26 rectangles of 2000 square on a small screen", std::vector(26, framed(16, 2000, 2000)), false});
  // Small rectangles on a large canvas: each frame still costs the canvas it is drawn on.
  cases.push_back({"25 small rectangles on 2000 square", std::vector(25, framed(2000, 1, 1)), true});
  cases.push_back({"26 small rectangles on 2000 square", std::vector(26, framed(2000, 1, 1)), false});
  for (const auto& c : cases) {
    ScriptedFactory images;
    images.frames = c.frames;
    const auto result = validateAnimatedImageLimits("/unused.gif", images);
    EXPECT_EQ(result.ok(), c.passes) << c.name;
    if (!result.ok()) {
      EXPECT_EQ(result.error(), ZAVISyncError::invalidImage) << c.name;
    }
  }
  ScriptedFactory unreadable;
  // A file that cannot be opened has to give an error, not a pass for want of frames to check.
  unreadable.opens = false;
  EXPECT_FALSE(validateAnimatedImageLimits("/unused.gif", unreadable).ok());
}

// Sizes worked out without encoding have to match the encoder byte for byte. Each entry is
// measured by itself and then in catalogs of zero to three entries, which covers the commas
// between them.
TEST(ZAVIRecords, EncodedSizesMatchTheEncoder) {
  std::string everyByte;
  // Covers quotes, backslashes, control characters and DEL, whose escaped forms differ in length.
  // Starts at 1, so NUL is not part of the check.
  for (int c = 1; c < 128; ++c) everyByte += static_cast<char>(c);
  const std::vector<ZAVINormalizedAsset> entries = {
      {"a", "visuals/a.gif", std::nullopt, {}, {}, std::nullopt},
      {"b", "visuals/x/b.gif", "audible/b.wav", {"One", "Two"}, {"Hero"}, "by someone"},
      {everyByte, "visuals/\"q\"\\.gif", "audible/\t.wav", {everyByte, ""}, {"\u00e9t\u00e9 \u2603"}, "\x7f"},
  };
  for (std::size_t count = 0; count <= entries.size(); ++count) {
    ZAVINormalizedCatalog catalog;
    std::size_t sizes = 0;
    for (std::size_t i = 0; i < count; ++i) {
      catalog.assets.push_back(entries[i]);
      // The 13 bytes are the wrapper {"assets":[]} around the single entry. With three entries the
      // catalog takes 13 bytes, the three sizes and two commas.
      EXPECT_EQ(entries[i].encodedSize(), ZAVINormalizedCatalog{{entries[i]}}.encode().size() - 13) << i;
      sizes += entries[i].encodedSize();
    }
    EXPECT_EQ(ZAVINormalizedCatalog::encodedSize(count, sizes), catalog.encode().size()) << count;
  }
}

// Duplicates are judged by name and not by id. 7 gives "Seven" and its repeat is dropped; 1 gives
// "Same"; x has no name and stands for itself; 2 is dropped because its name is "Same" too. The
// order is that of first appearance.
TEST(ZAVIRecords, DistinctNamesKeepTheFirstOfEachName) {
  const std::map<std::string, std::string> names = {{"1", "Same"}, {"2", "Same"}, {"7", "Seven"}};
  EXPECT_EQ(distinctNames({"7", "7", "1", "x", "2", "x", "1"}, names),
            (std::vector<std::string>{"Seven", "Same", "x"}));
  EXPECT_EQ(distinctNames({}, names), std::vector<std::string>{});
}

// The text contains a number for each error, so inserting or reordering cases in ZAVISyncError can
// change what is shown and will fail here.
TEST(ZAVISyncFailure, GenericDescriptionCarriesTheCasePosition) {
  EXPECT_EQ(ZAVISyncFailure::of(ZAVISyncError::invalidResponse).description(),
            "The operation couldn't be completed. (ZAVISyncError error 3.)");
  EXPECT_EQ(ZAVISyncFailure::of(ZAVISyncError::invalidSnapshot).description(),
            "The operation couldn't be completed. (ZAVISyncError error 10.)");
}

}  // namespace
}  // namespace pellowynd

namespace pellowynd {
namespace {

TEST(ZAVIImageLimits, SyntheticGifHeadersThroughTheCodecs) {
  testing::TempDir dir;
  const CodecImageSourceFactory codecs;
  struct Case {
    int width, height, frames;
    bool passes;
  };
  // Each refused case breaks one limit only. 2000 × 2001 × 25 comes to 100,050,000 pixels, with
  // the sides and the frame count well within their own limits.
  const std::vector<Case> cases = {{1, 1, 500, true},       {1, 1, 501, false},     {4096, 1, 1, true},
                                   {4097, 1, 1, false},     {1, 4097, 1, false},    {2000, 2000, 25, true},
                                   {2000, 2000, 26, false}, {2000, 2001, 25, false}};
  for (const auto& c : cases) {
    const auto file =
        dir.write("limits.gif", testing::syntheticGif(c.width, c.height, c.width, c.height, c.frames));
    EXPECT_EQ(validateAnimatedImageLimits(file, codecs).ok(), c.passes)
        << c.width << "x" << c.height << " x" << c.frames;
  }
  // The signature alone, with no header or frame after it, must not pass as an image.
  EXPECT_FALSE(validateAnimatedImageLimits(dir.write("not.gif", "GIF89a"), codecs).ok());
}

}  // namespace
}  // namespace pellowynd
