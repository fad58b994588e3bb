#pragma once

#include <string>
#include <string_view>

#include "assets/ZAVIRecords.h"
#include "core/support/Result.h"

namespace pellowynd {

// Reads "catalog.json" straight into its entries while the text is scanned, without building a
// document first: at the catalog's bound a document takes several times the text, and the
// catalog is read again for each library version. Accepts and refuses exactly what a document
// read does: the last of repeated keys counts, a null member is a missing one, members it does
// not know are skipped, and the first entry that breaks a rule gives the message.
class ZAVINormalizedCatalogDecoder {
 public:
  static Result<ZAVINormalizedCatalog, std::string> decode(std::string_view json);
};

}  // namespace pellowynd
