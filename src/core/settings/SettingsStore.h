#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

#include "core/support/Logger.h"
#include "core/support/Result.h"
#include "core/settings/TovrelSettings.h"

namespace pellowynd {

// Why a save failed: the step and the file system's or the encoder's reason.
struct SettingsSaveError {
  enum class Step { createFolder, encode, write };
  Step step;
  std::error_code code;  // createFolder and write
  std::string reason;    // encode
  std::filesystem::path path;

  // Shown after a caller's fixed prefix ("Unable to save settings: ").
  std::string description() const;
};

// The settings file. Holds no copy of the settings: load reads the file, save writes it whole.
class SettingsStore {
 public:
  explicit SettingsStore(std::filesystem::path url, Logger& logger);

  const std::filesystem::path& url() const { return url_; }

  // The file's settings, or the defaults when it is missing, unreadable or rejected. Never
  // writes. A rejected or unreadable document is remembered, so that the next save keeps it.
  TovrelSettings load();

  // Normalises, creates the folder, encodes and replaces the file atomically; a failure leaves
  // the old document. Before the first save replaces a document that load rejected, that
  // document is kept as "<name>.rejected" beside it, with a warning in the log.
  Status<SettingsSaveError> save(const TovrelSettings& settings);

  // Where a rejected document is kept.
  std::filesystem::path rejectedURL() const;

 private:
  TovrelSettings useDefaultsInsteadOfDocument(std::string reason);
  void keepRejectedDocument();

  std::filesystem::path url_;
  Logger& logger_;
  std::optional<std::string> rejectionReason_;
};

}  // namespace pellowynd
