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

  // Where the entries go as they are read, so that a reader keeps them in a form of its own.
  // `clear` drops every entry received so far: a later "assets" member replaces an earlier one,
  // and an entry that breaks a rule refuses the whole catalog.
  class Sink {
   public:
    virtual ~Sink() = default;
    virtual void add(ZAVINormalizedAsset&& asset) = 0;
    virtual void clear() = 0;
  };
  static Status<std::string> decodeInto(std::string_view json, Sink& sink);
};

}  // namespace pellowynd
