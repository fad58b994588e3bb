#pragma once

#include <filesystem>
#include <memory>

#include "assets/ZAVINormalizedCatalogDecoder.h"
#include "core/catalog/CompactAssetList.h"

namespace pellowynd {

// Collects the entries of one "catalog.json" as they are decoded into a compact list of the
// library version in `folder`, which the app then shares instead of copying.
class ZAVICompactCatalog final : public ZAVINormalizedCatalogDecoder::Sink {
 public:
  explicit ZAVICompactCatalog(std::filesystem::path folder)
      : list_(std::make_shared<CompactAssetList>(std::move(folder))) {}

  void add(ZAVINormalizedAsset&& asset) override;
  void clear() override { list_->clear(); }

  // Once every entry has come: the list, finished.
  std::shared_ptr<const CompactAssetList> finish();

 private:
  std::shared_ptr<CompactAssetList> list_;
};

}  // namespace pellowynd
