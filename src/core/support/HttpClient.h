#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <stop_token>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/support/Result.h"

namespace pellowynd {

struct HttpResponse;

// Called once with the final response's status and headers, before any body byte is written;
// return false to abort (an announced length above a cap ends the transfer before its body).
using HttpResponseCheck = std::function<bool(const HttpResponse& head)>;

struct HttpRequest {
  std::string url;                       // fetched exactly as given; the caller has validated it
  std::chrono::seconds timeout{60};      // the whole transfer
  std::chrono::seconds idleTimeout{30};  // no byte received for this long ends the transfer
  HttpResponseCheck acceptResponse;      // optional
};

// The final response of a transfer. Redirects are never followed: a 3xx comes back as is.
struct HttpResponse {
  long status = 0;
  std::string url;                                           // the location this response answers
  std::vector<std::pair<std::string, std::string>> headers;  // final response only, in order

  // The first header of that name, compared without regard to case.
  std::optional<std::string> header(std::string_view name) const;
};

struct HttpError {
  enum class Kind {
    transport,  // connection, TLS, time-out, protocol (code: the transport's own code)
    cancelled,  // the stop token fired, or the progress or response check asked to stop
    file,       // the destination could not be written (code: errno)
  };
  Kind kind = Kind::transport;
  int code = 0;
  std::string message;
};

// "Content-Length" as a decimal integer with an optional sign within 64 bits; none for anything
// else, so that a caller can let an unreadable length pass on to the body count.
std::optional<std::int64_t> parseDecimalContentLength(std::string_view text);

// Called as body bytes arrive with the total written so far; return false to abort.
using HttpProgress = std::function<bool(std::int64_t totalBytesWritten)>;

// HTTPS transfers for the asset services. The real client (libcurl) lives in the platform
// layer; tests give it a trusted test CA and map the service hosts to 127.0.0.1.
class HttpClient {
 public:
  virtual ~HttpClient() = default;

  // GET `request.url`, streaming the body into `destination` (created; it must not exist).
  // Blocks the calling thread; never call it on the main thread.
  virtual Result<HttpResponse, HttpError> download(const HttpRequest& request,
                                                   const std::filesystem::path& destination,
                                                   const HttpProgress& progress, std::stop_token stop) = 0;
};

}  // namespace pellowynd
