/*
 * Tables of inputs and expected results drive the percent coding and the splitting of URLs; a
 * failing row prints its input. Absent and empty are kept apart throughout: an absent optional
 * means a refusal or a missing piece, an empty string a piece that is there but has no characters.
 * The coding works on bytes, so text outside ASCII appears as its UTF-8 bytes.
 */
#include "core/support/Url.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace pellowynd {
namespace {

TEST(UrlPercentDecode, DecodesEscapesAndRefusesMalformedOnesOrAnEscapedNulWhenAsked) {
  struct Case {
    std::string text;
    std::optional<std::string> kept;     // EscapedNul::kept
    std::optional<std::string> refused;  // EscapedNul::refused
  };
  // Decoding makes a single pass: "100%25" gives "100%", and the new percent sign is not read as
  // another escape. The NUL row passes its length, 3, because a string built from the bare literal
  // would end at "a".
  const std::vector<Case> cases = {
      {"", "", ""},
      {"plain/path", "plain/path", "plain/path"},
      {"a%20b", "a b", "a b"},
      {"%2e%2E", "..", ".."},
      {"%C3%A9", "\xc3\xa9", "\xc3\xa9"},
      {"100%25", "100%", "100%"},
      {"a%00b", std::string("a\0b", 3), std::nullopt},
      {"%", std::nullopt, std::nullopt},
      {"%2", std::nullopt, std::nullopt},
      {"a%2", std::nullopt, std::nullopt},
      {"%zz", std::nullopt, std::nullopt},
      {"%g0", std::nullopt, std::nullopt},
      {"%0g", std::nullopt, std::nullopt},
  };
  for (const auto& c : cases) {
    // Without a second argument an escaped NUL is kept, so this call is held against the first
    // column.
    EXPECT_EQ(percentDecode(c.text), c.kept) << c.text;
    EXPECT_EQ(percentDecode(c.text, EscapedNul::refused), c.refused) << c.text;
  }
}

TEST(UrlPercentEncode, EscapesEverythingOutsideThePathCharactersAndRoundTrips) {
  struct Case {
    std::string text;
    // The two forms part ways at the slash: "a/b" becomes "a%2Fb" as one component but stays "a/b"
    // as a path.
    const char* component;
    const char* path;
  };
  const std::vector<Case> cases = {
      {"Boom.WAV", "Boom.WAV", "Boom.WAV"},
      {"a b", "a%20b", "a%20b"},
      {"a/b", "a%2Fb", "a/b"},
      {"100%", "100%25", "100%25"},
      {"#1?", "%231%3F", "%231%3F"},
      {"-._~!$&'()*+,;=:@", "-._~!$&'()*+,;=:@", "-._~!$&'()*+,;=:@"},
      {"\xc3\xa9\\", "%C3%A9%5C", "%C3%A9%5C"},
      {std::string("\0\x7f", 2), "%00%7F", "%00%7F"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(percentEncodePathComponent(c.text), c.component) << c.text;
    EXPECT_EQ(percentEncodePath(c.text), c.path) << c.text;
    // The row holding a NUL byte comes back whole because decoding keeps NULs by default.
    EXPECT_EQ(percentDecode(percentEncodePathComponent(c.text)), c.text) << c.text;
  }
}

TEST(UrlSplit, SplitsAtTheDelimitersWithoutJudgingThePieces) {
  struct Case {
    const char* url;
    bool splits;
    const char* scheme = "";
    bool hasAuthority = false;
    std::optional<std::string_view> userInfo;
    const char* hostAndPort = "";
    const char* path = "";
  };
  const std::vector<Case> cases = {
      {"https://h.example/a/b?q#f", true, "https", true, std::nullopt, "h.example", "/a/b"},
      {"HTTPS://u:p@h:8443/a", true, "HTTPS", true, "u:p", "h:8443", "/a"},
      {"https://e.example#@h/a", true, "https", true, std::nullopt, "e.example", ""},
      {"https://a@b@h/x", true, "https", true, "a@b", "h", "/x"},
      {"https://@h", true, "https", true, "", "h", ""},
      {"https:///a", true, "https", true, std::nullopt, "", "/a"},
      {"file:relative/a.png", true, "file", false, std::nullopt, "", "relative/a.png"},
      {"file:/a%20b#x", true, "file", false, std::nullopt, "", "/a%20b"},
      {"a+b-c.d://h", true, "a+b-c.d", true, std::nullopt, "h", ""},
      {"https://[::1]:8/x", true, "https", true, std::nullopt, "[::1]:8", "/x"},
      {"//h/a", false},
      {"/a/b", false},
      {"", false},
      {"1https://h/", false},
      {"ht tp://h/", false},
      {":x", false},
  };
  for (const auto& c : cases) {
    const auto parts = splitUrl(c.url);
    ASSERT_EQ(parts.has_value(), c.splits) << c.url;
    // Rows that must not split leave their other members at the defaults, which are not compared.
    if (!parts) continue;
    EXPECT_EQ(parts->scheme, c.scheme) << c.url;
    EXPECT_EQ(parts->hasAuthority, c.hasAuthority) << c.url;
    EXPECT_EQ(parts->userInfo, c.userInfo) << c.url;
    EXPECT_EQ(parts->hostAndPort, c.hostAndPort) << c.url;
    EXPECT_EQ(parts->path, c.path) << c.url;
  }
}

TEST(UrlSplit, SplitsHostAndPortAtTheFirstColon) {
  EXPECT_EQ(splitHostAndPort("h.example").host, "h.example");
  EXPECT_FALSE(splitHostAndPort("h.example").port.has_value());
  EXPECT_EQ(splitHostAndPort("h:8443").host, "h");
  EXPECT_EQ(splitHostAndPort("h:8443").port, "8443");
  // A colon with nothing after it gives an empty port, whereas "h.example" above gives no port.
  EXPECT_EQ(splitHostAndPort("h:").port, "");
  EXPECT_EQ(splitHostAndPort(":1").host, "");
}

TEST(UrlScheme, AcceptsALetterThenLettersDigitsPlusMinusOrDot) {
  for (const char* good : {"https", "HTTPS", "file", "a", "a1+-.z"}) EXPECT_TRUE(isUrlScheme(good)) << good;
  // The last entry ends in a letter outside ASCII, which does not count as a letter here.
  for (const char* bad : {"", "1a", "+a", "a b", "a_b", "h\xc3\xa9"}) EXPECT_FALSE(isUrlScheme(bad)) << bad;
  EXPECT_EQ(hexDigitValue('0'), 0);
  EXPECT_EQ(hexDigitValue('f'), 15);
  EXPECT_EQ(hexDigitValue('F'), 15);
  // Zero is a valid digit value, so -1 marks a character that is not a hex digit.
  EXPECT_EQ(hexDigitValue('g'), -1);
}

}  // namespace
}  // namespace pellowynd
