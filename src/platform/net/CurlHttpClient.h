#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "core/support/HttpClient.h"

namespace pellowynd {

// How the client reaches its peers. The application always uses the default (the system's
// trust store, names resolved as usual); tests add a test CA and send the service hosts to
// 127.0.0.1. Nothing here loosens verification.
struct HttpTransportConfiguration {
  // PEM certificates trusted in addition to the system's store.
  std::string extraTrustedCertificatesPem;

  // Connections for host:port go to address:addressPort instead; TLS still checks `host`.
  struct ConnectMapping {
    std::string host;
    std::uint16_t port = 443;
    std::string address;
    std::uint16_t addressPort = 443;
  };
  std::vector<ConnectMapping> connectTo;
};

// The HTTPS client of the asset services over libcurl, which is loaded at the first download:
// HTTPS and HTTP/1.1 only, certificate and host verification always on, redirects never
// followed, the body streamed into a new file. A body without a length or chunked coding is
// complete only when the server closed TLS properly. A libcurl that cannot be loaded makes
// each download fail with a transport error.
class CurlHttpClient final : public HttpClient {
 public:
  explicit CurlHttpClient(HttpTransportConfiguration configuration = {});
  ~CurlHttpClient() override;
  CurlHttpClient(const CurlHttpClient&) = delete;
  CurlHttpClient& operator=(const CurlHttpClient&) = delete;

  Result<HttpResponse, HttpError> download(const HttpRequest& request,
                                           const std::filesystem::path& destination,
                                           const HttpProgress& progress, std::stop_token stop) override;

 private:
  struct TrustedCertificates;
  std::unique_ptr<TrustedCertificates> extraTrust_;
  std::mutex handlesLock_;
  std::unique_ptr<struct CurlHandlePool> handles_;  // made at the first download, with libcurl
  std::vector<std::string> connectTo_;
};

}  // namespace pellowynd
