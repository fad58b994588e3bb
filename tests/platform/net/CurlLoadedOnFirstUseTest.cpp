// A program that never downloads never maps libcurl or the libraries it brings; the first
// download loads it and works. Its own program: nothing else here may load libcurl first.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "platform/net/CurlHttpClient.h"
#include "support/TempDir.h"
#include "support/TlsTestServer.h"

namespace pellowynd {
namespace {

bool mapped(const std::string& library) {
  std::ifstream maps("/proc/self/maps");
  std::stringstream text;
  text << maps.rdbuf();
  return text.str().find(library) != std::string::npos;
}

TEST(CurlLoadedOnFirstUse, AClientMapsLibcurlOnlyWhenItFirstDownloads) {
  testing::TlsTestServer server{{"files.pellowynd.test"}};
  server.setResponse("/a.json", testing::TlsTestResponse{200, {{"Content-Type", "application/json"}}, "{}"});
  ASSERT_FALSE(mapped("libcurl")) << "the test program itself links libcurl";
  CurlHttpClient client({server.caCertificatePem(), {{"files.pellowynd.test", 443, "127.0.0.1", server.port()}}});
  EXPECT_FALSE(mapped("libcurl"));
  EXPECT_FALSE(mapped("libssh2"));  // one of those it brings

  testing::TempDir folder;
  const auto result =
      client.download(HttpRequest{"https://files.pellowynd.test/a.json"}, folder / "a.json", {}, {});
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(result.value().status, 200);
  EXPECT_TRUE(mapped("libcurl"));
  EXPECT_TRUE(mapped("libssh2"));
}

}  // namespace
}  // namespace pellowynd
