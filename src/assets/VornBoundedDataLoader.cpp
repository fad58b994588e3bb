/*
 * Downloads a response into a staging file under a byte limit and reads it back into memory. The
 * limit is applied three times: to the announced length, to the running byte count and to the
 * finished file.
 */
#include "assets/VornBoundedDataLoader.h"

#include <cerrno>

#include "core/support/RegularFile.h"

namespace pellowynd {

VornBoundedDataLoader::VornBoundedDataLoader(HttpClient& client, std::int64_t maximumResponseSize)
    : client_(client), maximumResponseSize_(maximumResponseSize) {}

Result<VornBoundedDataLoader::Loaded, VornCatalogFailure> VornBoundedDataLoader::load(
    const HttpRequest& request, const std::filesystem::path& stagingFile, std::stop_token stop) {
  // Both callbacks set this flag by reference; afterwards it tells a size refusal from any other
  // failed transfer.
  bool exceeded = false;
  HttpRequest bounded = request;
  bounded.acceptResponse = [&](const HttpResponse& head) {
    // An unannounced or unreadable length passes here; the body count still applies.
    const auto announced = parseDecimalContentLength(head.header("Content-Length").value_or(""));
    if (announced && *announced > maximumResponseSize_) {
      exceeded = true;
      return false;
    }
    // The caller's own test runs after the length test, and a request without one accepts the
    // response.
    return !request.acceptResponse || request.acceptResponse(head);
  };
  const auto progress = [&](std::int64_t totalBytesWritten) {
    // A body of exactly the maximum passes; one byte more ends the transfer.
    if (totalBytesWritten > maximumResponseSize_) exceeded = true;
    return !exceeded;
  };
  auto response = client_.download(bounded, stagingFile, progress, std::move(stop));
  // Checked before the response, so that a transfer ended by a callback is reported as too large
  // and not as a network error.
  if (exceeded) {
    std::error_code ignored;
    std::filesystem::remove(stagingFile, ignored);
    return fail(VornCatalogFailure::of(VornCatalogError::responseTooLarge));
  }
  if (!response.ok()) {
    const HttpError& error = response.error();
    if (error.kind == HttpError::Kind::file) {
      return fail(VornCatalogFailure::file({error.code, std::generic_category()}, error.message));
    }
    return fail(VornCatalogFailure::network(error));
  }
  auto body = readRegularFileUpTo(stagingFile, maximumResponseSize_);
  if (!body.ok()) {
    std::error_code ignored;
    std::filesystem::remove(stagingFile, ignored);
    if (body.error().kind == BoundedReadError::Kind::tooLarge) {
      return fail(VornCatalogFailure::of(VornCatalogError::responseTooLarge));
    }
    // Only the system kind supplies its own error code here; the remaining kinds are reported as
    // EINVAL.
    const int code = body.error().kind == BoundedReadError::Kind::system ? body.error().code : EINVAL;
    return fail(VornCatalogFailure::file({code, std::generic_category()}, "staging file"));
  }
  return Loaded{std::move(response).value(), std::move(body).value()};
}

}  // namespace pellowynd
