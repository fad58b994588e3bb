/*
 * Runs an HTTPS server on the loopback address inside the test program and answers requests with
 * responses the test has set. acceptLoop() gives each connection a thread running serve(), which
 * does the TLS handshake and hands over to HTTP/1.1 or HTTP/2 code as ALPN decided. Both get their
 * answer from responseFor(), which also records the request. One mutex guards the responses,
 * requests, open descriptors and stop and release flags, and changed_ wakes those waiting on them.
 * The protocol code tells serve() through cleanClose whether to end with a TLS close.
 */
#include "support/TlsTestServer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <nghttp2/nghttp2.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <openssl/x509v3.h>
#include <sys/socket.h>
#include <unistd.h>
#include <csignal>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace pellowynd::testing {

namespace {

// OpenSSL keeps its error queue per thread, so this must run on the thread whose call failed.
[[noreturn]] void fail(const std::string& what) {
  char detail[256] = {};
  ERR_error_string_n(ERR_get_error(), detail, sizeof detail);
  throw std::runtime_error("TLS test server: " + what + ": " + detail);
}

// Makes an OpenSSL free function into a deleter, so objects are released even when fail() throws
// halfway through.
template <class T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using KeyPtr = std::unique_ptr<EVP_PKEY, Deleter<EVP_PKEY, EVP_PKEY_free>>;
using CertPtr = std::unique_ptr<X509, Deleter<X509, X509_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;

KeyPtr makeKey() {
  KeyPtr key(EVP_EC_gen("P-256"));
  if (!key) fail("key generation");
  return key;
}

// The authorities share one subject name, so serials are counted across the whole program; a
// repeated issuer and serial would make two certificates look like one.
std::atomic<long> nextSerial{1};

// Builds the extension from OpenSSL's configuration text. Key identifiers are computed from the
// certificates in the context, so the subject's public key must be set before this is called.
void addExtension(X509* cert, X509* issuer, int nid, const char* value) {
  X509V3_CTX ctx;
  X509V3_set_ctx_nodb(&ctx);
  X509V3_set_ctx(&ctx, issuer, cert, nullptr, nullptr, 0);
  X509_EXTENSION* ext = X509V3_EXT_conf_nid(nullptr, &ctx, nid, value);
  if (ext == nullptr) fail("certificate extension");
  // The certificate takes a copy, so the extension is still freed here.
  X509_add_ext(cert, ext, -1);
  X509_EXTENSION_free(ext);
}

// Returns an unsigned certificate, because the signature must cover the extensions that the caller
// adds next. Without an issuer the certificate names itself as issuer.
CertPtr makeCertificate(EVP_PKEY* subjectKey, const std::string& commonName, X509* issuer) {
  CertPtr cert(X509_new());
  if (!cert) fail("certificate");
  // The field counts from zero, so 2 means version 3, the one that allows extensions.
  X509_set_version(cert.get(), 2);
  ASN1_INTEGER_set(X509_get_serialNumber(cert.get()), nextSerial++);
  // Valid from an hour ago until two days ahead, so a clock slightly behind still accepts it.
  X509_gmtime_adj(X509_getm_notBefore(cert.get()), -3600);
  X509_gmtime_adj(X509_getm_notAfter(cert.get()), 2 * 24 * 3600);
  X509_set_pubkey(cert.get(), subjectKey);
  X509_NAME* name = X509_get_subject_name(cert.get());
  X509_NAME_add_entry_by_txt(name, "CN", MBSTRING_UTF8,
                             reinterpret_cast<const unsigned char*>(commonName.c_str()), -1, -1, 0);
  X509* signer = issuer != nullptr ? issuer : cert.get();
  X509_set_issuer_name(cert.get(), X509_get_subject_name(signer));
  return cert;
}

void sign(X509* cert, EVP_PKEY* key) {
  if (X509_sign(cert, key, EVP_sha256()) == 0) fail("signing");
}

std::string toPem(X509* cert) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  PEM_write_bio_X509(bio.get(), cert);
  char* data = nullptr;
  // The text belongs to the BIO and goes with it, so it is copied into the result.
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

std::string toPem(EVP_PKEY* key) {
  BioPtr bio(BIO_new(BIO_s_mem()));
  // Without a cipher the key is written unencrypted and can be read back without a passphrase.
  PEM_write_bio_PrivateKey(bio.get(), key, nullptr, nullptr, 0, nullptr, nullptr);
  char* data = nullptr;
  const long size = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<std::size_t>(size));
}

// Clients go by the number; a status not listed, such as 503, is sent with the word "Status".
std::string reasonPhrase(int status) {
  switch (status) {
    case 200:
      return "OK";
    case 204:
      return "No Content";
    case 206:
      return "Partial Content";
    case 301:
      return "Moved Permanently";
    case 302:
      return "Found";
    case 304:
      return "Not Modified";
    case 307:
      return "Temporary Redirect";
    case 308:
      return "Permanent Redirect";
    case 404:
      return "Not Found";
    case 500:
      return "Internal Server Error";
    default:
      return "Status";
  }
}

// What the client offered through ALPN in the handshake this thread is serving.
thread_local std::vector<std::string> offeredProtocols;

// Chooses "h2" when HTTP/2 is offered on both sides, else "http/1.1" when the client offers it.
int selectProtocol(SSL*, const unsigned char** out, unsigned char* outLength, const unsigned char* in,
                   unsigned int inLength, void* http2) {
  // OpenSSL calls this inside SSL_accept on the connection's own thread, so serve() can read the
  // thread-local list afterwards.
  offeredProtocols.clear();
  // The list holds names that each follow a length byte: 2 "h2" 8 "http/1.1" takes 12 bytes and is
  // read at offsets 0 and 3. The second condition stops at a name that would run past the end.
  for (unsigned int at = 0; at < inLength && at + 1 + in[at] <= inLength; at += 1 + in[at]) {
    offeredProtocols.emplace_back(reinterpret_cast<const char*>(in + at + 1), in[at]);
  }
  const bool h2 = static_cast<std::atomic<bool>*>(http2)->load();
  // The server's order decides, whatever order the client listed.
  for (const char* wanted : {"h2", "http/1.1"}) {
    if (std::string_view(wanted) == "h2" && !h2) continue;
    for (unsigned int at = 0; at < inLength && at + 1 + in[at] <= inLength; at += 1 + in[at]) {
      if (std::string_view(reinterpret_cast<const char*>(in + at + 1), in[at]) == wanted) {
        *out = in + at + 1;
        *outLength = in[at];
        return SSL_TLSEXT_ERR_OK;
      }
    }
  }
  // The handshake goes on without a chosen protocol, and serve() then speaks HTTP/1.1.
  return SSL_TLSEXT_ERR_NOACK;
}

}  // namespace

struct TestCertificateAuthority::Keys {
  KeyPtr key;
  CertPtr cert;
};

TestCertificateAuthority::TestCertificateAuthority() : keys_(std::make_unique<Keys>()) {
  keys_->key = makeKey();
  keys_->cert = makeCertificate(keys_->key.get(), "Pellowynd Test CA", nullptr);
  // This and keyCertSign are what let a verifier accept certificates signed with this key.
  addExtension(keys_->cert.get(), keys_->cert.get(), NID_basic_constraints, "critical,CA:TRUE");
  addExtension(keys_->cert.get(), keys_->cert.get(), NID_key_usage, "critical,keyCertSign,cRLSign");
  addExtension(keys_->cert.get(), keys_->cert.get(), NID_subject_key_identifier, "hash");
  // Signing comes after the extensions, since changing a signed certificate would break its
  // signature.
  sign(keys_->cert.get(), keys_->key.get());
  certificatePem_ = toPem(keys_->cert.get());
}

// Defined here, where Keys is a complete type and can be destroyed.
TestCertificateAuthority::~TestCertificateAuthority() = default;

TestCertificateAuthority::Issued TestCertificateAuthority::issue(
    const std::vector<std::string>& hostNames) const {
  KeyPtr key = makeKey();
  CertPtr cert =
      makeCertificate(key.get(), hostNames.empty() ? "localhost" : hostNames.front(), keys_->cert.get());
  std::string alternatives;
  for (const auto& host : hostNames) alternatives += "DNS:" + host + ",";
  alternatives += "IP:127.0.0.1";
  X509* issuer = keys_->cert.get();
  addExtension(cert.get(), issuer, NID_basic_constraints, "critical,CA:FALSE");
  addExtension(cert.get(), issuer, NID_key_usage, "critical,digitalSignature");
  addExtension(cert.get(), issuer, NID_ext_key_usage, "serverAuth");
  addExtension(cert.get(), issuer, NID_subject_key_identifier, "hash");
  // Taken from the authority's subject key identifier, which its constructor must therefore have
  // added.
  addExtension(cert.get(), issuer, NID_authority_key_identifier, "keyid:always");
  addExtension(cert.get(), issuer, NID_subject_alt_name, alternatives.c_str());
  // Signed with the authority's key; the new key is just returned with the certificate.
  sign(cert.get(), keys_->key.get());
  return {toPem(cert.get()), toPem(key.get())};
}

struct TlsTestServer::Tls {
  std::unique_ptr<SSL_CTX, Deleter<SSL_CTX, SSL_CTX_free>> context;
};

// Servers given the same authority can be verified with one CA certificate; without one the server
// makes its own.
TlsTestServer::TlsTestServer(std::vector<std::string> hostNames,
                             std::shared_ptr<TestCertificateAuthority> authority)
    : authority_(authority ? std::move(authority) : std::make_shared<TestCertificateAuthority>()),
      tls_(std::make_unique<Tls>()) {
  // A client that hangs up mid-body must not end the test program.
  std::signal(SIGPIPE, SIG_IGN);
  const auto issued = authority_->issue(hostNames);
  tls_->context.reset(SSL_CTX_new(TLS_server_method()));
  if (!tls_->context) fail("context");
  SSL_CTX_set_min_proto_version(tls_->context.get(), TLS1_2_VERSION);
  {
    // The BIO reads from the string without copying it, so `issued` must stay alive here.
    BioPtr bio(BIO_new_mem_buf(issued.certificatePem.data(), static_cast<int>(issued.certificatePem.size())));
    CertPtr cert(PEM_read_bio_X509(bio.get(), nullptr, nullptr, nullptr));
    // The context takes its own reference, so the local certificate can be freed.
    if (!cert || SSL_CTX_use_certificate(tls_->context.get(), cert.get()) != 1) fail("server certificate");
  }
  {
    BioPtr bio(BIO_new_mem_buf(issued.privateKeyPem.data(), static_cast<int>(issued.privateKeyPem.size())));
    KeyPtr key(PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr));
    if (!key || SSL_CTX_use_PrivateKey(tls_->context.get(), key.get()) != 1) fail("server key");
  }

  // Passes the address of the flag, so offerHttp2() also works after construction, for handshakes
  // that come later.
  SSL_CTX_set_alpn_select_cb(tls_->context.get(), selectProtocol, &http2_);

  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listenFd_ < 0) throw std::runtime_error("TLS test server: socket");
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the kernel choose a free port, which getsockname reads back below.
  address.sin_port = 0;
  // The destructor does not run if this constructor throws, so the descriptor is closed by hand.
  if (::bind(listenFd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listenFd_, 64) != 0) {
    ::close(listenFd_);
    throw std::runtime_error("TLS test server: bind/listen");
  }
  socklen_t length = sizeof address;
  ::getsockname(listenFd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, because connections need the finished TLS context.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

// The order matters. The flag and the socket shutdowns wake the connection threads, and shutting
// down the listening socket ends accept. Joining the accept thread first means connections_ can no
// longer grow while it is walked.
TlsTestServer::~TlsTestServer() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
    // Shut down but not closed: serve() closes the descriptor itself, and closing it here could
    // let the kernel reuse the number too early.
    for (int fd : openFds_) ::shutdown(fd, SHUT_RDWR);
  }
  changed_.notify_all();
  ::shutdown(listenFd_, SHUT_RDWR);
  acceptThread_.join();
  // Joined without the lock, which serve() needs to remove its descriptor.
  for (auto& thread : connections_) thread.join();
  ::close(listenFd_);
}

// The target must match exactly, query included: "/a" does not answer "/a?x=1". Setting it again
// replaces the response for later requests.
void TlsTestServer::setResponse(const std::string& target, TlsTestResponse response) {
  std::lock_guard lock(mutex_);
  responses_[target] = std::move(response);
}

void TlsTestServer::offerHttp2() {
  http2_ = true;
}

// The flag stays set once a waiter has gone on, so one call also lets later holds through.
void TlsTestServer::release() {
  {
    std::lock_guard lock(mutex_);
    released_ = true;
  }
  changed_.notify_all();
}

std::vector<TlsTestServer::Request> TlsTestServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

// Counts the requests recorded so far, not new ones, and gives false if the time runs out first.
bool TlsTestServer::waitForRequests(std::size_t count, std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return requests_.size() >= count; });
}

// True as well before the first connection. An HTTP/2 connection that the client keeps open counts
// as busy even between requests.
bool TlsTestServer::waitUntilIdle(std::chrono::milliseconds timeout) const {
  std::unique_lock lock(mutex_);
  return changed_.wait_for(lock, timeout, [&] { return openFds_.empty(); });
}

void TlsTestServer::acceptLoop() {
  for (;;) {
    const int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    std::lock_guard lock(mutex_);
    // Checked before the error, because the destructor makes accept fail on purpose. A connection
    // that arrives during the stop is closed here, since the destructor has already gone through
    // openFds_.
    if (stopping_) {
      if (fd >= 0) ::close(fd);
      return;
    }
    if (fd < 0) {
      // An interrupted call or a client that gave up early is no reason to stop; other errors end
      // the loop.
      if (errno == EINTR || errno == ECONNABORTED) continue;
      return;
    }
    // Recorded under the same lock as the stop check, so the destructor finds every descriptor
    // that has a thread.
    openFds_.push_back(fd);
    connections_.emplace_back([this, fd] { serve(fd); });
  }
}

// False means the server is stopping and the caller must give up its response.
bool TlsTestServer::waitForRelease() {
  std::unique_lock lock(mutex_);
  changed_.wait(lock, [&] { return released_ || stopping_; });
  return !stopping_;
}

namespace {

// One call may write just part of the bytes, so this goes on until none is left. Empty input
// succeeds without a write.
bool writeAll(SSL* ssl, std::string_view bytes) {
  while (!bytes.empty()) {
    std::size_t written = 0;
    if (SSL_write_ex(ssl, bytes.data(), bytes.size(), &written) != 1) return false;
    bytes.remove_prefix(written);
  }
  return true;
}

std::string lowerCase(std::string text) {
  // Goes through unsigned char, because tolower is undefined for negative values.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

}  // namespace

void TlsTestServer::serve(int fd) {
  std::unique_ptr<SSL, Deleter<SSL, SSL_free>> ssl(SSL_new(tls_->context.get()));
  bool cleanClose = true;
  // Stays empty when the client sends no ALPN list, as the callback is not called then.
  offeredProtocols.clear();
  // A failed handshake, such as a client refusing the certificate, records no request but still
  // reaches the cleanup below.
  if (ssl && SSL_set_fd(ssl.get(), fd) == 1 && SSL_accept(ssl.get()) == 1) {
    // Holds what the requests of this connection share; the protocol code completes it for each
    // request.
    Request connection;
    if (const char* name = SSL_get_servername(ssl.get(), TLSEXT_NAMETYPE_host_name))
      connection.serverName = name;
    const unsigned char* protocol = nullptr;
    unsigned int protocolLength = 0;
    SSL_get0_alpn_selected(ssl.get(), &protocol, &protocolLength);
    if (protocol != nullptr)
      connection.protocol.assign(reinterpret_cast<const char*>(protocol), protocolLength);
    connection.offeredProtocols = offeredProtocols;
    if (connection.protocol == "h2") {
      serveHttp2(ssl.get(), std::move(connection), cleanClose);
    } else {
      serveHttp1(ssl.get(), std::move(connection), cleanClose);
    }
    // Sends the TLS close notice, which tells the client that the data ended on purpose.
    if (cleanClose) SSL_shutdown(ssl.get());
  }
  // Freed first, because it still refers to the descriptor but does not close it.
  ssl.reset();
  // Closing and removing happen under one lock. Otherwise a new connection could get the same
  // number in between, and its entry would be removed too.
  std::lock_guard lock(mutex_);
  ::shutdown(fd, SHUT_RDWR);
  ::close(fd);
  openFds_.erase(std::remove(openFds_.begin(), openFds_.end(), fd), openFds_.end());
  changed_.notify_all();
}

// Serves one request and returns, matching the "Connection: close" in the response. It reads the
// head and does not wait for a request body.
void TlsTestServer::serveHttp1(void* handle, Request connection, bool& cleanClose) {
  SSL* ssl = static_cast<SSL*>(handle);
  std::string head;
  char buffer[4096];
  // The size is checked before each read, so a head without an end stops growing soon after 64
  // KiB.
  while (head.find("\r\n\r\n") == std::string::npos && head.size() < 65536) {
    std::size_t got = 0;
    if (SSL_read_ex(ssl, buffer, sizeof buffer, &got) != 1) break;
    head.append(buffer, got);
  }
  const auto end = head.find("\r\n\r\n");
  // Without the blank line the client hung up or sent too much; nothing is recorded or answered.
  if (end != std::string::npos) {
    Request request = std::move(connection);
    std::size_t lineEnd = head.find("\r\n");
    const std::string requestLine = head.substr(0, lineEnd);
    const auto firstSpace = requestLine.find(' ');
    const auto secondSpace = requestLine.find(' ', firstSpace + 1);
    request.method = requestLine.substr(0, firstSpace);
    // In "GET /a?b=1 HTTP/1.1" the spaces are at 3 and 10, so the target is the 6 characters from
    // position 4.
    request.target = requestLine.substr(firstSpace + 1, secondSpace - firstSpace - 1);
    // The last header line ends at `end` itself, which moves the position past it and stops the
    // loop.
    for (std::size_t at = lineEnd + 2; at < end;) {
      const auto next = head.find("\r\n", at);
      const std::string line = head.substr(at, next - at);
      const auto colon = line.find(':');
      if (colon != std::string::npos) {
        std::string value = line.substr(colon + 1);
        // A value of nothing but spaces becomes empty, since the search then gives npos and the
        // whole text is erased.
        value.erase(0, value.find_first_not_of(' '));
        request.headers.emplace_back(line.substr(0, colon), value);
      }
      at = next + 2;
    }
    sendResponse(ssl, responseFor(std::move(request)), cleanClose);
  }
}

// Answers 404 with no body unless the test set a response for the target. The request is recorded
// before anything is sent, so a test can wait for it while its response is held back.
TlsTestResponse TlsTestServer::responseFor(Request request) {
  TlsTestResponse response;
  response.status = 404;
  {
    std::lock_guard lock(mutex_);
    // Copied, so a later setResponse() does not change an answer being sent.
    if (auto found = responses_.find(request.target); found != responses_.end()) response = found->second;
    requests_.push_back(std::move(request));
  }
  changed_.notify_all();
  return response;
}

namespace {

// One HTTP/2 request stream and its scripted answer.
struct Http2Stream {
  TlsTestServer::Request request;
  bool complete = false;  // the request has ended
  bool responded = false;
  TlsTestResponse response;
  // Body bytes already handed to nghttp2.
  std::size_t sent = 0;
  // Set while nghttp2 reads the body; the loop in serveHttp2() then submits the reset.
  bool resetPending = false;
};

// One HTTP/2 connection: its streams, served one after another as their requests end.
struct Http2Connection {
  SSL* ssl = nullptr;
  TlsTestServer::Request connection;
  // nghttp2 keeps a pointer to the stream while its body is sent, and map elements stay in place
  // when others come and go.
  std::map<std::int32_t, Http2Stream> streams;
};

Http2Connection& connectionOf(void* user) {
  return *static_cast<Http2Connection*>(user);
}

// Reports all bytes or failure, because writeAll() has no partial result; a failure ends the
// serving loop.
ssize_t sendHttp2(nghttp2_session*, const std::uint8_t* data, std::size_t length, int, void* user) {
  if (!writeAll(connectionOf(user).ssl, {reinterpret_cast<const char*>(data), length}))
    return NGHTTP2_ERR_CALLBACK_FAILURE;
  return static_cast<ssize_t>(length);
}

int beginHttp2Headers(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  auto& connection = connectionOf(user);
  // Takes just the headers that open a request, so trailers do not reset what is already stored.
  if (frame->hd.type == NGHTTP2_HEADERS && frame->headers.cat == NGHTTP2_HCAT_REQUEST)
    connection.streams[frame->hd.stream_id].request = connection.connection;
  return 0;
}

int onHttp2Header(nghttp2_session*, const nghttp2_frame* frame, const std::uint8_t* name,
                  std::size_t nameLength, const std::uint8_t* value, std::size_t valueLength, std::uint8_t,
                  void* user) {
  const auto found = connectionOf(user).streams.find(frame->hd.stream_id);
  if (found == connectionOf(user).streams.end()) return 0;
  auto& request = found->second.request;
  std::string key(reinterpret_cast<const char*>(name), nameLength);
  std::string text(reinterpret_cast<const char*>(value), valueLength);
  if (key == ":method") {
    request.method = std::move(text);
  } else if (key == ":path") {
    request.target = std::move(text);
  } else if (!key.starts_with(":")) {
    request.headers.emplace_back(std::move(key), std::move(text));
  }
  return 0;
}

int onHttp2Frame(nghttp2_session*, const nghttp2_frame* frame, void* user) {
  const auto found = connectionOf(user).streams.find(frame->hd.stream_id);
  // The flag comes on the headers when there is no body, else on the last data frame. Frames for
  // the whole connection use stream 0, which is not in the map; a settings acknowledgement carries
  // the same bit and must not count.
  if (found != connectionOf(user).streams.end() && (frame->hd.flags & NGHTTP2_FLAG_END_STREAM) != 0)
    found->second.complete = true;
  return 0;
}

int onHttp2StreamClose(nghttp2_session*, std::int32_t stream, std::uint32_t, void* user) {
  // nghttp2 calls this while sending or receiving. The loop in serveHttp2() just submits while it
  // walks the map, so the erase does not disturb it.
  connectionOf(user).streams.erase(stream);
  return 0;
}

// Hands out the body in pieces of at most `length`: a 20000-byte body asked for 16384 at a time
// goes as 16384 and then 3616 with the end flag.
ssize_t readHttp2Body(nghttp2_session*, std::int32_t, std::uint8_t* buffer, std::size_t length,
                      std::uint32_t* flags, nghttp2_data_source* source, void*) {
  auto& stream = *static_cast<Http2Stream*>(source->ptr);
  const std::string& body = stream.response.body;
  const std::size_t take = std::min(length, body.size() - stream.sent);
  std::memcpy(buffer, body.data() + stream.sent, take);
  stream.sent += take;
  if (stream.sent < body.size()) return static_cast<ssize_t>(take);
  if (!stream.response.resetStream) {
    *flags |= NGHTTP2_DATA_FLAG_EOF;
    return static_cast<ssize_t>(take);
  }
  // Before a reset the last bytes go out without the end flag; the next call finds nothing left
  // and defers, so the client gets the whole body first.
  if (take > 0) return static_cast<ssize_t>(take);
  stream.resetPending = true;  // the stream never ends: it is reset instead
  return NGHTTP2_ERR_DEFERRED;
}

// Takes the status, headers, body, framing, announced length and reset from the response; holds,
// drips and cut connections are done in sendResponse() for HTTP/1.1.
void submitHttp2Response(nghttp2_session* session, std::int32_t id, Http2Stream& stream) {
  const TlsTestResponse& response = stream.response;
  std::vector<std::pair<std::string, std::string>> fields = {{":status", std::to_string(response.status)}};
  bool hasLength = false;
  for (const auto& [name, value] : response.headers) {
    // HTTP/2 requires lower-case names, and :status must come before the ordinary fields.
    fields.emplace_back(lowerCase(name), value);
    hasLength = hasLength || lowerCase(name) == "content-length";
  }
  if (response.framing == TlsTestResponse::Framing::contentLength && !hasLength) {
    fields.emplace_back(
        "content-length",
        std::to_string(response.announcedLength.value_or(static_cast<std::int64_t>(response.body.size()))));
  }
  // Points into the strings of `fields`, so it is built once that list has stopped growing.
  // Without special flags nghttp2 copies the names and values on submission.
  std::vector<nghttp2_nv> headers;
  for (auto& [name, value] : fields) {
    headers.push_back({reinterpret_cast<std::uint8_t*>(name.data()),
                       reinterpret_cast<std::uint8_t*>(value.data()), name.size(), value.size(),
                       NGHTTP2_NV_FLAG_NONE});
  }
  nghttp2_data_provider body{};
  // Read later, during nghttp2_session_send, so it must point to the stored stream and not to a
  // local copy.
  body.source.ptr = &stream;
  body.read_callback = readHttp2Body;
  nghttp2_submit_response(session, id, headers.data(), headers.size(), &body);
}

}  // namespace

void TlsTestServer::serveHttp2(void* handle, Request connectionRequest, bool& cleanClose) {
  Http2Connection connection;
  connection.ssl = static_cast<SSL*>(handle);
  connection.connection = std::move(connectionRequest);
  nghttp2_session_callbacks* callbacks = nullptr;
  nghttp2_session_callbacks_new(&callbacks);
  nghttp2_session_callbacks_set_send_callback(callbacks, sendHttp2);
  nghttp2_session_callbacks_set_on_begin_headers_callback(callbacks, beginHttp2Headers);
  nghttp2_session_callbacks_set_on_header_callback(callbacks, onHttp2Header);
  nghttp2_session_callbacks_set_on_frame_recv_callback(callbacks, onHttp2Frame);
  nghttp2_session_callbacks_set_on_stream_close_callback(callbacks, onHttp2StreamClose);
  nghttp2_session* session = nullptr;
  nghttp2_session_server_new(&session, callbacks, &connection);
  // The session has its own copy of the callbacks.
  nghttp2_session_callbacks_del(callbacks);
  // The protocol requires settings as the server's first frame, even when they are empty.
  nghttp2_submit_settings(session, NGHTTP2_FLAG_NONE, nullptr, 0);

  // Serves until the client hangs up; a client keeps an HTTP/2 connection for its next requests.
  char buffer[16384];
  // Sends what is queued, which also runs the body callback and may set resetPending.
  while (nghttp2_session_send(session) == 0) {
    bool submitted = false;
    for (auto& [id, stream] : connection.streams) {
      if (stream.complete && !stream.responded) {
        // Marked first, since the stream stays in the map until it closes and would otherwise be
        // answered again on the next round.
        stream.responded = true;
        stream.response = responseFor(stream.request);
        submitHttp2Response(session, id, stream);
        submitted = true;
      }
      if (stream.resetPending) {
        stream.resetPending = false;
        nghttp2_submit_rst_stream(session, NGHTTP2_FLAG_NONE, id, NGHTTP2_NO_ERROR);
        submitted = true;
      }
    }
    // Goes back to sending before it reads. The read blocks, and the client may send nothing more
    // until it has its answer.
    if (submitted) continue;
    if (!nghttp2_session_want_read(session)) break;
    std::size_t got = 0;
    if (SSL_read_ex(connection.ssl, buffer, sizeof buffer, &got) != 1) {
      // The client hung up or the server is stopping; after a failed read no TLS close is tried.
      cleanClose = false;
      break;
    }
    if (nghttp2_session_mem_recv(session, reinterpret_cast<const std::uint8_t*>(buffer), got) < 0) break;
  }
  nghttp2_session_del(session);
}

// Returns false when a write failed or the server is stopping. cleanClose is cleared where the
// connection must end without a TLS close.
bool TlsTestServer::sendResponse(void* handle, const TlsTestResponse& response, bool& cleanClose) {
  SSL* ssl = static_cast<SSL*>(handle);
  using Framing = TlsTestResponse::Framing;
  std::string head =
      "HTTP/1.1 " + std::to_string(response.status) + " " + reasonPhrase(response.status) + "\r\n";
  bool hasLength = false;
  for (const auto& [name, value] : response.headers) {
    head += name + ": " + value + "\r\n";
    // A length set by the test wins over the computed one, so a test can send a wrong value.
    hasLength = hasLength || lowerCase(name) == "content-length";
  }
  if (response.framing == Framing::contentLength && !hasLength) {
    head +=
        "Content-Length: " +
        std::to_string(response.announcedLength.value_or(static_cast<std::int64_t>(response.body.size()))) +
        "\r\n";
  }
  if (response.framing == Framing::chunked) head += "Transfer-Encoding: chunked\r\n";
  head += "Connection: close\r\n\r\n";
  if (!writeAll(ssl, head)) return false;

  // The body as it goes on the wire, with the framing's positions of the body's bytes kept
  // simple: chunking wraps each piece as it is sent.
  std::string_view body = response.body;
  std::size_t sent = 0;
  const auto sendPiece = [&](std::string_view piece) {
    if (response.framing == Framing::chunked) {
      char size[32];
      // The size is in hexadecimal: a piece of 26 bytes starts with "1a".
      std::snprintf(size, sizeof size, "%zx\r\n", piece.size());
      return writeAll(ssl, size) && writeAll(ssl, piece) && writeAll(ssl, "\r\n");
    }
    return writeAll(ssl, piece);
  };
  // A drip sets the piece size even for chunked framing; otherwise chunks use their own size, and
  // a plain body goes in one piece. The minimum of 1 keeps the loop moving when a size of 0 is
  // set.
  const std::size_t pieceSize =
      response.dripInterval.count() > 0      ? std::max<std::size_t>(response.dripBytes, 1)
      : response.framing == Framing::chunked ? std::max<std::size_t>(response.chunkSize, 1)
                                             : body.size();
  bool held = false;
  while (sent < body.size()) {
    std::size_t take = std::min(pieceSize, body.size() - sent);
    // Shortens the piece before the hold so that exactly the wanted bytes are out. With 10 bytes,
    // pieces of 4 and a hold after 6, it sends 4 and 2, waits, then sends the last 4.
    if (response.holdAfterBodyBytes && !held) {
      if (sent >= *response.holdAfterBodyBytes) {
        held = true;
        if (!waitForRelease()) {
          cleanClose = false;
          return false;
        }
      } else {
        take = std::min(take, *response.holdAfterBodyBytes - sent);
      }
    }
    if (take == 0) continue;
    if (!sendPiece(body.substr(sent, take))) return false;
    sent += take;
    if (response.dripInterval.count() > 0 && sent < body.size()) {
      // Waits on the condition instead of sleeping, so the destructor can cut a slow response
      // short. There is no pause after the last piece.
      std::unique_lock lock(mutex_);
      if (changed_.wait_for(lock, response.dripInterval, [&] { return stopping_; })) {
        cleanClose = false;
        return false;
      }
    }
  }
  // A hold at or beyond the end of the body is not reached in the loop, so it waits here, before
  // the response is finished.
  if (response.holdAfterBodyBytes && !held && !waitForRelease()) {
    cleanClose = false;
    return false;
  }
  // Leaves out both the final chunk and the TLS close, so a chunked body stays visibly incomplete.
  if (response.abruptClose) {
    cleanClose = false;
    return true;
  }
  // A chunk of size zero marks the end of a chunked body.
  if (response.framing == Framing::chunked && !writeAll(ssl, "0\r\n\r\n")) return false;
  if (response.omitTlsClose) cleanClose = false;
  if (response.announcedLength && *response.announcedLength > static_cast<std::int64_t>(body.size())) {
    cleanClose = false;  // cut: no TLS close, so the client sees the body end early
  }
  return true;
}

}  // namespace pellowynd::testing
