#include "platform/net/CurlHttpClient.h"

#include "platform/net/CurlLibrary.h"

#include <curl/curl.h>
#include <fcntl.h>
#include <openssl/pem.h>
#include <openssl/ssl.h>
#include <openssl/x509.h>
#include <strings.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cstring>
#include <memory>
#include <mutex>
#include <stdexcept>
#include <system_error>
#include <vector>

namespace pellowynd {

struct CurlHttpClient::TrustedCertificates {
  std::vector<X509*> certificates;
  // The system's store plus `certificates`, built once and shared by every connection, so that
  // a connection does not parse the whole system bundle again.
  X509_STORE* store = nullptr;
  ~TrustedCertificates() {
    for (X509* certificate : certificates) X509_free(certificate);
    if (store != nullptr) X509_STORE_free(store);
  }
};

namespace {

std::once_flag tlsSlotMade;
int transferIndex = -1;  // where a TLS context keeps its transfer

struct Transfer {
  const HttpRequest& request;
  const HttpProgress& progress;
  std::stop_token stop;
  int fd = -1;
  std::int64_t written = 0;
  HttpResponse head;
  bool headComplete = false;
  bool cancelled = false;
  int fileError = 0;
  bool peerClosedTls = false;
};

// What a pooled handle's TLS connections report to. A connection outlives one transfer when the
// handle is reused, so it points at the handle's state, never at a transfer directly.
struct HandleState {
  Transfer* current = nullptr;  // the transfer in progress, if any
  X509_STORE* store = nullptr;  // the client's shared trust store, if it has extra CAs
};

std::string_view trimmed(std::string_view text) {
  const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
  while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
  return text;
}

// Keeps the head of the last response only: an interim 1xx answer is dropped when the next
// status line starts, and trailers after the body are ignored.
std::size_t onHeader(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.stop.stop_requested()) {
    transfer.cancelled = true;
    return 0;
  }
  std::string_view line(data, length);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.remove_suffix(1);

  if (line.starts_with("HTTP/")) {
    transfer.head.headers.clear();
    transfer.head.status = 0;
    transfer.headComplete = false;
    const auto space = line.find(' ');
    if (space != std::string_view::npos) {
      const std::string_view code = line.substr(space + 1, 3);
      long status = 0;
      if (std::from_chars(code.data(), code.data() + code.size(), status).ec == std::errc{}) {
        transfer.head.status = status;
      }
    }
    return length;
  }
  if (transfer.headComplete) return length;
  if (line.empty()) {
    if (transfer.head.status >= 100 && transfer.head.status < 200) return length;
    transfer.headComplete = true;
    if (transfer.request.acceptResponse && !transfer.request.acceptResponse(transfer.head)) {
      transfer.cancelled = true;
      return 0;
    }
    return length;
  }
  auto& headers = transfer.head.headers;
  if ((line.front() == ' ' || line.front() == '\t')) {
    if (!headers.empty()) {
      headers.back().second += ' ';
      headers.back().second += trimmed(line);
    }
    return length;
  }
  const auto colon = line.find(':');
  if (colon != std::string_view::npos) {
    headers.emplace_back(std::string(trimmed(line.substr(0, colon))),
                         std::string(trimmed(line.substr(colon + 1))));
  }
  return length;
}

std::size_t onBody(char* data, std::size_t size, std::size_t count, void* user) {
  auto& transfer = *static_cast<Transfer*>(user);
  const std::size_t length = size * count;
  if (transfer.stop.stop_requested()) {
    transfer.cancelled = true;
    return 0;
  }
  for (std::size_t done = 0; done < length;) {
    const ssize_t wrote = ::write(transfer.fd, data + done, length - done);
    if (wrote < 0) {
      if (errno == EINTR) continue;
      transfer.fileError = errno;
      return 0;
    }
    done += static_cast<std::size_t>(wrote);
  }
  transfer.written += static_cast<std::int64_t>(length);
  if (transfer.progress && !transfer.progress(transfer.written)) {
    transfer.cancelled = true;
    return 0;
  }
  return length;
}

// Called regularly while the transfer waits, so a stop ends even a stalled transfer.
int onTick(void* user, curl_off_t, curl_off_t, curl_off_t, curl_off_t) {
  auto& transfer = *static_cast<Transfer*>(user);
  if (transfer.stop.stop_requested()) {
    transfer.cancelled = true;
    return 1;
  }
  return 0;
}

// Notes the peer's close_notify alert: only that tells a body that ends with the connection
// from one cut off on the way.
void onTlsInfo(const SSL* ssl, int where, int value) {
  if ((where & SSL_CB_READ_ALERT) != SSL_CB_READ_ALERT || (value & 0xff) != SSL_AD_CLOSE_NOTIFY) return;
  auto* handle = static_cast<HandleState*>(SSL_CTX_get_ex_data(SSL_get_SSL_CTX(ssl), transferIndex));
  if (handle != nullptr && handle->current != nullptr) handle->current->peerClosedTls = true;
}

CURLcode onTlsContext(CURL*, void* context, void* user) {
  auto& handle = *static_cast<HandleState*>(user);
  auto* tls = static_cast<SSL_CTX*>(context);
  if (SSL_CTX_set_ex_data(tls, transferIndex, &handle) != 1) return CURLE_SSL_CONNECT_ERROR;
  SSL_CTX_set_info_callback(tls, onTlsInfo);
  // The shared store replaces the one libcurl would load from the bundle for each connection.
  if (handle.store != nullptr) SSL_CTX_set1_cert_store(tls, handle.store);
  return CURLE_OK;
}

// Whether the body of this final response runs until the connection closes: no length
// and no chunked coding (a body-less status has nothing to run).
bool bodyEndsWithConnection(const HttpResponse& head) {
  if ((head.status >= 100 && head.status < 200) || head.status == 204 || head.status == 304) return false;
  // The codings may come in several header lines; the last one names the final coding.
  const std::string* codings = nullptr;
  for (const auto& [name, value] : head.headers) {
    if (::strcasecmp(name.c_str(), "Transfer-Encoding") == 0) codings = &value;
  }
  if (codings != nullptr) {
    const auto comma = codings->rfind(',');
    const std::string_view last =
        trimmed(std::string_view(*codings).substr(comma == std::string::npos ? 0 : comma + 1));
    return last.size() != 7 || ::strncasecmp(last.data(), "chunked", 7) != 0;
  }
  return !head.header("Content-Length").has_value();
}

}  // namespace

// Finished handles wait here for the next transfer: a handle keeps its loaded trust store and
// TLS session cache, which would otherwise be built again for every file.
struct CurlHandlePool {
  struct Pooled {
    CURL* curl = nullptr;
    std::unique_ptr<HandleState> state;
  };
  const CurlLibrary& curl;
  std::mutex lock;
  std::vector<Pooled> idle;

  explicit CurlHandlePool(const CurlLibrary& library) : curl(library) {}
  Pooled take() {
    {
      std::lock_guard guard(lock);
      if (!idle.empty()) {
        Pooled pooled = std::move(idle.back());
        idle.pop_back();
        return pooled;
      }
    }
    return {curl.easyInit(), std::make_unique<HandleState>()};
  }
  void give(Pooled pooled) {
    curl.easyReset(pooled.curl);
    pooled.state->current = nullptr;
    std::lock_guard guard(lock);
    idle.push_back(std::move(pooled));
  }
  ~CurlHandlePool() {
    // Closing a connection may still read the peer's TLS close, so the states outlive the handles.
    for (Pooled& pooled : idle) curl.easyCleanup(pooled.curl);
  }
};

namespace {

struct CurlHandle {
  explicit CurlHandle(CurlHandlePool& pool) : pool(pool), pooled(pool.take()), handle(pooled.curl) {}
  ~CurlHandle() {
    if (handle != nullptr) pool.give(std::move(pooled));
    pool.curl.slistFreeAll(connectTo);
  }
  CurlHandle(const CurlHandle&) = delete;
  CurlHandle& operator=(const CurlHandle&) = delete;

  CurlHandlePool& pool;
  CurlHandlePool::Pooled pooled;
  CURL* handle;
  curl_slist* connectTo = nullptr;
};

HttpError fileError(int code) {
  return HttpError{HttpError::Kind::file, code, std::generic_category().message(code)};
}

}  // namespace

CurlHttpClient::CurlHttpClient(HttpTransportConfiguration configuration)
    : extraTrust_(std::make_unique<TrustedCertificates>()) {
  const std::string& pem = configuration.extraTrustedCertificatesPem;
  if (!pem.empty()) {
    BIO* bio = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
    while (X509* certificate = PEM_read_bio_X509(bio, nullptr, nullptr, nullptr)) {
      extraTrust_->certificates.push_back(certificate);
    }
    BIO_free(bio);
    if (extraTrust_->certificates.empty())
      throw std::invalid_argument("no certificate in the trusted PEM text");
    X509_STORE* store = X509_STORE_new();
    if (store == nullptr || X509_STORE_set_default_paths(store) != 1) {
      if (store != nullptr) X509_STORE_free(store);
      throw std::runtime_error("the system's trust store could not be read");
    }
    extraTrust_->store = store;
    for (X509* certificate : extraTrust_->certificates) {
      if (X509_STORE_add_cert(store, certificate) != 1)
        throw std::invalid_argument("a trusted certificate was refused");
    }
  }
  for (const auto& mapping : configuration.connectTo) {
    connectTo_.push_back(mapping.host + ":" + std::to_string(mapping.port) + ":" + mapping.address + ":" +
                         std::to_string(mapping.addressPort));
  }
}

CurlHttpClient::~CurlHttpClient() = default;

Result<HttpResponse, HttpError> CurlHttpClient::download(const HttpRequest& request,
                                                         const std::filesystem::path& destination,
                                                         const HttpProgress& progress, std::stop_token stop) {
  if (stop.stop_requested()) return fail(HttpError{HttpError::Kind::cancelled, 0, "cancelled"});
  {
    std::lock_guard guard(handlesLock_);
    if (!handles_) {
      std::string error;
      const CurlLibrary* library = CurlLibrary::system(error);
      if (library == nullptr) return fail(HttpError{HttpError::Kind::transport, CURLE_FAILED_INIT, std::move(error)});
      // Also OpenSSL's start waits for the first download.
      std::call_once(tlsSlotMade,
                     [] { transferIndex = SSL_CTX_get_ex_new_index(0, nullptr, nullptr, nullptr, nullptr); });
      if (transferIndex < 0)
        return fail(HttpError{HttpError::Kind::transport, CURLE_FAILED_INIT, "no TLS context slot for transfers"});
      handles_ = std::make_unique<CurlHandlePool>(*library);
    }
  }
  const CurlLibrary& lib = handles_->curl;

  // Outlives the handle's use: the handle's TLS connections report to it while it runs.
  Transfer transfer{request, progress, stop};
  CurlHandle curl(*handles_);
  curl.pooled.state->current = &transfer;
  curl.pooled.state->store = extraTrust_->store;
  if (curl.handle == nullptr)
    return fail(HttpError{HttpError::Kind::transport, CURLE_FAILED_INIT, "no transfer handle"});

  transfer.fd = ::open(destination.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (transfer.fd < 0) return fail(fileError(errno));

  char errorText[CURL_ERROR_SIZE] = {};
  CURL* h = curl.handle;
  lib.easySetopt(h, CURLOPT_URL, request.url.c_str());
  lib.easySetopt(h, CURLOPT_PROTOCOLS_STR, "https");
  lib.easySetopt(h, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  lib.easySetopt(h, CURLOPT_FOLLOWLOCATION, 0L);
  // The path goes out exactly as the caller validated it, dot segments and all.
  lib.easySetopt(h, CURLOPT_PATH_AS_IS, 1L);
  lib.easySetopt(h, CURLOPT_SSL_VERIFYPEER, 1L);
  lib.easySetopt(h, CURLOPT_SSL_VERIFYHOST, 2L);
  lib.easySetopt(h, CURLOPT_SSLVERSION, static_cast<long>(CURL_SSLVERSION_TLSv1_2));
  // HTTP/1.1 only: ALPN offers nothing else. Over HTTP/2 a body without a length ends with its
  // stream, and libcurl takes a stream reset marked "no error" half-way through as that end, so a
  // cut file would pass for a whole one. HTTP/1.1 ends every body by its length, its last chunk
  // or the server's TLS close, and the checks below see all three.
  lib.easySetopt(h, CURLOPT_HTTP_VERSION, static_cast<long>(CURL_HTTP_VERSION_1_1));
  lib.easySetopt(h, CURLOPT_NOSIGNAL, 1L);
  lib.easySetopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L);
  lib.easySetopt(h, CURLOPT_TIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(request.timeout).count()));
  // The low-speed check only watches an established connection; connecting and the TLS
  // handshake get the same idle bound.
  lib.easySetopt(h, CURLOPT_CONNECTTIMEOUT_MS,
                   static_cast<long>(std::chrono::milliseconds(request.idleTimeout).count()));
  lib.easySetopt(h, CURLOPT_LOW_SPEED_LIMIT, 1L);
  lib.easySetopt(h, CURLOPT_LOW_SPEED_TIME, static_cast<long>(request.idleTimeout.count()));
  lib.easySetopt(h, CURLOPT_ERRORBUFFER, errorText);
  lib.easySetopt(h, CURLOPT_HEADERFUNCTION, onHeader);
  lib.easySetopt(h, CURLOPT_HEADERDATA, &transfer);
  lib.easySetopt(h, CURLOPT_WRITEFUNCTION, onBody);
  lib.easySetopt(h, CURLOPT_WRITEDATA, &transfer);
  lib.easySetopt(h, CURLOPT_XFERINFOFUNCTION, onTick);
  lib.easySetopt(h, CURLOPT_XFERINFODATA, &transfer);
  lib.easySetopt(h, CURLOPT_NOPROGRESS, 0L);
  for (const auto& mapping : connectTo_) curl.connectTo = lib.slistAppend(curl.connectTo, mapping.c_str());
  if (curl.connectTo != nullptr) lib.easySetopt(h, CURLOPT_CONNECT_TO, curl.connectTo);
  if (extraTrust_->store != nullptr) {
    lib.easySetopt(h, CURLOPT_CAINFO, nullptr);
    lib.easySetopt(h, CURLOPT_CAPATH, nullptr);
  }
  lib.easySetopt(h, CURLOPT_SSL_CTX_FUNCTION, onTlsContext);
  lib.easySetopt(h, CURLOPT_SSL_CTX_DATA, curl.pooled.state.get());

  const CURLcode code = lib.easyPerform(h);
  long status = 0;
  lib.easyGetinfo(h, CURLINFO_RESPONSE_CODE, &status);
  long version = 0;
  lib.easyGetinfo(h, CURLINFO_HTTP_VERSION, &version);
  const int closeError = ::close(transfer.fd) == 0 ? 0 : errno;

  const auto failed = [&](HttpError error) -> Result<HttpResponse, HttpError> {
    std::error_code ignored;
    std::filesystem::remove(destination, ignored);
    return fail(std::move(error));
  };
  if (transfer.fileError != 0) return failed(fileError(transfer.fileError));
  if (transfer.cancelled || code == CURLE_ABORTED_BY_CALLBACK) {
    return failed(HttpError{HttpError::Kind::cancelled, static_cast<int>(code), "cancelled"});
  }
  if (code != CURLE_OK) {
    std::string message =
        errorText[0] != '\0' ? std::string(errorText) : std::string(lib.easyStrerror(code));
    return failed(HttpError{HttpError::Kind::transport, static_cast<int>(code), std::move(message)});
  }
  if (closeError != 0) return failed(fileError(closeError));

  HttpResponse response = std::move(transfer.head);
  response.status = status;
  // libcurl takes a bare end of the connection as the end of such a body; without the peer's
  // TLS close it may as well have been cut off (RFC 9112, section 9.8).
  const bool http1 = version == CURL_HTTP_VERSION_1_0 || version == CURL_HTTP_VERSION_1_1;
  if (!http1) {
    return failed(HttpError{HttpError::Kind::transport, CURLE_UNSUPPORTED_PROTOCOL,
                            "the answer came in another protocol than HTTP/1"});
  }
  if (bodyEndsWithConnection(response) && !transfer.peerClosedTls) {
    return failed(HttpError{HttpError::Kind::transport, CURLE_PARTIAL_FILE,
                            "the connection ended without a TLS close before the end of the body was known"});
  }
  // Redirects are never followed, so the response answers the location that was asked for.
  response.url = request.url;
  return response;
}

}  // namespace pellowynd
