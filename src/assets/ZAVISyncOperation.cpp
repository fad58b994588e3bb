/*
 * Downloads the remote library into a new staging folder, checks it and publishes it as a version.
 * `run` makes the folder, calls `build` and removes the folder on any failure or exception from
 * it. `build` fetches the lists, bounds the size of the catalog before the first image is fetched,
 * stages each image with its sound and metadata, writes the list files, publishes, and only then
 * deletes retired versions. The visuals list and its images must succeed; the other lists and the
 * sounds may fail without ending the run. A stop request is checked between steps.
 */
#include "assets/ZAVISyncOperation.h"

#include <stdio.h>
#include <sys/stat.h>

#include <cerrno>

#include <fstream>
#include <map>
#include <new>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "assets/Digest.h"
#include "assets/ZAVILibraryVersions.h"
#include "assets/ZAVIRecords.h"
#include "core/catalog/AssetMetadata.h"
#include "core/support/RegularFile.h"

namespace fs = std::filesystem;

namespace pellowynd {
namespace {

constexpr std::string_view kRetentionFailure = "ZAVI version retention cleanup failed";
constexpr std::string_view kEmptyList = "[]";

using Failure = ZAVISyncFailure;
template <class T>
using Outcome = Result<T, ZAVISyncFailure>;

bool somethingAt(const fs::path& path) {
  struct stat info {};
  return ::stat(path.c_str(), &info) == 0;
}

// The first `count` bytes of a file, or fewer when it is shorter.
Outcome<std::string> readPrefix(const fs::path& file, std::size_t count) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return fail(Failure::fileFromErrno(file.string()));
  std::string bytes(count, '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(count));
  // A short file sets only the eof and fail bits, so it is no error here; the callers find it by
  // comparing the bytes or their count.
  if (in.bad()) return fail(Failure::file({EIO, std::generic_category()}, file.string()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  return bytes;
}

// An earlier version's catalog, read as the app reads it (only a regular file under the cap).
std::optional<std::string> readWholeFile(const fs::path& file) {
  auto bytes = readRegularFileUpTo(file, static_cast<std::int64_t>(kZAVIMaximumCatalogSize));
  if (!bytes) return std::nullopt;
  return std::string(bytes.value().begin(), bytes.value().end());
}

// A temporary file renamed into place. No fsync here: publication flushes the whole staging
// folder once before "current" switches to it.
Status<ZAVISyncFailure> writeStagingFile(const fs::path& file, std::string_view contents) {
  // catalog.json is written as .catalog.json.tmp in the same folder, so the rename stays within
  // one file system and replaces the name in one step.
  fs::path temporary = file.parent_path() / ".";
  temporary += file.filename();
  temporary += ".tmp";
  {
    std::ofstream out(temporary, std::ios::binary | std::ios::trunc);
    out.write(contents.data(), static_cast<std::streamsize>(contents.size()));
    out.close();
    // Tested after close(), because buffered bytes are written then and a full disk may show only
    // at that point.
    if (!out) {
      const int code = errno != 0 ? errno : EIO;
      removeItemIgnoringErrors(temporary);
      return fail(Failure::file({code, std::generic_category()}, file.string()));
    }
  }
  if (::rename(temporary.c_str(), file.c_str()) != 0) {
    // Taken before the removal below, which may change errno.
    const auto failure = Failure::fileFromErrno(file.string());
    removeItemIgnoringErrors(temporary);
    return fail(failure);
  }
  return Unit{};
}

Status<ZAVISyncFailure> createFolders(const fs::path& folder) {
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(Failure::file(error, folder.string()));
  return Unit{};
}

// Map from lower-cased asset id to an existing sound of an earlier version; first one wins.
std::map<std::string, fs::path> soundReuseIndex(const fs::path& root) {
  std::vector<fs::path> sources;
  // The current version goes first, so its sound wins when several versions have one for the same
  // id.
  if (auto current = currentVersionDirectory(root)) appendReuseSource(current.value(), sources);
  std::error_code error;
  for (fs::directory_iterator it(root / "versions", error), end; !error && it != end; it.increment(error)) {
    appendReuseSource(it->path(), sources);
  }
  std::map<std::string, fs::path> index;
  for (const auto& source : sources) {
    const auto bytes = readWholeFile(source / "catalog.json");
    if (!bytes) continue;
    const auto catalog = ZAVINormalizedCatalog::decode(*bytes);
    if (!catalog) continue;
    for (const auto& entry : catalog.value().assets) {
      std::string key = unicodeLowercased(entry.id);
      // An entry without a sound, or whose file is gone, does not take the key, so a later source
      // can still supply it.
      if (index.count(key) != 0 || !entry.audioRelativePath) continue;
      const fs::path file = source / *entry.audioRelativePath;
      if (somethingAt(file)) index.emplace(std::move(key), file);
    }
  }
  return index;
}

// Later records of the same key are ignored: the lookups hold one value per key.
std::map<std::string, std::string> nameMap(std::string_view bytes) {
  std::map<std::string, std::string> names;
  // Bytes that do not decode leave the map empty, and `distinctNames` then uses the ids themselves
  // as names.
  if (auto records = decodeZAVINamedRecords(bytes)) {
    for (auto& record : records.value()) names.emplace(std::move(record.id), std::move(record.name));
  }
  return names;
}

std::string fetchOrEmpty(const std::string& path, const ZAVITransport& transport, std::stop_token stop) {
  // Any failure becomes an empty list, a cancelled fetch included, so the caller has to check for
  // a stop afterwards.
  auto bytes = fetchJSON(path, transport, stop);
  return bytes ? std::move(bytes).value() : std::string(kEmptyList);
}

// The category and character names of one catalog entry.
struct PlannedNames {
  std::vector<std::string> categories;
  std::vector<std::string> characters;
};

// Where an image will lie in the version. A path that its own step will refuse still counts
// with its whole text, so that the size of the catalog is never under-estimated.
std::string plannedImagePath(const ZAVIVisualRecord& record) {
  if (auto components = validatedVisualPathComponents(record.path))
    return localVisualRelativePath(components.value(), record.id);
  return "visuals/" + record.path + "/" + sha256Hex(std::string_view(record.id)) + ".gif";
}

// The state of one run, used once: `run` sets the key and staging folder, `build` fills the
// lookups, and the staging steps read them.
class Run {
 public:
  // `in_` is declared before `transport_` and so is set first, as `transport_` uses its hosts.
  // `session` and `limiter` are dereferenced here and must not be null.
  Run(const ZAVIOperationInputs& inputs, std::stop_token stop)
      : in_(inputs), stop_(std::move(stop)), transport_{*inputs.session, *inputs.limiter, in_.hosts} {}

  Outcome<ZAVISyncResult> run();

 private:
  Status<ZAVISyncFailure> check() const {
    if (stop_.stop_requested()) return fail(Failure::cancelled());
    return Unit{};
  }
  Outcome<ZAVISyncResult> build();
  Status<ZAVISyncFailure> stageImage(const ZAVIVisualRecord& record, const std::string& relativePath,
                                     const std::vector<std::string>& components);
  Outcome<std::optional<std::string>> stageSound(const std::string& id);
  std::optional<std::string> plannedSoundPath(const std::string& id) const;
  Outcome<std::vector<PlannedNames>> planCatalog(
      const std::vector<ZAVIVisualRecord>& records, const std::map<std::string, std::string>& categoryNames,
      const std::map<std::string, std::string>& characterNames) const;
  void retire(const std::vector<fs::path>& retired);

  const ZAVIOperationInputs& in_;
  std::stop_token stop_;
  ZAVITransport transport_;
  std::string key_;
  fs::path staging_;
  // Lower-cased id to a sound file of an earlier version; used only when a download attempt fails.
  std::map<std::string, fs::path> reuse_;
  // Lower-cased id to the remote path of its sound. Lookups use record ids that
  // `normalizeVisualRecords` has already lower-cased.
  std::map<std::string, std::string> sounds_;
};

Outcome<ZAVISyncResult> Run::run() {
  if (auto ok = check(); !ok) return fail(ok.error());
  if (auto ok = createFolders(in_.root / "versions"); !ok) return fail(ok.error());
  key_ = makeVersionKey();
  staging_ = in_.root / "versions" / (".staging-" + key_);
  if (auto ok = createFolders(staging_ / "visuals"); !ok) return fail(ok.error());

  Outcome<ZAVISyncResult> result = fail(Failure::cancelled());
  try {
    result = build();
  } catch (...) {
    // Whatever a hostile list or file makes a step throw (running out of memory included), the
    // run fails like any other and its staging folder goes.
    result = fail(failureOfCurrentException());
  }
  if (result) return result;
  // Clean-up is finished before the failure reaches any caller.
  if (somethingAt(staging_) || fs::is_symlink(fs::symlink_status(staging_))) {
    // The condition also looks at the link itself, since `somethingAt` follows links and takes a
    // dangling one for nothing.
    std::error_code error;
    fs::remove_all(staging_, error);
    // Takes the place of the original failure, a cancellation included, so that a leftover folder
    // is reported.
    if (error) return fail(Failure::of(ZAVISyncError::cleanupFailed));
  }
  return result;
}

Outcome<ZAVISyncResult> Run::build() {
  // The index points into the folders of earlier versions, which this run leaves in place until
  // `retire`, after the last sound is copied.
  reuse_ = soundReuseIndex(in_.root);

  auto visualsBytes = fetchJSON("assets/visuals", transport_, stop_);
  if (!visualsBytes) return fail(visualsBytes.error());
  if (auto ok = check(); !ok) return fail(ok.error());
  const auto decodedVisuals = decodeZAVIVisualRecords(visualsBytes.value());
  if (!decodedVisuals) return fail(Failure::decoding(decodedVisuals.error()));
  const auto visuals = normalizeVisualRecords(decodedVisuals.value());
  if (!visuals) return fail(Failure::of(visuals.error()));

  const std::string audibleBytes = fetchOrEmpty("assets/audible", transport_, stop_);
  if (auto records = decodeZAVIAudibleRecords(audibleBytes)) {
    for (auto& record : records.value())
      sounds_.emplace(unicodeLowercased(record.id), std::move(record.path));
  }
  const std::string categoryBytes = fetchOrEmpty("assets/categories", transport_, stop_);
  const std::string characterBytes = fetchOrEmpty("assets/characters", transport_, stop_);
  // Needed because `fetchOrEmpty` turns a cancelled fetch into "[]"; without it a stopped run
  // would go on to plan with empty lists.
  if (auto ok = check(); !ok) return fail(ok.error());
  const auto categoryNames = nameMap(categoryBytes);
  const auto characterNames = nameMap(characterBytes);
  // Has one element per visual in the same order, so `index` below serves both.
  auto planned = planCatalog(visuals.value(), categoryNames, characterNames);
  if (!planned) return fail(planned.error());

  ZAVINormalizedCatalog catalog;
  catalog.assets.reserve(visuals.value().size());
  for (std::size_t index = 0; index < visuals.value().size(); ++index) {
    const ZAVIVisualRecord& record = visuals.value()[index];
    if (auto ok = check(); !ok) return fail(ok.error());
    const auto components = validatedVisualPathComponents(record.path);
    // The planning step let such a path through and only counted its length; here it ends the run.
    if (!components) return fail(Failure::of(components.error()));
    const std::string relativePath = localVisualRelativePath(components.value(), record.id);
    if (auto ok = stageImage(record, relativePath, components.value()); !ok) return fail(ok.error());

    auto sound = stageSound(record.id);
    if (!sound) return fail(sound.error());

    ZAVINormalizedAsset asset;
    asset.id = record.id;
    asset.relativePath = relativePath;
    asset.audioRelativePath = sound.value();
    asset.categories = std::move(planned.value()[index].categories);
    asset.characters = std::move(planned.value()[index].characters);

    // Filled after the names were moved into `asset` and before `asset` itself is moved into the
    // catalog; outside that span the lists could be empty.
    AssetMetadata sidecar;
    sidecar.id = record.id;
    sidecar.categories = std::set<std::string>(asset.categories.begin(), asset.categories.end());
    sidecar.characters = std::set<std::string>(asset.characters.begin(), asset.characters.end());
    sidecar.source = AssetSource::zavi;
    sidecar.suggestive = false;
    sidecar.audioRelativePath = asset.audioRelativePath;
    const fs::path sidecarFile = (staging_ / relativePath).replace_extension("json");
    if (auto ok = writeStagingFile(sidecarFile, sidecar.encode()); !ok) return fail(ok.error());
    catalog.assets.push_back(std::move(asset));
  }

  // The fingerprint covers the bytes as received, so a change of spacing alone gives a new one.
  ZAVISyncState state{in_.startedAt, sha256Hex(std::string_view(visualsBytes.value()))};
  const std::pair<const char*, std::string_view> files[] = {{"catalog.json", {}},
                                                            {"manifest.json", visualsBytes.value()},
                                                            {"audible.json", audibleBytes},
                                                            {"categories.json", categoryBytes},
                                                            {"characters.json", characterBytes},
                                                            {"sync-state.json", {}}};
  // Stays within the bound `planCatalog` checked: the entries are the same, except that a sound
  // that could not be had is missing and makes its entry shorter.
  const std::string catalogText = catalog.encode();
  const std::string stateText = state.encode();
  for (const auto& [name, bytes] : files) {
    const std::string_view contents = std::string_view(name) == "catalog.json" ? std::string_view(catalogText)
                                      : std::string_view(name) == "sync-state.json"
                                          ? std::string_view(stateText)
                                          : bytes;
    if (auto ok = writeStagingFile(staging_ / name, contents); !ok) return fail(ok.error());
  }

  if (auto ok = check(); !ok) return fail(ok.error());
  if (in_.publishHook) {
    if (auto hookFailure = in_.publishHook(ZAVIPublishStep::versionReady))
      return fail(std::move(*hookFailure));
  }
  // The hook may take time, so a stop that came meanwhile is honoured before anything is
  // published.
  if (auto ok = check(); !ok) return fail(ok.error());
  // Listed before the switch and deleted after it: when this step or publishing fails, `retire` is
  // not reached and deletes nothing.
  auto retired = retiredVersions(in_.root);
  if (!retired) return fail(retired.error());
  if (auto published = publishVersion(staging_, key_, in_.root, in_.publishHook, stop_); !published) {
    return fail(published.error());
  }
  retire(retired.value());
  return ZAVISyncResult{static_cast<std::int64_t>(visuals.value().size()), false};
}

// Must find a path in the same cases as `stageSound`, or the planned size could fall short of the
// written one.
std::optional<std::string> Run::plannedSoundPath(const std::string& id) const {
  const auto listed = sounds_.find(id);
  if (listed == sounds_.end()) return std::nullopt;
  auto relative = localAudioRelativePath(listed->second, id);
  if (!relative) return std::nullopt;
  return std::move(relative).value();
}

// Every entry as it will be written, except that each listed sound counts as present. The first
// entry that takes the catalog past its bound ends the run, before any image is fetched.
Outcome<std::vector<PlannedNames>> Run::planCatalog(
    const std::vector<ZAVIVisualRecord>& records, const std::map<std::string, std::string>& categoryNames,
    const std::map<std::string, std::string>& characterNames) const {
  std::vector<PlannedNames> planned;
  planned.reserve(records.size());
  std::size_t entrySizes = 0;
  for (const auto& record : records) {
    ZAVINormalizedAsset entry;
    entry.id = record.id;
    entry.relativePath = plannedImagePath(record);
    entry.audioRelativePath = plannedSoundPath(record.id);
    entry.categories = distinctNames(record.categoryIDs, categoryNames);
    entry.characters = distinctNames(record.characterIDs, characterNames);
    entrySizes += entry.encodedSize();
    // The entry at hand is not in `planned` yet, hence the + 1: with two planned, three entries
    // and two commas are counted. A catalog of exactly the bound passes.
    if (ZAVINormalizedCatalog::encodedSize(planned.size() + 1, entrySizes) > kZAVIMaximumCatalogSize)
      return fail(Failure::of(ZAVISyncError::invalidManifest));
    planned.push_back({std::move(entry.categories), std::move(entry.characters)});
  }
  return planned;
}

Status<ZAVISyncFailure> Run::stageImage(const ZAVIVisualRecord&, const std::string& relativePath,
                                        const std::vector<std::string>& components) {
  std::string url = in_.hosts.visualsBaseURL();
  for (std::size_t i = 0; i < components.size(); ++i) {
    if (i > 0) url += '/';
    // Encoded one component at a time, so that the slashes between them stay separators.
    url += percentEncodePathComponent(components[i]);
  }
  const fs::path local = staging_ / relativePath;
  if (auto ok = createFolders(local.parent_path()); !ok) return ok;
  if (auto ok = download(url, local, transport_, ZAVIPayloadKind::image, stop_); !ok) return ok;
  if (auto ok = check(); !ok) return ok;
  // The checks go from cheap to costly: six signature bytes, then the limits, then a decode of all
  // frames. A file shorter than six bytes matches neither signature.
  const auto signature = readPrefix(local, 6);
  if (!signature) return fail(signature.error());
  if (signature.value() != "GIF87a" && signature.value() != "GIF89a")
    return fail(Failure::of(ZAVISyncError::invalidImage));
  if (auto ok = check(); !ok) return ok;
  if (auto limits = validateAnimatedImageLimits(local, *in_.images); !limits)
    return fail(Failure::of(limits.error()));
  if (auto ok = check(); !ok) return ok;
  if (in_.validationHook) in_.validationHook(ZAVIValidationStep::beforeEagerDecode);
  if (auto ok = check(); !ok) return ok;
  // Every frame is decoded once so that an image that cannot be shown never gets published.
  if (auto decoded = decodeEveryFrame(local, *in_.images, stop_); !decoded) return decoded;
  return check();
}

// A sound is optional: the result is its path, or no value when it is not listed, its path is
// refused or neither download nor reuse works. The one error passed on is a cancellation.
Outcome<std::optional<std::string>> Run::stageSound(const std::string& id) {
  using Sound = std::optional<std::string>;
  const auto listed = sounds_.find(id);
  if (listed == sounds_.end()) return Sound{};
  const auto relative = localAudioRelativePath(listed->second, id);
  if (!relative) return Sound{};
  const fs::path local = staging_ / relative.value();

  const auto attempt = [&]() -> Status<ZAVISyncFailure> {
    const auto url = zaviAudibleRemoteURL(listed->second, in_.hosts);
    if (!url) return fail(Failure::of(url.error()));
    if (auto ok = createFolders(local.parent_path()); !ok) return ok;
    if (auto ok = download(url.value(), local, transport_, ZAVIPayloadKind::audio, stop_); !ok) return ok;
    const auto header = readPrefix(local, 12);
    if (!header) return fail(header.error());
    const std::string& bytes = header.value();
    // A WAVE file has "RIFF" in bytes 0 to 3, a size in 4 to 7 and "WAVE" in 8 to 11. The length
    // goes first because compare throws when its start lies past the end.
    if (bytes.size() < 12 || bytes.compare(0, 4, "RIFF") != 0 || bytes.compare(8, 4, "WAVE") != 0) {
      return fail(Failure::of(ZAVISyncError::invalidAudio));
    }
    return Unit{};
  };
  const auto attempted = attempt();
  if (attempted) return Sound{relative.value()};
  if (attempted.error().isCancellation()) return fail(attempted.error());

  // A refused download must go first: copy_file does not overwrite by default, so the bad file
  // would stay and pass the presence test below.
  removeItemIgnoringErrors(local);
  const auto reused = reuse_.find(id);
  if (reused == reuse_.end()) return Sound{};
  if (somethingAt(reused->second)) {
    std::error_code ignored;
    fs::copy_file(reused->second, local, ignored);
  }
  if (somethingAt(local)) return Sound{relative.value()};
  return Sound{};
}

// Best effort, since the new version is already published: a folder that the hook refuses or that
// cannot be removed is logged, if there is a logger, and the others still get their turn.
void Run::retire(const std::vector<fs::path>& retired) {
  for (const auto& folder : retired) {
    if (in_.pruneHook) {
      if (auto refused = in_.pruneHook(folder)) {
        if (in_.logger) in_.logger->systemWarning(kRetentionFailure);
        continue;
      }
    }
    std::error_code error;
    fs::remove_all(folder, error);
    if (error && in_.logger) in_.logger->systemWarning(kRetentionFailure);
  }
}

}  // namespace

ZAVISyncFailure failureOfCurrentException() {
  try {
    // Rethrows the exception being handled, so this may be called only while one is being handled;
    // with none active, throw ends the program. The handlers go from special to general, as
    // std::exception would otherwise catch the first three kinds.
    throw;
  } catch (const std::bad_alloc&) {
    return ZAVISyncFailure::file({ENOMEM, std::generic_category()}, "out of memory");
  } catch (const std::system_error& error) {
    return ZAVISyncFailure::file(error.code(), error.what());
  } catch (const nlohmann::json::exception& error) {
    return ZAVISyncFailure::decoding(error.what());
  } catch (const std::exception& error) {
    return ZAVISyncFailure::file({EIO, std::generic_category()}, error.what());
  } catch (...) {
    return ZAVISyncFailure::file({EIO, std::generic_category()}, "unknown exception");
  }
}

Result<ZAVISyncResult, ZAVISyncFailure> runOperation(const ZAVIOperationInputs& inputs,
                                                     std::stop_token stop) {
  // Each call gets a Run of its own, so no lookup or folder name carries over between runs.
  return Run(inputs, std::move(stop)).run();
}

}  // namespace pellowynd
