/*
 * Loads the built-in and custom character catalogs, resolves artwork to local paths, downloads
 * remote artwork and imports pictures as custom characters. A record's source and location choose
 * the route: the custom folder, the program's resources, or a cache file named from id and layout.
 * Downloads and imports first write under a temporary random name and rename the file once its
 * content has been tested. The asynchronous download runs the blocking one on a serial executor,
 * using a separate copy of the service.
 */
#include "assets/VornCatalogService.h"

#include <fcntl.h>
#include <sys/random.h>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <iterator>

#include <nlohmann/json.hpp>

#include "assets/Digest.h"
#include "assets/VornArtworkLocations.h"
#include "assets/VornBoundedDataLoader.h"
#include "core/support/AtomicFile.h"
#include "core/support/FileUrl.h"
#include "core/support/RegularFile.h"
#include "core/support/ServiceHost.h"

#ifndef PELLOWYND_VORN_ARTWORK_HOST
#error "PELLOWYND_VORN_ARTWORK_HOST must come from the build"
#endif

namespace pellowynd {
namespace fs = std::filesystem;

namespace {

constexpr const char* kCatalogResource = "vorn-character-catalog.json";
constexpr const char* kCustomCatalog = "custom-catalog.json";

VornCatalogFailure catalogFailure(VornCatalogError error) {
  return VornCatalogFailure::of(error);
}

VornCatalogFailure errnoFailure(int code, std::string detail) {
  return VornCatalogFailure::file({code, std::generic_category()}, std::move(detail));
}

// The most a character catalog may take, the built-in one or the user's: thousands of records.
constexpr std::int64_t kMaximumCatalogSize = 8 << 20;

// The custom catalog lives in the user's folder, where a FIFO would block the start and a link to
// a device would fill the memory: only a regular file under the cap is read.
std::optional<std::string> readWholeFile(const fs::path& file) {
  auto bytes = readRegularFileUpTo(file, kMaximumCatalogSize);
  // A missing, oversized or irregular file all look the same to the caller, which is why
  // customRecords tests for absence before calling this.
  if (!bytes) return std::nullopt;
  return std::string(bytes.value().begin(), bytes.value().end());
}

// Unicode white space and line breaks removed from both ends; bytes that are not UTF-8 stay.
std::string trimmedWhiteSpaceAndNewlines(std::string_view text) {
  const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
  const auto length = static_cast<std::int32_t>(text.size());
  std::int32_t start = 0;
  while (start < length) {
    std::int32_t next = start;
    UChar32 c = 0;
    // U8_NEXT moves `next` past one code point and sets c negative on ill-formed bytes. `start`
    // follows only once the code point is known to be white space, so a rejected one stays in the
    // result.
    U8_NEXT(bytes, next, length, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    start = next;
  }
  std::int32_t end = length;
  // Works backwards but never past `start`, so text made only of white space gives an empty
  // string. For " Ann " start is 1 and end is 4, which leaves the three bytes of "Ann".
  while (end > start) {
    std::int32_t previous = end;
    UChar32 c = 0;
    U8_PREV(bytes, start, previous, c);
    if (c < 0 || !u_hasBinaryProperty(c, UCHAR_WHITE_SPACE)) break;
    end = previous;
  }
  return std::string(text.substr(static_cast<std::size_t>(start), static_cast<std::size_t>(end - start)));
}

// A random (version 4) UUID in its printed, upper-case form.
std::string newUuidText() {
  std::uint8_t bytes[16];
  std::size_t filled = 0;
  // getrandom may be interrupted or deliver fewer bytes than asked, so the loop continues from
  // what is already filled. Any other error leaves as an exception, not as a Result.
  while (filled < sizeof bytes) {
    const ssize_t got = ::getrandom(bytes + filled, sizeof bytes - filled, 0);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) throw std::system_error(errno, std::generic_category(), "getrandom");
    filled += static_cast<std::size_t>(got);
  }
  // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, leaving the other
  // bits random. For instance 0xAB in byte 6 becomes 0x4B, and 0xFF in byte 8 becomes 0xBF.
  bytes[6] = static_cast<std::uint8_t>((bytes[6] & 0x0f) | 0x40);
  bytes[8] = static_cast<std::uint8_t>((bytes[8] & 0x3f) | 0x80);
  // Holds 32 hex digits, 4 hyphens and the terminating NUL.
  char text[37];
  std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                bytes[0], bytes[1], bytes[2], bytes[3], bytes[4], bytes[5], bytes[6], bytes[7], bytes[8],
                bytes[9], bytes[10], bytes[11], bytes[12], bytes[13], bytes[14], bytes[15]);
  return text;
}

std::string lowered(std::string text) {
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// lexically_normal keeps a trailing slash, so "/data/custom/" would differ from the parent_path of
// a file inside it. Taking the parent gives "/data/custom"; a root path is left as it is.
fs::path withoutTrailingSeparator(fs::path path) {
  path = path.lexically_normal();
  if (!path.has_filename() && path.has_parent_path() && path != path.root_path()) path = path.parent_path();
  return path;
}

// Matches the form importCustomCharacter gives its ids: lower-case hex digits and hyphens. An
// upper-case UUID is refused.
bool isCustomId(std::string_view id) {
  return !id.empty() && std::all_of(id.begin(), id.end(), [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || c == '-';
  });
}

// Returns a reference into `record`, so the record must outlive its use. The optional is empty
// when the record has no artwork for that layout.
const std::optional<std::string>& pathFor(const CharacterRecord& record, CharacterLayout layout) {
  return layout == CharacterLayout::sticker ? record.stickerPath : record.wallpaperPath;
}

// Reads the picked file: only a regular file, its size tested before a byte is read.
Result<std::vector<std::uint8_t>, VornCatalogFailure> readPickedImage(const fs::path& source,
                                                                      std::int64_t cap) {
  auto bytes = readRegularFileUpTo(source, cap);
  if (bytes.ok()) return std::move(bytes).value();
  // Irregular and oversized files become catalog errors; a system error leaves the switch and
  // keeps its errno value for the caller.
  switch (bytes.error().kind) {
    case BoundedReadError::Kind::notRegular:
      return fail(catalogFailure(VornCatalogError::invalidImage));
    case BoundedReadError::Kind::tooLarge:
      return fail(catalogFailure(VornCatalogError::responseTooLarge));
    case BoundedReadError::Kind::system:
      break;
  }
  return fail(errnoFailure(bytes.error().code, "picked file"));
}

// A new file holding `bytes`, flushed, so that the record written after it never names an
// empty file after a crash.
std::error_code writeNewFile(const fs::path& file, std::span<const std::uint8_t> bytes) {
  // O_EXCL makes the call fail if the name already exists, even as a symbolic link, so an existing
  // file is never overwritten.
  const int fd = ::open(file.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd < 0) return {errno, std::generic_category()};
  // write may store only part of the data or be interrupted, so `done` counts what has been
  // accepted and the next call resumes there.
  for (std::size_t done = 0; done < bytes.size();) {
    const ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote < 0) {
      // Saved before close, which may overwrite errno.
      const int code = errno;
      ::close(fd);
      return {code, std::generic_category()};
    }
    done += static_cast<std::size_t>(wrote);
  }
  if (::fsync(fd) != 0) {
    const int code = errno;
    ::close(fd);
    return {code, std::generic_category()};
  }
  // A failing close is reported too, since some file systems deliver write errors only then.
  if (::close(fd) != 0) return {errno, std::generic_category()};
  return {};
}

}  // namespace

// Builds a service without a main queue. The asynchronous download uses this form for its private
// copy, on which it calls only the blocking download.
VornCatalogService::VornCatalogService(fs::path cacheRoot, fs::path applicationSupportRoot,
                                       std::shared_ptr<HttpClient> session, fs::path resourcesRoot,
                                       VornImageValidator decoder, std::string artworkHost)
    : VornCatalogService(nullptr, std::move(cacheRoot), std::move(applicationSupportRoot), std::move(session),
                         std::move(resourcesRoot), std::move(decoder), std::move(artworkHost)) {}

VornCatalogService::VornCatalogService(MainQueue* mainQueue, fs::path cacheRoot,
                                       fs::path applicationSupportRoot, std::shared_ptr<HttpClient> session,
                                       fs::path resourcesRoot, VornImageValidator decoder,
                                       std::string artworkHost)
    : cacheRoot_(std::move(cacheRoot)),
      applicationSupportRoot_(std::move(applicationSupportRoot)),
      session_(std::move(session)),
      resourcesRoot_(std::move(resourcesRoot)),
      decoder_(std::move(decoder)),
      artworkHost_(std::move(artworkHost)),
      downloads_(std::make_unique<SerialExecutor>(mainQueue)) {}

const std::string& VornCatalogService::builtInArtworkHost() {
  static const std::string host = PELLOWYND_VORN_ARTWORK_HOST;
  return host;
}

// Any defect in the built-in catalog fails the whole load, while a defect in the custom one is
// returned beside the built-in records. Custom records follow the built-in ones in the list.
Result<CharacterCatalogRecords, VornCatalogFailure> VornCatalogService::loadRecords() const {
  const auto invalid = fail(catalogFailure(VornCatalogError::invalidManifest));
  const auto text = readWholeFile(resourcesRoot_ / kCatalogResource);
  if (!text) return invalid;
  // With exceptions switched off, malformed JSON yields a discarded value, which the next test
  // catches.
  const auto manifest = nlohmann::json::parse(*text, nullptr, false);
  if (manifest.is_discarded() || !manifest.is_object()) return invalid;
  // Both revisions must be present as strings, but their values are not kept.
  for (const char* key : {"sourceRevision", "masterSourceRevision"}) {
    const auto found = manifest.find(key);
    if (found == manifest.end() || !found->is_string()) return invalid;
  }
  const auto records = manifest.find("records");
  if (records == manifest.end()) return invalid;
  auto builtIn = decodeCharacterRecords(*records);
  if (!builtIn.ok()) return invalid;
  CharacterCatalogRecords loaded;
  loaded.records = std::move(builtIn).value();
  auto custom = customRecords();
  if (!custom.ok()) {
    // The user's own characters are unreadable, but the built-in ones are still fine to show.
    loaded.customCatalogFailure = custom.error();
    return loaded;
  }
  auto& more = custom.value();
  loaded.records.insert(loaded.records.end(), std::make_move_iterator(more.begin()),
                        std::make_move_iterator(more.end()));
  return loaded;
}

fs::path VornCatalogService::rejectedCustomCatalog() const {
  return customFolder() / (std::string(kCustomCatalog) + ".rejected");
}

Result<std::vector<CharacterRecord>, VornCatalogFailure> VornCatalogService::customRecords() const {
  const fs::path file = customFolder() / kCustomCatalog;
  // symlink_status does not follow links. A missing file is the normal state before the first
  // import and gives an empty list, whereas a dangling link counts as present and ends as
  // invalidManifest.
  std::error_code error;
  if (fs::symlink_status(file, error).type() == fs::file_type::not_found)
    return std::vector<CharacterRecord>{};
  const auto text = readWholeFile(file);
  if (!text) return fail(catalogFailure(VornCatalogError::invalidManifest));
  auto records = decodeCharacterRecordDocument(*text);
  if (!records.ok()) return fail(catalogFailure(VornCatalogError::invalidManifest));
  return std::move(records).value();
}

// Says where the artwork belongs, not that it is there: neither a bundled nor a cached file is
// looked for. A remote location must pass the policy before it is used to form a cache name.
Result<fs::path, VornCatalogFailure> VornCatalogService::artworkURL(const CharacterRecord& record,
                                                                    CharacterLayout layout) const {
  // The layout is dropped here, so a custom character shows its one picture in both layouts.
  if (record.source == CharacterSource::custom) return customArtworkURL(record.id);
  const auto& remote = pathFor(record, layout);
  if (!remote) return fail(catalogFailure(VornCatalogError::disallowedURL));
  if (isBundledArtworkLocation(*remote)) return bundledArtworkFile(*remote);
  if (auto allowed = validateRemoteURL(*remote); !allowed.ok()) return fail(catalogFailure(allowed.error()));
  return cacheRoot_ / "artwork" / vornArtworkFileName(record.id, layout, *remote);
}

// Looks the id up in the custom catalog on disk and uses the location stored there, not the one in
// the caller's record. The file must lie directly in the custom folder; whether it exists is not
// tested.
Result<fs::path, VornCatalogFailure> VornCatalogService::customArtworkURL(std::string_view id) const {
  const auto refused = fail(catalogFailure(VornCatalogError::disallowedURL));
  if (!isCustomId(id)) return refused;
  auto records = customRecords();
  if (!records.ok()) return fail(records.error());
  const auto& list = records.value();
  const auto found =
      std::find_if(list.begin(), list.end(), [&](const CharacterRecord& r) { return r.id == id; });
  if (found == list.end() || !found->stickerPath) return refused;
  const auto file = pathFromFileURL(*found->stickerPath);
  if (!file) return refused;
  // Dot components are resolved before the parent is compared. With the folder "/data/custom", a
  // stored "/data/custom/sub/../x.png" becomes "/data/custom/x.png" and passes, while
  // "/data/custom/sub/x.png" is refused.
  const fs::path normal = file->lexically_normal();
  if (!normal.has_filename() || normal.filename() == "." || normal.filename() == "..") return refused;
  // The custom folder is made absolute and stripped of a trailing separator, because path
  // comparison works on the spelling alone.
  if (normal.parent_path() != withoutTrailingSeparator(fs::absolute(customFolder()))) return refused;
  return normal;
}

Result<fs::path, VornCatalogFailure> VornCatalogService::bundledArtworkFile(std::string_view location) const {
  const auto relative = bundledArtworkPath(location);
  if (!relative) return fail(catalogFailure(VornCatalogError::disallowedURL));
  // The checked path is relative and has no ".." component, so the join stays textually below the
  // resource folder.
  return resourcesRoot_ / *relative;
}

Status<VornCatalogError> VornCatalogService::validateRemoteURL(std::string_view url) const {
  return validateVornRemoteURL(url, artworkHost_);
}

bool VornCatalogService::isAcceptedImageContentType(std::optional<std::string_view> value) {
  if (!value) return false;
  std::string_view rest = *value;
  std::string_view first;
  // Takes the first non-empty part between semicolons. "image/PNG; q=1" gives "image/PNG", which
  // matches after lowering; a header of semicolons alone leaves `first` empty and is refused.
  // Spaces are not trimmed, so "image/png ;q=1" does not match.
  while (!rest.empty() && first.empty()) {
    const auto semicolon = rest.find(';');
    first = rest.substr(0, semicolon);
    rest = semicolon == std::string_view::npos ? std::string_view{} : rest.substr(semicolon + 1);
  }
  if (first.empty()) return false;
  const std::string type = lowered(std::string(first));
  return type == "image/png" || type == "image/jpeg" || type == "image/gif" || type == "image/webp";
}

// Opening the bytes is not enough: the first frame must really decode. Later frames of an
// animation are not tried.
bool VornCatalogService::isDecodableImage(const ImageSourceFactory& codecs,
                                          std::span<const std::uint8_t> bytes) {
  const auto source = codecs.open(bytes);
  return source && source->frameCount() >= 1 && source->decodeFrame(0) != nullptr;
}

// Used for clean-up, where the failure already being reported matters more than one from the
// removal. A missing item is no error for fs::remove, so callers need not know whether the file
// was created.
void VornCatalogService::removeItemIgnoringErrors(const fs::path& item) {
  std::error_code ignored;
  fs::remove(item, ignored);
}

// Runs the whole download on the calling thread and returns the path of the local file. Refusals
// that need no network come first, and an older cache file stays in place until the final rename.
Result<fs::path, VornCatalogFailure> VornCatalogService::downloadArtwork(const CharacterRecord& record,
                                                                         CharacterLayout layout,
                                                                         std::stop_token stop) const {
  const auto refused = fail(catalogFailure(VornCatalogError::disallowedURL));
  if (record.source != CharacterSource::vorn) return refused;
  const auto& remote = pathFor(record, layout);
  if (!remote) return refused;
  if (isBundledArtworkLocation(*remote)) {
    // Nothing to fetch: the program's own copy is the artwork, or the installation lacks it.
    auto bundled = bundledArtworkFile(*remote);
    if (!bundled.ok()) return bundled;
    std::error_code error;
    // Something that exists but is no regular file, such as a directory, leaves `error` clear, so
    // a missing-file error is supplied for it.
    if (!fs::is_regular_file(bundled.value(), error))
      return fail(VornCatalogFailure::file(error ? error : std::make_error_code(std::errc::no_such_file_or_directory),
                                           "bundled artwork"));
    return bundled;
  }
  if (auto allowed = validateRemoteURL(*remote); !allowed.ok()) return fail(catalogFailure(allowed.error()));
  // A build without an artwork host never contacts the placeholder.
  if (isUnconfiguredHost(artworkHost_)) return fail(VornCatalogFailure::notConfigured());
  // Custom records and bundled locations have been dealt with above, so this can only give a cache
  // path.
  auto destination = artworkURL(record, layout);
  if (!destination.ok()) return fail(destination.error());

  std::error_code error;
  fs::create_directories(stagingFolder(), error);
  if (error) return fail(VornCatalogFailure::file(error, "staging folder"));
  // A fresh name keeps parallel downloads of the same artwork from sharing a staging file. The
  // folder must be on the same file system as the cache, because the rename below cannot cross
  // from one to another.
  const fs::path staging = stagingFolder() / newUuidText();

  HttpRequest request{*remote};
  // Like a request time-out of a minute between bytes, with a generous bound on the whole.
  request.idleTimeout = std::chrono::seconds(60);
  request.timeout = std::chrono::minutes(10);
  VornBoundedDataLoader loader(*session_, kMaximumImageSize);
  auto loaded = loader.load(request, staging, stop);
  if (!loaded.ok()) {
    removeItemIgnoringErrors(staging);
    return fail(loaded.error());
  }
  const auto& [response, body] = loaded.value();
  // From here on every failing exit goes through this helper, so that no staging file is left
  // behind. A new check added below must do the same.
  const auto rejected = [&](VornCatalogFailure failure) -> Result<fs::path, VornCatalogFailure> {
    removeItemIgnoringErrors(staging);
    return fail(std::move(failure));
  };

  // A redirect fails here, either by its status or by a final URL that differs from the one the
  // policy approved.
  if (response.status != 200 || response.url != *remote)
    return rejected(catalogFailure(VornCatalogError::invalidImage));
  // Repeats the size limit on the final response. A missing, empty or unreadable length is let
  // through, and the body's real size is tested next.
  if (const auto length = response.header("Content-Length"); length && !length->empty()) {
    const auto announced = parseDecimalContentLength(*length);
    if (announced && *announced > kMaximumImageSize)
      return rejected(catalogFailure(VornCatalogError::responseTooLarge));
  }
  if (static_cast<std::int64_t>(body.size()) > kMaximumImageSize) {
    return rejected(catalogFailure(VornCatalogError::responseTooLarge));
  }
  const auto cancelled = [&] {
    return rejected(VornCatalogFailure::network({HttpError::Kind::cancelled, 0, {}}));
  };
  // Tested before decoding, so that a cancelled download does not spend time on it.
  if (stop.stop_requested()) return cancelled();
  const auto contentType = response.header("Content-Type");
  // The declared type and the actual bytes must both qualify. The cheap header test runs first,
  // and a service without a decoder refuses every image.
  if (!isAcceptedImageContentType(contentType ? std::optional<std::string_view>(*contentType)
                                              : std::nullopt) ||
      !decoder_ || !decoder_(body)) {
    return rejected(catalogFailure(VornCatalogError::invalidImage));
  }
  std::string_view etag;
  const auto etagHeader = response.header("ETag");
  if (etagHeader) etag = *etagHeader;
  while (!etag.empty() && (etag.front() == '"' || etag.front() == ' ')) etag.remove_prefix(1);
  while (!etag.empty() && (etag.back() == '"' || etag.back() == ' ')) etag.remove_suffix(1);
  // An ETag of exactly 32 hex digits is taken as the body's MD5. Other forms skip the comparison:
  // a weak tag keeps its W/ prefix after trimming, and a tag with a hyphenated suffix is no longer
  // pure hex.
  const bool digestShaped = etag.size() == 32 && std::all_of(etag.begin(), etag.end(), [](unsigned char c) {
                              return std::isxdigit(c) != 0;
                            });
  // Lowered first, so that an upper-case digest does not count as a mismatch.
  if (digestShaped && lowered(std::string(etag)) != md5Hex(body)) {
    return rejected(catalogFailure(VornCatalogError::integrityMismatch));
  }

  // A stop during the decode still wins: nothing is published after it.
  if (stop.stop_requested()) return cancelled();

  // The staging file already holds exactly the tested body; publish it in one rename, which
  // replaces an older cache file in place.
  fs::create_directories(destination.value().parent_path(), error);
  if (error) return rejected(VornCatalogFailure::file(error, "artwork folder"));
  fs::rename(staging, destination.value(), error);
  if (error) return rejected(VornCatalogFailure::file(error, "artwork file"));
  return destination;
}

// Queues the blocking download and hands its result to `completion`. The record and both callables
// are held by the job, so the caller need not keep them alive.
void VornCatalogService::downloadArtwork(const CharacterRecord& record, CharacterLayout layout,
                                         std::stop_token cancel, DownloadCompletion completion) {
  // The job works on a copy of the service's settings, so that it never reaches into a service
  // that is being destroyed; the service going away stops it like the caller's cancel.
  downloads_->submit(
      [worker = std::make_shared<const VornCatalogService>(cacheRoot_, applicationSupportRoot_, session_,
                                                           resourcesRoot_, decoder_, artworkHost_),
       record, layout, cancel = std::move(cancel),
       completion = std::move(completion)](std::stop_token stop) -> MainQueue::Job {
        // Joins the caller's token with the executor's, and must live until the download returns
        // so that either one can still end it.
        const CombinedStop leave(cancel, stop);
        auto result = worker->downloadArtwork(record, layout, leave.token());
        // The completion is not called by the transfer itself but by the returned job, which
        // carries the result along. Failures and cancellations arrive the same way as successes.
        return [completion, result = std::move(result)] { completion(result); };
      });
}

// Name, extension and picture are all tested before anything is written. The image is put in place
// before the catalog that names it, so a saved catalog does not point to a file still to be
// written.
Result<CharacterRecord, VornCatalogFailure> VornCatalogService::importCustomCharacter(
    const fs::path& source, std::string_view name) const {
  std::string displayName = trimmedWhiteSpaceAndNewlines(name);
  // A name of white space alone is empty after trimming and is reported as invalidManifest.
  if (displayName.empty()) return fail(catalogFailure(VornCatalogError::invalidManifest));
  // The extension comes from the picked file's name and is kept for the copy; whether the content
  // is an image is left to the decoder.
  const auto extension = knownImageExtension(source.filename().string());
  if (!extension) return fail(catalogFailure(VornCatalogError::invalidImage));
  auto bytes = readPickedImage(source, kMaximumImageSize);
  if (!bytes.ok()) return fail(bytes.error());
  if (!decoder_ || !decoder_(bytes.value())) return fail(catalogFailure(VornCatalogError::invalidImage));

  // Lowered because isCustomId refuses upper-case digits; without this the new record's artwork
  // could not be resolved.
  const std::string id = lowered(newUuidText());
  // Absolute and normalised, so that the stored URL has the parent folder customArtworkURL later
  // compares against.
  const fs::path folder = fs::absolute(customFolder()).lexically_normal();
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(VornCatalogFailure::file(error, "custom folder"));
  const fs::path destination = folder / (id + "." + *extension);
  const fs::path temporary = folder / (".import-" + newUuidText());

  CharacterRecord record;
  record.id = id;
  record.displayName = std::move(displayName);
  record.series = "Custom";
  record.source = CharacterSource::custom;
  // Only the sticker path is filled; customArtworkURL reads it back for either layout.
  record.stickerPath = fileUrlText(destination);
  record.attribution = "User supplied";

  // Removes both names because a failure can come before or after the rename. It must not run once
  // the catalog has been saved, or the saved record would name a deleted image.
  const auto undo = [&](VornCatalogFailure failure) -> Result<CharacterRecord, VornCatalogFailure> {
    removeItemIgnoringErrors(temporary);
    removeItemIgnoringErrors(destination);
    return fail(std::move(failure));
  };
  if (const auto written = writeNewFile(temporary, bytes.value())) {
    return undo(VornCatalogFailure::file(written, "custom image"));
  }
  fs::rename(temporary, destination, error);
  if (error) return undo(VornCatalogFailure::file(error, "custom image"));
  // Read again at this point so that the new record is added to the list as it now stands on disk.
  auto records = customRecords();
  if (!records.ok()) {
    // Only an unreadable catalog can be set aside and replaced; any other failure gives the import
    // up.
    if (!records.error().is(VornCatalogError::invalidManifest)) return undo(records.error());
    // The old catalog cannot be read: keep it aside for the user before a new one replaces it.
    fs::rename(folder / kCustomCatalog, rejectedCustomCatalog(), error);
    if (error) return undo(VornCatalogFailure::file(error, "rejected custom catalog"));
    // The new catalog starts empty, so earlier custom characters remain only in the rejected file.
    // Another rejection later replaces that file, as rename overwrites its target.
    records = std::vector<CharacterRecord>{};
  }
  records.value().push_back(record);
  const auto document = encodeCharacterRecordDocument(records.value());
  if (!document.ok()) return undo(VornCatalogFailure::encoding(document.error().description));
  // The last step that can fail. Until it succeeds the previous catalog has not been replaced by
  // the new one, and undo takes the image away again.
  if (const auto saved = writeFileAtomically(folder / kCustomCatalog, document.value())) {
    return undo(VornCatalogFailure::file(saved, "custom catalog"));
  }
  return record;
}

}  // namespace pellowynd
