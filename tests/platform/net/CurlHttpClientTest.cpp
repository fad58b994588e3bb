#include "platform/net/CurlHttpClient.h"

#include <arpa/inet.h>
#include <curl/curl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

#include "support/TempDir.h"
#include "support/TlsTestServer.h"

namespace pellowynd {
namespace {

using testing::TempDir;
using testing::TlsTestResponse;
using testing::TlsTestServer;

constexpr const char* kHost = "files.pellowynd.test";

// Sends connections for kHost:443 to the server's own port on the loopback address. The URL keeps
// the host name, so the TLS server name and the certificate check still use kHost.
HttpTransportConfiguration transportTo(const TlsTestServer& server, const std::string& trustedPem) {
  return {trustedPem, {{kHost, 443, "127.0.0.1", server.port()}}};
}

std::string url(const std::string& path) {
  return std::string("https://") + kHost + path;
}

std::string patternBody(std::size_t size) {
  std::string body(size, '\0');
  // The i / 251 term shifts the letters by one every 251 bytes; without it they would repeat every
  // 26 bytes, and a lost or doubled piece of that length could go unnoticed. Byte 1 is 'h' (7),
  // and byte 251 is 'q' (1758 % 26 = 16).
  for (std::size_t i = 0; i < size; ++i) body[i] = static_cast<char>('a' + (i * 7 + i / 251) % 26);
  return body;
}

// The order of the members matters: the client is built from the server's port and CA, and the
// destination from the temporary folder. The destination itself does not exist at first, which the
// client requires.
class CurlHttpClientTest : public ::testing::Test {
 protected:
  TlsTestServer server{{kHost}};
  CurlHttpClient client{transportTo(server, server.caCertificatePem())};
  TempDir dir;
  std::filesystem::path destination = dir / "download";

  // Downloads a path of the test host into the shared destination. A test that calls this again
  // after a success must remove the file first, because the client refuses an existing one.
  Result<HttpResponse, HttpError> get(const std::string& path, HttpProgress progress = {},
                                      std::stop_token stop = {}) {
    return client.download(HttpRequest{url(path)}, destination, progress, stop);
  }
};

TEST_F(CurlHttpClientTest, StreamsTheBodyAndReturnsTheFinalHeaders) {
  for (const auto framing : {TlsTestResponse::Framing::contentLength, TlsTestResponse::Framing::chunked,
                             TlsTestResponse::Framing::untilClose}) {
    SCOPED_TRACE(static_cast<int>(framing));
    std::filesystem::remove(destination);
    const std::string body = patternBody(300'000);
    TlsTestResponse response;
    response.headers = {{"Content-Type", "image/png; charset=binary"}, {"ETag", "\"abc\""}};
    response.body = body;
    response.framing = framing;
    // Far smaller than the 300,000-byte body, so the chunked round has to join many chunks.
    response.chunkSize = 7000;
    server.setResponse("/art/one.png", response);

    std::vector<std::int64_t> totals;
    const auto result = get("/art/one.png", [&](std::int64_t total) {
      totals.push_back(total);
      return true;
    });
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value().status, 200);
    EXPECT_EQ(result.value().url, url("/art/one.png"));
    EXPECT_EQ(result.value().header("content-type"), "image/png; charset=binary");
    EXPECT_EQ(result.value().header("ETAG"), "\"abc\"");
    EXPECT_EQ(testing::readFile(destination), body);
    ASSERT_GT(totals.size(), 1u) << "progress is reported as bytes arrive";
    EXPECT_TRUE(std::is_sorted(totals.begin(), totals.end()));
    // The totals are running sums of body bytes. The last one is 300,000 in the chunked round too,
    // so the chunk framing is not counted.
    EXPECT_EQ(totals.back(), static_cast<std::int64_t>(body.size()));
  }
  const auto requests = server.requests();
  // One request for each framing: the log keeps growing over the loop.
  ASSERT_EQ(requests.size(), 3u);
  EXPECT_EQ(requests[0].method, "GET");
  EXPECT_EQ(requests[0].target, "/art/one.png");
  EXPECT_EQ(requests[0].serverName, kHost);
}

TEST_F(CurlHttpClientTest, SendsThePathExactlyAsGiven) {
  // By default libcurl folds dot segments before it sends a path, so /a/../b would arrive as /b.
  // The server must see the dots and the percent escapes unchanged.
  server.setResponse("/a/../b/%2e%2e/c", TlsTestResponse{.body = "x"});
  const auto result = get("/a/../b/%2e%2e/c");
  ASSERT_TRUE(result.ok()) << result.error().message;
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].target, "/a/../b/%2e%2e/c");
}

TEST_F(CurlHttpClientTest, ReturnsARedirectWithoutFollowingIt) {
  for (const int status : {301, 302, 307, 308}) {
    SCOPED_TRACE(status);
    std::filesystem::remove(destination);
    server.setResponse(
        "/moved",
        TlsTestResponse{.status = status, .headers = {{"Location", url("/target")}}, .body = "moved"});
    server.setResponse("/target", TlsTestResponse{.body = "target"});
    // The log isn't cleared between rounds, so the count is taken relative to this value. A
    // followed redirect would add two requests instead of one.
    const auto before = server.requests().size();
    const auto result = get("/moved");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(result.value().status, status);
    EXPECT_EQ(result.value().header("Location"), url("/target"));
    EXPECT_EQ(result.value().url, url("/moved"));
    EXPECT_EQ(server.requests().size(), before + 1);
  }
  for (const auto& request : server.requests()) EXPECT_EQ(request.target, "/moved");
}

TEST_F(CurlHttpClientTest, RefusesEverySchemeButHttps) {
  // The first address names the port the server really listens on, and the file address needs no
  // network at all. The refusal must therefore come from the scheme and not from a failed
  // connection, which the code checked below confirms.
  for (const std::string& address :
       {"http://127.0.0.1:" + std::to_string(server.port()) + "/x", std::string("http://") + kHost + "/x",
        std::string("ftp://") + kHost + "/x", std::string("file:///etc/hostname")}) {
    SCOPED_TRACE(address);
    const auto result = client.download(HttpRequest{address}, destination, {}, {});
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpError::Kind::transport);
    EXPECT_EQ(result.error().code, CURLE_UNSUPPORTED_PROTOCOL);
    EXPECT_FALSE(std::filesystem::exists(destination));
  }
  EXPECT_TRUE(server.requests().empty());
}

TEST_F(CurlHttpClientTest, RefusesACertificateForAnotherHost) {
  // Signed by the CA that the client trusts, but naming another host.
  TlsTestServer wrongName({"other.pellowynd.test"}, server.authority());
  wrongName.setResponse("/x", TlsTestResponse{.body = "x"});
  CurlHttpClient mapped(transportTo(wrongName, server.caCertificatePem()));
  const auto result = mapped.download(HttpRequest{url("/x")}, destination, {}, {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpError::Kind::transport);
  EXPECT_EQ(result.error().code, CURLE_PEER_FAILED_VERIFICATION);
  // The certificate is checked during the handshake, before an HTTP request is sent, so the server
  // has none to record.
  EXPECT_TRUE(wrongName.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(destination));

  // The same server answers under its own name, so only the name was wrong.
  HttpTransportConfiguration ownName{server.caCertificatePem(),
                                     {{"other.pellowynd.test", 443, "127.0.0.1", wrongName.port()}}};
  CurlHttpClient direct(ownName);
  const auto fine = direct.download(HttpRequest{"https://other.pellowynd.test/x"}, destination, {}, {});
  ASSERT_TRUE(fine.ok()) << fine.error().message;
  EXPECT_EQ(fine.value().status, 200);
}

TEST_F(CurlHttpClientTest, RefusesAServerThatAnUntrustedAuthoritySigned) {
  // This server has the right host name, but its certificate comes from a CA other than the one
  // the client is given below. The name can't be the reason for the refusal.
  TlsTestServer stranger({kHost});
  stranger.setResponse("/x", TlsTestResponse{.body = "x"});
  CurlHttpClient trustingOther(transportTo(stranger, server.caCertificatePem()));
  const auto result = trustingOther.download(HttpRequest{url("/x")}, destination, {}, {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpError::Kind::transport);
  EXPECT_EQ(result.error().code, CURLE_PEER_FAILED_VERIFICATION);
  EXPECT_TRUE(stranger.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(destination));

  // Without the extra CA the system store alone decides, and it does not know the test CA.
  CurlHttpClient systemTrustOnly(transportTo(server, ""));
  server.setResponse("/x", TlsTestResponse{.body = "x"});
  const auto plain = systemTrustOnly.download(HttpRequest{url("/x")}, destination, {}, {});
  ASSERT_FALSE(plain.ok());
  EXPECT_EQ(plain.error().code, CURLE_PEER_FAILED_VERIFICATION);
}

TEST_F(CurlHttpClientTest, StopsMidBodyWhenTheTokenFires) {
  TlsTestResponse response;
  response.body = patternBody(1'000'000);
  // The server sends 50,000 of the 1,000,000 bytes and then waits, so the running total stops at
  // exactly the value the callback looks for.
  response.holdAfterBodyBytes = 50'000;
  server.setResponse("/held", response);

  std::stop_source stop;
  std::int64_t seen = 0;
  const auto result = get(
      "/held",
      [&](std::int64_t total) {
        seen = total;
        // The server holds the rest, so only the wait for more bytes can notice this stop.
        if (total == 50'000) stop.request_stop();
        // The callback goes on accepting, so the cancellation can come only from the stop token.
        return true;
      },
      stop.get_token());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpError::Kind::cancelled);
  EXPECT_EQ(seen, 50'000);
  EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(CurlHttpClientTest, AStopBeforeTheStartFetchesNothing) {
  std::stop_source stop;
  // The stop is requested before the download begins, so neither a connection's request nor a
  // destination file may appear.
  stop.request_stop();
  const auto result = get("/anything", {}, stop.get_token());
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpError::Kind::cancelled);
  EXPECT_TRUE(server.requests().empty());
  EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(CurlHttpClientTest, AProgressCallbackThatRefusesEndsTheTransferAtOnce) {
  constexpr std::int64_t cap = 100'000;
  server.setResponse("/big", TlsTestResponse{.body = patternBody(2'000'000)});
  std::int64_t last = 0;
  int callsAfterRefusal = 0;
  const auto result = get("/big", [&](std::int64_t total) {
    // A total above the cap was already refused by the return below, so a call that finds one in
    // last came after the refusal. The first total over 100,000 is stored and refused, and the
    // counter must stay 0.
    if (last > cap) ++callsAfterRefusal;
    last = total;
    return total <= cap;
  });
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpError::Kind::cancelled);
  EXPECT_GT(last, cap);
  EXPECT_EQ(callsAfterRefusal, 0);
  EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(CurlHttpClientTest, AResponseCheckSeesTheHeadBeforeAnyBodyByte) {
  TlsTestResponse response;
  response.headers = {{"Content-Type", "image/gif"}};
  response.body = patternBody(10'000);
  // The head promises 50,000,000 bytes while the body set above has 10,000, so the check has a
  // length to refuse without such a body being made.
  response.announcedLength = 50'000'000;
  response.holdAfterBodyBytes = 0;  // the body never comes unless the client waits for it
  server.setResponse("/huge", response);

  HttpRequest request{url("/huge")};
  std::optional<std::string> announced;
  // Keeps the announced length, which proves that the check ran, and then returns false because
  // that length is the refused one. A refusal here is reported as a cancellation, like one from
  // the progress callback.
  request.acceptResponse = [&](const HttpResponse& head) {
    announced = head.header("Content-Length");
    return head.status == 200 && announced != "50000000";
  };
  bool bodyArrived = false;
  // The callback sets the flag and returns true by the same assignment, so it would not end the
  // transfer itself if a byte did arrive.
  const auto result =
      client.download(request, destination, [&](std::int64_t) { return bodyArrived = true; }, {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpError::Kind::cancelled);
  EXPECT_EQ(announced, "50000000");
  EXPECT_FALSE(bodyArrived);
  EXPECT_FALSE(std::filesystem::exists(destination));
}

// A body without a length ends with the connection, so only the server's TLS close tells a
// complete one from one cut off on the way.
TEST_F(CurlHttpClientTest, ATruncatedBodyIsAnError) {
  struct Case {
    const char* name;
    TlsTestResponse response;
  };
  const std::string body = patternBody(40'000);
  // The first case needs no abrupt close: 40,000 bytes against an announced 80,000 already show
  // the gap. The other two give no length, so the missing last chunk or the missing TLS close has
  // to reveal the cut.
  const std::vector<Case> cases = {
      {"announced length longer than the body", TlsTestResponse{.body = body, .announcedLength = 80'000}},
      {"chunked body cut before its last chunk",
       TlsTestResponse{.body = body, .framing = TlsTestResponse::Framing::chunked, .abruptClose = true}},
      {"body without a length cut without a TLS close",
       TlsTestResponse{.body = body, .framing = TlsTestResponse::Framing::untilClose, .abruptClose = true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    server.setResponse("/cut", c.response);
    const auto result = get("/cut");
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().kind, HttpError::Kind::transport);
    // The three kinds of cut share one code, so a caller need not know how the body was framed. No
    // file is left, which is why this loop can reuse the destination without removing it.
    EXPECT_EQ(result.error().code, CURLE_PARTIAL_FILE) << result.error().message;
    EXPECT_FALSE(std::filesystem::exists(destination));
  }
}

TEST_F(CurlHttpClientTest, AFramedBodyNeedsNoTlsClose) {
  using Framing = TlsTestResponse::Framing;
  const std::string body = patternBody(40'000);
  // In the last case the response carries two Transfer-Encoding lines, identity and chunked. A
  // client that looked at just one could take the body for one without a length and wrongly ask
  // for a TLS close.
  const struct {
    const char* name;
    Framing framing;
    std::vector<std::pair<std::string, std::string>> headers;
  } cases[] = {
      {"announced length", Framing::contentLength, {}},
      {"chunked", Framing::chunked, {}},
      {"chunked named in a second coding line", Framing::chunked, {{"Transfer-Encoding", "identity"}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::filesystem::remove(destination);
    // The server hangs up right after the end of the body, without a TLS close.
    server.setResponse(
        "/framed",
        TlsTestResponse{.headers = c.headers, .body = body, .framing = c.framing, .omitTlsClose = true});
    const auto result = get("/framed");
    ASSERT_TRUE(result.ok()) << result.error().message;
    EXPECT_EQ(testing::readFile(destination), body);
  }
}

// A body cut half-way: over HTTP/2 by a stream reset marked "no error" (the body has no length),
// over HTTP/1.1 by the connection ending without a TLS close.
TlsTestResponse cutHalfWay(const std::string& body) {
  // The server gets just the first half, and no length is announced, so the head gives no sign
  // that bytes are missing. A 64,000-byte body ends after 32,000.
  return TlsTestResponse{.headers = {{"Content-Type", "audio/wav"}},
                         .body = body.substr(0, body.size() / 2),
                         .framing = TlsTestResponse::Framing::untilClose,
                         .abruptClose = true,
                         .resetStream = true};
}

// Why the client never speaks HTTP/2: libcurl itself takes such a reset for the end of the body.
TEST_F(CurlHttpClientTest, OverHttp2AResetStreamPassesForACompleteBody) {
  server.offerHttp2();
  const std::string body = patternBody(64'000);
  server.setResponse("/sound.wav", cutHalfWay(body));
  // Uses libcurl directly, because the client under test would not agree to HTTP/2. The options
  // below repeat the fixture's address mapping and trusted CA by hand.
  CURL* curl = curl_easy_init();
  ASSERT_NE(curl, nullptr);
  const std::string caFile = (dir / "ca.pem").string();
  dir.write("ca.pem", server.caCertificatePem());
  std::string received;
  // The entry reads host:port:connect-host:connect-port. libcurl doesn't copy the list, so it has
  // to live until the transfer is over and is freed after the handle.
  curl_slist* connectTo = curl_slist_append(
      nullptr, (std::string(kHost) + ":443:127.0.0.1:" + std::to_string(server.port())).c_str());
  curl_easy_setopt(curl, CURLOPT_URL, url("/sound.wav").c_str());
  curl_easy_setopt(curl, CURLOPT_CONNECT_TO, connectTo);
  curl_easy_setopt(curl, CURLOPT_CAINFO, caFile.c_str());
  // The option is read as a long from a variable argument list, hence the cast. This value asks
  // for HTTP/2 in the TLS handshake and allows a fall back to HTTP/1.1.
  curl_easy_setopt(curl, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_2TLS));
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &received);
  // The plus sign turns the lambda into a plain function pointer, which the variable argument list
  // needs. The callback returns the number of bytes it was given, since any other count makes
  // libcurl end the transfer with a write error.
  curl_easy_setopt(
      curl, CURLOPT_WRITEFUNCTION, +[](char* data, std::size_t size, std::size_t count, void* out) {
        static_cast<std::string*>(out)->append(data, size * count);
        return size * count;
      });
  const CURLcode code = curl_easy_perform(curl);
  long version = 0;
  // The version is read from the handle, so this has to come before the cleanup.
  curl_easy_getinfo(curl, CURLINFO_HTTP_VERSION, &version);
  curl_easy_cleanup(curl);
  curl_slist_free_all(connectTo);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].protocol, "h2");
  // Together with the server's record this proves that HTTP/2 was really spoken; otherwise the
  // result below would say nothing about stream resets.
  EXPECT_EQ(version, CURL_HTTP_VERSION_2_0);
  EXPECT_EQ(code, CURLE_OK) << curl_easy_strerror(code);
  // libcurl reports success although 32,000 of the 64,000 bytes are missing.
  EXPECT_EQ(received, body.substr(0, body.size() / 2));
}

TEST_F(CurlHttpClientTest, SpeaksHttp11EvenWhereHttp2IsOffered) {
  server.offerHttp2();
  const std::string body = patternBody(64'000);
  server.setResponse("/cut.wav", cutHalfWay(body));
  server.setResponse("/whole.wav", TlsTestResponse{.headers = {{"Content-Type", "audio/wav"}}, .body = body});

  // The same cut that passed for a whole body over HTTP/2 must be an error here. It leaves no
  // file, so the next download can use the same destination.
  const auto cut = get("/cut.wav");
  ASSERT_FALSE(cut.ok());
  EXPECT_EQ(cut.error().code, CURLE_PARTIAL_FILE) << cut.error().message;
  EXPECT_FALSE(std::filesystem::exists(destination));

  const auto whole = get("/whole.wav");
  ASSERT_TRUE(whole.ok()) << whole.error().message;
  EXPECT_EQ(testing::readFile(destination), body);

  for (const auto& request : server.requests()) {
    SCOPED_TRACE(request.target);
    EXPECT_EQ(request.protocol, "http/1.1");
    // HTTP/1.1 is the one protocol the client offers in the handshake, so the server can't choose
    // h2 even though it supports it.
    EXPECT_EQ(request.offeredProtocols, std::vector<std::string>{"http/1.1"});
  }
}

TEST_F(CurlHttpClientTest, AStalledTransferEndsAfterTheIdleTimeout) {
  TlsTestResponse response;
  response.body = patternBody(10'000);
  // No body byte is sent and the connection stays open, so the transfer ends through the idle
  // limit of one second set below.
  response.holdAfterBodyBytes = 0;
  server.setResponse("/stalled", response);
  HttpRequest request{url("/stalled")};
  request.idleTimeout = std::chrono::seconds(1);
  const auto result = client.download(request, destination, {}, {});
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpError::Kind::transport);
  // Running out of time is a transport error, which keeps it apart from a stop the caller asked
  // for.
  EXPECT_EQ(result.error().code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(CurlHttpClientTest, APeerThatNeverAnswersTheHandshakeEndsAfterTheIdleTimeout) {
  // The kernel completes the TCP handshake for the backlog; nobody ever speaks TLS.
  const int silent = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  ASSERT_GE(silent, 0);
  // The port stays 0, so the kernel picks a free one at bind; getsockname reads it back afterwards
  // in network byte order, which is why ntohs is applied below.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ASSERT_EQ(::bind(silent, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  ASSERT_EQ(::listen(silent, 4), 0);
  ASSERT_EQ(::getsockname(silent, reinterpret_cast<sockaddr*>(&address), &length), 0);
  CurlHttpClient mapped({server.caCertificatePem(), {{kHost, 443, "127.0.0.1", ntohs(address.sin_port)}}});

  HttpRequest request{url("/x")};
  request.idleTimeout = std::chrono::seconds(1);
  // The limit for the whole transfer is far above the idle limit and the 60-second guard. Both
  // limits would give the same timeout code, so this distance shows that the idle limit was the
  // one that ended the wait.
  request.timeout = std::chrono::seconds(600);
  // Only a guard for a client that waits on: it ends the test as a cancellation instead.
  std::stop_source guard;
  // The thread uses the guard by reference, and the guard is declared first, so the jthread is
  // joined before the guard is destroyed, even when an assertion leaves the test early.
  std::jthread watchdog([&](std::stop_token finished) {
    std::mutex mutex;
    std::condition_variable_any wake;
    std::unique_lock lock(mutex);
    // The predicate is always false, so the wait ends either after 60 seconds or when the thread
    // is told to stop. The next line tells the two apart and fires the guard only after the full
    // wait.
    wake.wait_for(lock, finished, std::chrono::seconds(60), [] { return false; });
    if (!finished.stop_requested()) guard.request_stop();
  });
  const auto result = mapped.download(request, destination, {}, guard.get_token());
  // Wakes the watchdog at once; the test does not have to sit out the 60 seconds.
  watchdog.request_stop();
  ::close(silent);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpError::Kind::transport) << result.error().message;
  EXPECT_EQ(result.error().code, CURLE_OPERATION_TIMEDOUT);
  EXPECT_FALSE(std::filesystem::exists(destination));
}

TEST_F(CurlHttpClientTest, ASlowButSteadyBodyCompletes) {
  TlsTestResponse response;
  response.body = patternBody(400);
  // The 400 bytes come in 10 pieces of 40, about 30 ms apart. Each piece is progress, so a slow
  // transfer must not be taken for a stalled one.
  response.dripBytes = 40;
  response.dripInterval = std::chrono::milliseconds(30);
  server.setResponse("/slow", response);
  int reports = 0;
  // Counts the reports and accepts each of them, as the raised count is above 0. More than one
  // report shows that the body did not come in a single piece.
  const auto result = get("/slow", [&](std::int64_t) { return ++reports > 0; });
  ASSERT_TRUE(result.ok()) << result.error().message;
  EXPECT_EQ(testing::readFile(destination), response.body);
  EXPECT_GT(reports, 1);
}

TEST_F(CurlHttpClientTest, NeverWritesOverAnExistingFile) {
  // Creates the very file that the fixture's destination names.
  dir.write("download", "kept");
  server.setResponse("/x", TlsTestResponse{.body = "new"});
  const auto result = get("/x");
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().kind, HttpError::Kind::file);
  // For a file error the code is an errno value, while for a transport error it is a libcurl code,
  // so the kind has to be read first.
  EXPECT_EQ(result.error().code, EEXIST);
  EXPECT_EQ(testing::readFile(destination), "kept");
  // The destination is claimed before the request goes out, so a refused file costs no request.
  EXPECT_TRUE(server.requests().empty());
}

}  // namespace
}  // namespace pellowynd
