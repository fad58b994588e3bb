#include "core/settings/SettingsStore.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "core/support/AtomicFile.h"
#include "core/support/RegularFile.h"

namespace pellowynd {
namespace {

constexpr std::string_view logCategory = "SettingsStore";

// A settings document is a few KiB. Anything near this is not one of ours, and reading it whole
// would hold up the start and could exhaust memory.
constexpr std::int64_t kMaximumDocumentSize = 1 << 20;

// The settings file is read whole; a FIFO or device in its place is refused instead of blocking.
Result<std::string, BoundedReadError> readSettingsFile(const std::filesystem::path& path) {
  auto bytes = readRegularFileUpTo(path, kMaximumDocumentSize);
  if (!bytes) return fail(bytes.error());
  return std::string(bytes.value().begin(), bytes.value().end());
}

}  // namespace

std::string SettingsSaveError::description() const {
  switch (step) {
    case Step::createFolder:
      return "The folder \u201c" + path.string() + "\u201d couldn\u2019t be created: " + code.message() + ".";
    case Step::encode:
      return "The settings couldn\u2019t be encoded: " + reason;
    case Step::write:
      break;
  }
  return "The file \u201c" + path.filename().string() + "\u201d couldn\u2019t be saved in the folder \u201c" +
         path.parent_path().string() + "\u201d: " + code.message() + ".";
}

SettingsStore::SettingsStore(std::filesystem::path url, Logger& logger)
    : url_(std::move(url)), logger_(logger) {}

std::filesystem::path SettingsStore::rejectedURL() const {
  std::filesystem::path kept = url_;
  kept += ".rejected";
  return kept;
}

TovrelSettings SettingsStore::load() {
  rejectionReason_.reset();
  auto contents = readSettingsFile(url_);
  if (!contents) {
    const BoundedReadError& error = contents.error();
    if (error.kind == BoundedReadError::Kind::tooLarge)
      return useDefaultsInsteadOfDocument("was rejected (larger than " + std::to_string(kMaximumDocumentSize) +
                                          " bytes)");
    // A missing file is the normal first start; anything else is a document we could not read.
    if (error.errorCode() != std::errc::no_such_file_or_directory)
      return useDefaultsInsteadOfDocument("could not be read (" + error.errorCode().message() + ")");
    return TovrelSettings::defaultValue();
  }
  auto settings = TovrelSettings::decode(contents.value());
  if (!settings) return useDefaultsInsteadOfDocument("was rejected (" + settings.error().description + ")");
  return std::move(settings).value();
}

TovrelSettings SettingsStore::useDefaultsInsteadOfDocument(std::string reason) {
  rejectionReason_ = std::move(reason);
  logger_.log(LogLevel::warning, logCategory,
              "Using the default settings: the settings document " + *rejectionReason_ +
                  "; it will be kept as " + rejectedURL().filename().string() + " at the next save");
  return TovrelSettings::defaultValue();
}

void SettingsStore::keepRejectedDocument() {
  const std::string reason = *rejectionReason_;
  rejectionReason_.reset();
  struct stat status {};
  if (::lstat(url_.c_str(), &status) != 0 || S_ISDIR(status.st_mode)) return;
  // A second name keeps even a document we cannot read, and leaves it in place until the new
  // one replaces it, so a save that fails after this point still leaves the old document where
  // it was. Where the file system has no hard links, it is moved aside instead.
  const std::filesystem::path kept = rejectedURL();
  const bool linked =
      (::unlink(kept.c_str()) == 0 || errno == ENOENT) && ::link(url_.c_str(), kept.c_str()) == 0;
  if (!linked && ::rename(url_.c_str(), kept.c_str()) != 0) {
    logger_.log(LogLevel::warning, logCategory,
                "The settings document that " + reason +
                    " could not be kept aside: " + std::error_code(errno, std::generic_category()).message());
    return;
  }
  (void)syncDirectory(url_.parent_path());
  logger_.log(LogLevel::warning, logCategory,
              "The settings document that " + reason + " is kept as " + rejectedURL().string());
}

Status<SettingsSaveError> SettingsStore::save(const TovrelSettings& settings) {
  const TovrelSettings normalized = settings.normalized();
  const std::filesystem::path folder = url_.has_parent_path() ? url_.parent_path() : ".";
  std::error_code error;
  std::filesystem::create_directories(folder, error);
  if (error) return fail(SettingsSaveError{SettingsSaveError::Step::createFolder, error, {}, folder});

  auto encoded = normalized.encode();
  if (!encoded) {
    return fail(SettingsSaveError{SettingsSaveError::Step::encode, {}, encoded.error().description, url_});
  }
  if (rejectionReason_) keepRejectedDocument();
  // A save cut short by a crash leaves its temporary file behind; do not let them pile up.
  removeStaleTemporaryFiles(url_);
  if (const std::error_code written = writeFileAtomically(url_, encoded.value())) {
    return fail(SettingsSaveError{SettingsSaveError::Step::write, written, {}, url_});
  }
  return Unit{};
}

}  // namespace pellowynd
