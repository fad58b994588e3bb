#pragma once

#include <cstdint>
#include <filesystem>
#include <stop_token>
#include <vector>

#include "core/services/VornCatalogError.h"
#include "core/support/HttpClient.h"
#include "core/support/Result.h"

namespace pellowynd {

// One bounded artwork transfer: refuses an announced length above the limit before the body
// comes, stops as soon as the body passes the limit, and hands back the whole body (at most
// `maximumResponseSize` bytes) with the final response. Redirects come back unfollowed.
class VornBoundedDataLoader {
 public:
  struct Loaded {
    HttpResponse response;
    std::vector<std::uint8_t> body;
  };

  VornBoundedDataLoader(HttpClient& client, std::int64_t maximumResponseSize);

  // Streams the body into `stagingFile` (a new file) and reads it back. On failure the staging
  // file is gone; on success it holds exactly the returned body. A stop ends the transfer.
  Result<Loaded, VornCatalogFailure> load(const HttpRequest& request,
                                          const std::filesystem::path& stagingFile,
                                          std::stop_token stop = {});

 private:
  HttpClient& client_;
  std::int64_t maximumResponseSize_;
};

}  // namespace pellowynd
