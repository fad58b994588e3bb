#include "assets/DefaultZAVISync.h"

namespace pellowynd {
namespace {

ZAVISyncConfiguration applicationConfiguration(std::filesystem::path root,
                                               std::shared_ptr<HttpClient> session,
                                               std::shared_ptr<const ImageSourceFactory> images,
                                               std::shared_ptr<Logger> logger) {
  ZAVISyncConfiguration configuration;
  configuration.root = std::move(root);
  configuration.session = std::move(session);
  configuration.images = std::move(images);
  if (logger) configuration.logger = std::move(logger);
  return configuration;
}

}  // namespace

DefaultZAVISync::DefaultZAVISync(std::filesystem::path root, std::shared_ptr<HttpClient> session,
                                 std::shared_ptr<const ImageSourceFactory> images,
                                 std::shared_ptr<Logger> logger)
    : service_(applicationConfiguration(std::move(root), std::move(session), std::move(images),
                                        std::move(logger))) {}

}  // namespace pellowynd
