#include "core/state/CharacterImportSerializer.h"

namespace pellowynd {

CharacterImportSerializer::CharacterImportSerializer(MainQueue& mainQueue, Importer importer)
    : importer_(std::move(importer)), executor_(&mainQueue) {}

void CharacterImportSerializer::importCharacter(const std::filesystem::path& file, const std::string& name,
                                                Completion completion) {
  // The job holds its own copy of the importer, so that it never reaches into a serializer that
  // is being destroyed.
  executor_.submit([importer = importer_, file, name,
                    completion = std::move(completion)](std::stop_token) mutable -> MainQueue::Job {
    auto result = importer(file, name);
    return [completion = std::move(completion), result = std::move(result)] { completion(result); };
  });
}

}  // namespace pellowynd
