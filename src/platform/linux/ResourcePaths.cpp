/*
 * Works out the resource folder from the running program's path as text, then checks it on disk;
 * resourceFile builds on resourceRoot, and a failed step gives nullopt.
 */
#include "platform/linux/ResourcePaths.h"

#include <string>

#include "platform/linux/ReleaseDiagnostics.h"

namespace pellowynd {

std::filesystem::path resourceRootFor(const std::filesystem::path& program) {
  auto folder = program.parent_path();
  // The window program runs from <prefix>/libexec/pellowynd.
  if (folder.filename() == "pellowynd" && folder.parent_path().filename() == "libexec") folder = folder.parent_path();
  // For /usr/libexec/pellowynd/x the folder is /usr/libexec by now, and
  // /usr/libexec/../share/pellowynd folds to /usr/share/pellowynd without reading the disk.
  return (folder / ".." / "share" / "pellowynd").lexically_normal();
}

std::optional<std::filesystem::path> resourceRoot() {
  const auto program = runningProgramPath();
  if (program.empty()) return std::nullopt;
  auto root = resourceRootFor(program);
  std::error_code error;
  // With the error code overload, a folder that cannot be queried counts as absent instead of
  // throwing.
  if (!std::filesystem::is_directory(root, error)) return std::nullopt;
  if (root.has_filename() == false) root = root.parent_path();  // no trailing separator
  return root;
}

std::optional<std::filesystem::path> resourceFile(std::string_view name, std::string_view extension) {
  const auto root = resourceRoot();
  if (!root) return std::nullopt;
  auto file = *root / (std::string(name) + "." + std::string(extension));
  std::error_code error;
  if (!std::filesystem::is_regular_file(file, error)) return std::nullopt;
  return file;
}

}  // namespace pellowynd
