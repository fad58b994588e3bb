#include "assets/VornArtworkLocations.h"

#include <gtest/gtest.h>

#include "assets/Digest.h"
#include "assets/VornBoundedDataLoader.h"
#include "assets/VornCatalogService.h"
#include "core/support/FileUrl.h"

namespace pellowynd {
namespace {

constexpr const char* kHost = "artwork.vorn.test";

TEST(VornRemoteURLPolicy, AllowsOnlyHttpsOnTheArtworkHostBelowTheTwoFolders) {
  struct Case {
    const char* url;
    bool allowed;
  };
  const Case cases[] = {
      {"https://artwork.vorn.test/stickers/moth.png", true},
      {"https://artwork.vorn.test/backgrounds/wallpapers/moth.jpg", true},
      {"https://artwork.vorn.test/stickers/deep/er/moth.webp", true},
      {"https://artwork.vorn.test/stickers/moth.png?rev=2", true},
      {"https://artwork.vorn.test/stickers/moth%20two.png", true},
      {"https://artwork.vorn.test/stickers/", true},
      // scheme
      {"http://artwork.vorn.test/stickers/moth.png", false},
      {"HTTPS://artwork.vorn.test/stickers/moth.png", false},
      {"ftp://artwork.vorn.test/stickers/moth.png", false},
      {"file:///stickers/moth.png", false},
      {"//artwork.vorn.test/stickers/moth.png", false},
      {"/stickers/moth.png", false},
      {"", false},
      // host
      {"https://other.vorn.test/stickers/moth.png", false},
      {"https://artwork.vorn.test.example/stickers/moth.png", false},
      {"https://ARTWORK.vorn.test/stickers/moth.png", false},
      {"https:///stickers/moth.png", false},
      {"https:/stickers/moth.png", false},
      {"https://evil.example#@artwork.vorn.test/stickers/moth.png", false},
      {"https://evil.example?@artwork.vorn.test/stickers/moth.png", false},
      {"https://artwork.vorn.test\\@evil.example/stickers/moth.png", false},
      {"https://[::1]/stickers/moth.png", false},
      // port
      {"https://artwork.vorn.test:443/stickers/moth.png", false},
      {"https://artwork.vorn.test:8443/stickers/moth.png", false},
      {"https://artwork.vorn.test:/stickers/moth.png", false},
      // user and password
      {"https://reader@artwork.vorn.test/stickers/moth.png", false},
      {"https://reader:secret@artwork.vorn.test/stickers/moth.png", false},
      {"https://:secret@artwork.vorn.test/stickers/moth.png", false},
      {"https://@artwork.vorn.test/stickers/moth.png", false},
      {"https://evil.example@artwork.vorn.test/stickers/moth.png", false},
      // traversal
      {"https://artwork.vorn.test/stickers/../private/moth.png", false},
      {"https://artwork.vorn.test/stickers/%2e%2e/private/moth.png", false},
      {"https://artwork.vorn.test/stickers/%2E%2E/private/moth.png", false},
      {"https://artwork.vorn.test/backgrounds/wallpapers/..", false},
      {"https://artwork.vorn.test/stickers/a/../../moth.png", false},
      // prefixes
      {"https://artwork.vorn.test/stickersX/moth.png", false},
      {"https://artwork.vorn.test/stickers", false},
      {"https://artwork.vorn.test/Stickers/moth.png", false},
      {"https://artwork.vorn.test/backgrounds/moth.png", false},
      {"https://artwork.vorn.test/backgrounds/wallpapers", false},
      {"https://artwork.vorn.test/other/stickers/moth.png", false},
      {"https://artwork.vorn.test", false},
      // not a well-formed location
      {"https://artwork.vorn.test/stickers/moth one.png", false},
      {"https://artwork.vorn.test/stickers/%zz.png", false},
      {"https://artwork.vorn.test/stickers/moth%2", false},
      {"https://artwork.vorn.test/stickers/%00.png", false},
      {"https://artwork.vorn.test/stickers/m\xc3\xb6th.png", false},
  };
  for (const auto& c : cases) {
    const auto result = validateVornRemoteURL(c.url, kHost);
    EXPECT_EQ(result.ok(), c.allowed) << c.url;
    if (!result.ok()) {
      EXPECT_EQ(result.error(), VornCatalogError::disallowedURL) << c.url;
    }
  }
}

TEST(VornArtworkFileNames, HashTheIdWithTheLayoutAndKeepOnlyKnownImageExtensions) {
  struct Case {
    const char* url;
    CharacterLayout layout;
    const char* extension;
  };
  const Case cases[] = {
      {"https://artwork.vorn.test/stickers/moth.png", CharacterLayout::sticker, "png"},
      {"https://artwork.vorn.test/backgrounds/wallpapers/moth.PNG", CharacterLayout::wallpaper, "png"},
      {"https://artwork.vorn.test/stickers/moth.JPEG", CharacterLayout::sticker, "jpeg"},
      {"https://artwork.vorn.test/stickers/moth.jpg", CharacterLayout::sticker, "jpg"},
      {"https://artwork.vorn.test/stickers/moth.Gif", CharacterLayout::sticker, "gif"},
      {"https://artwork.vorn.test/backgrounds/wallpapers/moth.webp", CharacterLayout::wallpaper, "webp"},
      {"https://artwork.vorn.test/backgrounds/wallpapers/moth.tiff", CharacterLayout::wallpaper, "img"},
      {"https://artwork.vorn.test/stickers/moth", CharacterLayout::sticker, "img"},
      {"https://artwork.vorn.test/stickers/moth.png.svg", CharacterLayout::sticker, "img"},
      {"https://artwork.vorn.test/stickers/dir.png/moth", CharacterLayout::sticker, "img"},
      {"https://artwork.vorn.test/stickers/moth.svg?as=.png", CharacterLayout::sticker, "img"},
      {"https://artwork.vorn.test/stickers/moth.gif?as=.svg", CharacterLayout::sticker, "gif"},
      {"https://artwork.vorn.test/stickers/.png", CharacterLayout::sticker, "img"},
  };
  for (const auto& c : cases) {
    const std::string expected = sha256Hex(std::string("vorn-moth") +
                                           (c.layout == CharacterLayout::sticker ? "sticker" : "wallpaper")) +
                                 "." + c.extension;
    EXPECT_EQ(vornArtworkFileName("vorn-moth", c.layout, c.url), expected) << c.url;
  }
  const char* same = "https://artwork.vorn.test/stickers/moth.png";
  EXPECT_NE(vornArtworkFileName("vorn-moth", CharacterLayout::sticker, same),
            vornArtworkFileName("vorn-moth", CharacterLayout::wallpaper, same));
  // The id and the layout are hashed without a separator.
  EXPECT_EQ(vornArtworkFileName("a", CharacterLayout::sticker, same).substr(0, 64), sha256Hex("asticker"));
}

TEST(VornFileURLs, RoundTripAbsolutePathsWithAwkwardCharacters) {
  for (const char* path : {"/data/Pellowynd/characters/custom/0a-1b.png", "/home/ann lee/100% real/#1?/a.gif",
                           "/tmp/\xc3\xa9t\xc3\xa9/x.webp"}) {
    const std::string url = fileUrlText(path);
    EXPECT_TRUE(url.starts_with("file:///")) << url;
    EXPECT_EQ(url.find(' '), std::string::npos) << url;
    const auto back = pathFromFileURL(url);
    ASSERT_TRUE(back.has_value()) << url;
    EXPECT_EQ(back->string(), path);
  }
  EXPECT_EQ(pathFromFileURL("file://localhost/a/b.png"), std::filesystem::path("/a/b.png"));
  for (const char* refused : {"https://host/a.png", "file://otherhost/a.png", "file:relative/a.png",
                              "/a/b.png", "file:///a/%00.png", "file:///a b.png"}) {
    EXPECT_FALSE(pathFromFileURL(refused).has_value()) << refused;
  }
}

TEST(VornArtworkContentType, AcceptsTheFourImageTypesWhateverTheirCaseOrParameters) {
  struct Case {
    std::optional<std::string_view> value;
    bool accepted;
  };
  const Case cases[] = {
      {"image/png", true},
      {"image/jpeg", true},
      {"image/gif", true},
      {"IMAGE/WEBP", true},
      {"image/png;charset=x", true},
      {"image/png; q=1; r=2", true},
      {";image/png", true},
      {";;image/gif;x", true},
      {"image/png ;x", false},
      {" image/png", false},
      {"image/svg+xml", false},
      {"image/tiff", false},
      {"image/jpg", false},
      {"text/plain", false},
      {"application/octet-stream", false},
      {"", false},
      {";", false},
      {std::nullopt, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(VornCatalogService::isAcceptedImageContentType(c.value), c.accepted)
        << (c.value ? std::string(*c.value) : "(none)");
  }
}

TEST(VornContentLength, ReadsSignedDecimalsWithinSixtyFourBits) {
  EXPECT_EQ(parseDecimalContentLength("26214400"), 26'214'400);
  EXPECT_EQ(parseDecimalContentLength("+26214401"), 26'214'401);
  EXPECT_EQ(parseDecimalContentLength("-5"), -5);
  EXPECT_EQ(parseDecimalContentLength("0"), 0);
  EXPECT_EQ(parseDecimalContentLength("9223372036854775807"), INT64_MAX);
  EXPECT_EQ(parseDecimalContentLength("-9223372036854775808"), INT64_MIN);
  for (const char* refused : {"", "+", "-", " 12", "12 ", "1e3", "0x10", "12a", "9223372036854775808",
                              "99999999999999999999999", "+-1"}) {
    EXPECT_FALSE(parseDecimalContentLength(refused).has_value()) << refused;
  }
}

}  // namespace
}  // namespace pellowynd
