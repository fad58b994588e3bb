#pragma once

#include <chrono>
#include <filesystem>
#include <memory>
#include <stop_token>

#include "assets/ZAVIDownloadDelegate.h"
#include "assets/ZAVIEndpoints.h"
#include "assets/ZAVISyncResult.h"
#include "core/images/ImageSource.h"
#include "core/support/HttpClient.h"
#include "core/support/Logger.h"
#include "core/support/Result.h"

namespace pellowynd {

// Everything one sync run works with, copied when it starts; it never sees the service.
struct ZAVIOperationInputs {
  std::filesystem::path root;
  std::shared_ptr<HttpClient> session;
  std::shared_ptr<ZAVIDownloadDelegate> limiter;
  ZAVIRemoteHosts hosts;
  std::shared_ptr<const ImageSourceFactory> images;
  std::shared_ptr<Logger> logger;
  std::chrono::system_clock::time_point startedAt;
  ZAVIPublishHook publishHook;
  ZAVIValidationHook validationHook;
  ZAVIPruneHook pruneHook;
};

// Builds one complete new library version in a staging folder, checks every image and sound,
// publishes it with one switch of "current" and retires older versions. A failed run leaves the
// published library as it was and removes its staging folder before it returns.
Result<ZAVISyncResult, ZAVISyncFailure> runOperation(const ZAVIOperationInputs& inputs, std::stop_token stop);

// The failure that the exception being handled stands for. Call it only inside a catch block.
ZAVISyncFailure failureOfCurrentException();

}  // namespace pellowynd
