/*
 * Maps a compatibility probe's outcome to a fixed sentence for display, either from a given status
 * or by running the probe first.
 */
#include "signals/CloudCompatibilitySummary.h"

namespace pellowynd {

std::string cloudCompatibilitySummary(const CodexCompatibilityStatus& status) {
  switch (status.kind) {
    case CodexCompatibilityStatus::Kind::compatible:
      return "Locally materialized Codex tasks are compatible, regardless of where they started.";
    case CodexCompatibilityStatus::Kind::noLocalSignal:
      return "No privacy-safe local task signal is available. Cloud-only tasks cannot be observed.";
    case CodexCompatibilityStatus::Kind::incompatibleSchema:
      return "The local Codex metadata schema is incompatible.";
    case CodexCompatibilityStatus::Kind::unsupportedClient:
      return "The frontmost desktop app is not a supported Codex client.";
  }
  // Reached only when kind holds none of the values above; it reads as an incompatible schema.
  return "The local Codex metadata schema is incompatible.";
}

std::string makeCloudCompatibilitySummary(const std::filesystem::path& databaseURL) {
  // The identifier is fixed, so the result does not depend on which app is frontmost.
  return cloudCompatibilitySummary(CodexCompatibilityProbe::evaluate(databaseURL, "com.openai.codex"));
}

}  // namespace pellowynd
