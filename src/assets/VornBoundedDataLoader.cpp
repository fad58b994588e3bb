#include "assets/VornBoundedDataLoader.h"

#include <cerrno>
#include <charconv>

#include "assets/BoundedFileRead.h"

namespace pellowynd {

std::optional<std::int64_t> parseDecimalContentLength(std::string_view text) {
  bool negative = false;
  if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
    negative = text.front() == '-';
    text.remove_prefix(1);
  }
  if (text.empty() || text.front() < '0' || text.front() > '9') return std::nullopt;
  std::uint64_t magnitude = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), magnitude);
  if (error != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  constexpr auto kMax = static_cast<std::uint64_t>(INT64_MAX);
  if (negative) {
    if (magnitude > kMax + 1) return std::nullopt;
    return magnitude == kMax + 1 ? INT64_MIN : -static_cast<std::int64_t>(magnitude);
  }
  if (magnitude > kMax) return std::nullopt;
  return static_cast<std::int64_t>(magnitude);
}

VornBoundedDataLoader::VornBoundedDataLoader(HttpClient& client, std::int64_t maximumResponseSize)
    : client_(client), maximumResponseSize_(maximumResponseSize) {}

Result<VornBoundedDataLoader::Loaded, VornCatalogFailure> VornBoundedDataLoader::load(
    const HttpRequest& request, const std::filesystem::path& stagingFile) {
  bool exceeded = false;
  HttpRequest bounded = request;
  bounded.acceptResponse = [&](const HttpResponse& head) {
    // An unannounced or unreadable length passes here; the body count still applies.
    const auto announced = parseDecimalContentLength(head.header("Content-Length").value_or(""));
    if (announced && *announced > maximumResponseSize_) {
      exceeded = true;
      return false;
    }
    return !request.acceptResponse || request.acceptResponse(head);
  };
  const auto progress = [&](std::int64_t totalBytesWritten) {
    if (totalBytesWritten > maximumResponseSize_) exceeded = true;
    return !exceeded;
  };
  auto response = client_.download(bounded, stagingFile, progress, {});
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
    const int code = body.error().kind == BoundedReadError::Kind::system ? body.error().code : EINVAL;
    return fail(VornCatalogFailure::file({code, std::generic_category()}, "staging file"));
  }
  return Loaded{std::move(response).value(), std::move(body).value()};
}

}  // namespace pellowynd
