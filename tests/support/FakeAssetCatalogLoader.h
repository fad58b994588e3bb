/*
 * Answers load() with the assets the test has set, whatever directory is asked for, and keeps that
 * directory for the test to check.
 */
#pragma once

#include <optional>
#include <vector>

#include "core/catalog/AssetCatalogLoading.h"
#include "support/CallLog.h"

namespace pellowynd::testing {

class FakeAssetCatalogLoader final : public AssetCatalogLoading, public RecordingFake {
 public:
  explicit FakeAssetCatalogLoader(std::shared_ptr<CallLog> log = nullptr)
      : RecordingFake("loader", std::move(log)) {}

  std::vector<TovrelAsset> assets;
  std::optional<std::filesystem::path> lastLocalDirectory;

  std::vector<TovrelAsset> load(const std::optional<std::filesystem::path>& localDirectory) override {
    record("load");
    // Empty before the first load and also after a load without a directory; the logged "load"
    // tells the two apart.
    lastLocalDirectory = localDirectory;
    return assets;
  }
};

}  // namespace pellowynd::testing
