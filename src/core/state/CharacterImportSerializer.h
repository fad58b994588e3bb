#pragma once

#include <filesystem>
#include <functional>
#include <string>

#include "core/characters/CharacterRecord.h"
#include "core/services/VornCatalogError.h"
#include "core/support/MainQueue.h"
#include "core/support/Result.h"
#include "core/support/SerialExecutor.h"

namespace pellowynd {

using CharacterImportResult = Result<CharacterRecord, VornCatalogFailure>;

// Runs custom-character imports one at a time, in the order they were asked for, off the main
// thread.
class CharacterImportSerializer {
 public:
  // Copies the picked image into the library and records it; runs on the serializer's thread.
  using Importer =
      std::function<CharacterImportResult(const std::filesystem::path& file, const std::string& name)>;
  using Completion = std::function<void(const CharacterImportResult&)>;

  CharacterImportSerializer(MainQueue& mainQueue, Importer importer);

  // Returns at once; the completion runs on the main thread after the importer returned. A
  // serializer destroyed before then drops the completion.
  void importCharacter(const std::filesystem::path& file, const std::string& name, Completion completion);

 private:
  Importer importer_;
  SerialExecutor executor_;
};

}  // namespace pellowynd
