#pragma once

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace pellowynd::testing {

// A certificate authority made at run time, and certificates it signs. Never written to disk
// except by the caller.
class TestCertificateAuthority {
 public:
  TestCertificateAuthority();
  ~TestCertificateAuthority();
  TestCertificateAuthority(const TestCertificateAuthority&) = delete;
  TestCertificateAuthority& operator=(const TestCertificateAuthority&) = delete;

  const std::string& certificatePem() const { return certificatePem_; }

  struct Issued {
    std::string certificatePem;
    std::string privateKeyPem;
  };
  // A server certificate for the given DNS names (and 127.0.0.1).
  Issued issue(const std::vector<std::string>& hostNames) const;

 private:
  struct Keys;
  std::unique_ptr<Keys> keys_;
  std::string certificatePem_;
};

// One scripted answer of the server.
struct TlsTestResponse {
  enum class Framing {
    contentLength,  // "Content-Length" of the body (or `announcedLength`)
    chunked,        // "Transfer-Encoding: chunked" in chunks of `chunkSize`
    untilClose,     // neither; the body ends when the connection closes
  };

  int status = 200;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  Framing framing = Framing::contentLength;
  std::size_t chunkSize = 16384;
  // Announced instead of the body's size. When larger, the server sends the body it has and
  // cuts the connection without a TLS close.
  std::optional<std::int64_t> announcedLength;
  // Cuts the connection after the body, before the end of a chunked body and without a TLS
  // close alert, as a broken line would.
  bool abruptClose = false;
  // Ends the connection after the complete response without a TLS close alert.
  bool omitTlsClose = false;
  // Sends the head and this many body bytes, then waits for `TlsTestServer::release()`.
  std::optional<std::size_t> holdAfterBodyBytes;
  // HTTP/2 only: after the body, the stream is reset with the code "no error" instead of being
  // ended, as a server that stops half-way may do.
  bool resetStream = false;
  // Sends the body in pieces of `dripBytes` with this pause between them.
  std::chrono::milliseconds dripInterval{0};
  std::size_t dripBytes = 1;
};

// An HTTPS/1.1 server on 127.0.0.1 in the test process, answering each path with its scripted
// response (404 for paths without one), one request per connection. Once HTTP/2 is offered, a
// client that asks for it through ALPN is answered over HTTP/2 instead (one stream, then the
// connection ends).
class TlsTestServer {
 public:
  struct Request {
    std::string method;
    std::string target;
    std::string serverName;                     // the TLS server name the client asked for
    std::string protocol;                       // what ALPN settled on ("h2", "http/1.1"), empty without ALPN
    std::vector<std::string> offeredProtocols;  // what the client offered through ALPN
    std::vector<std::pair<std::string, std::string>> headers;
  };

  // A server whose certificate names `hostNames`, issued by `authority` (a new one when null).
  explicit TlsTestServer(std::vector<std::string> hostNames,
                         std::shared_ptr<TestCertificateAuthority> authority = nullptr);
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  std::uint16_t port() const { return port_; }
  // The CA that signed this server's certificate, for servers that should share it.
  const std::shared_ptr<TestCertificateAuthority>& authority() const { return authority_; }
  const std::string& caCertificatePem() const { return authority_->certificatePem(); }

  void setResponse(const std::string& target, TlsTestResponse response);
  // Lets ALPN choose HTTP/2 when the client offers it.
  void offerHttp2();
  // Lets every held response (and those held later) go on.
  void release();

  std::vector<Request> requests() const;
  // Waits until `count` requests have arrived; false on time-out.
  bool waitForRequests(std::size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;
  // Waits until every connection so far has been closed by the server; false on time-out.
  bool waitUntilIdle(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  struct Tls;
  void acceptLoop();
  void serve(int fd);
  bool sendResponse(void* ssl, const TlsTestResponse& response, bool& cleanClose);
  void serveHttp1(void* ssl, Request connection, bool& cleanClose);
  void serveHttp2(void* ssl, Request connection, bool& cleanClose);
  TlsTestResponse responseFor(Request request);
  bool waitForRelease();

  std::shared_ptr<TestCertificateAuthority> authority_;
  std::unique_ptr<Tls> tls_;
  int listenFd_ = -1;
  std::uint16_t port_ = 0;

  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  bool stopping_ = false;
  bool released_ = false;
  std::atomic<bool> http2_{false};
  std::map<std::string, TlsTestResponse> responses_;
  std::vector<Request> requests_;
  std::vector<int> openFds_;
  std::vector<std::thread> connections_;
  std::thread acceptThread_;
};

}  // namespace pellowynd::testing
