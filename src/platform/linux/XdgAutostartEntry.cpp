#include "platform/linux/XdgAutostartEntry.h"

#include <sstream>

#include "core/support/AtomicFile.h"
#include "core/support/RegularFile.h"
#include "platform/linux/BuildInfo.h"

namespace pellowynd {
namespace {

// An entry is a few hundred bytes; anything much larger is not ours to interpret.
constexpr std::size_t kMaximumEntryBytes = 64 * 1024;

std::string trimmed(std::string text) {
  const auto first = text.find_first_not_of(" \t\r");
  if (first == std::string::npos) return {};
  const auto last = text.find_last_not_of(" \t\r");
  return text.substr(first, last - first + 1);
}

}  // namespace

XdgAutostartEntry::XdgAutostartEntry(std::filesystem::path entryFile, std::filesystem::path program)
    : entryFile_(std::move(entryFile)), program_(std::move(program)) {}

std::filesystem::path XdgAutostartEntry::defaultEntryFile(const EnvironmentLookup& environment) {
  // The configuration folder is `<config home>/Pellowynd`; autostart sits beside it.
  return applicationConfigurationFolder(environment).parent_path() / "autostart" /
         (std::string(applicationIdentifier) + ".desktop");
}

bool XdgAutostartEntry::isEnabled() const {
  // Only a regular file counts: a FIFO in its place must not block the main thread.
  const auto bytes = readRegularFileUpTo(entryFile_, kMaximumEntryBytes);
  if (!bytes) return false;
  std::istringstream file(std::string(bytes.value().begin(), bytes.value().end()));
  std::string line;
  bool inMainGroup = false;
  while (std::getline(file, line)) {
    line = trimmed(line);
    if (line.empty() || line.front() == '#') continue;
    if (line.front() == '[') {
      inMainGroup = line == "[Desktop Entry]";
      continue;
    }
    if (!inMainGroup) continue;
    const auto equals = line.find('=');
    if (equals == std::string::npos) continue;
    const std::string key = trimmed(line.substr(0, equals));
    const std::string value = trimmed(line.substr(equals + 1));
    if (key == "Hidden" && value == "true") return false;
    if (key == "X-GNOME-Autostart-enabled" && value == "false") return false;
  }
  return true;
}

std::string XdgAutostartEntry::quotedExecArgument(const std::string& path) {
  // Reserved characters put the argument in double quotes, where ", `, $ and \ take a
  // backslash; a literal % is always written %%.
  const std::string reserved = " \t\n\"'\\><~|&;$*?#()`";
  std::string escaped;
  bool needsQuotes = false;
  for (const char c : path) {
    if (reserved.find(c) != std::string::npos) needsQuotes = true;
    if (c == '"' || c == '`' || c == '$' || c == '\\') escaped += '\\';
    if (c == '%') escaped += '%';
    escaped += c;
  }
  if (!needsQuotes) return escaped;
  return "\"" + escaped + "\"";
}

std::string XdgAutostartEntry::entryText(const std::filesystem::path& program) {
  std::ostringstream text;
  text << "[Desktop Entry]\n"
       << "Type=Application\n"
       << "Name=Pellowynd\n"
       << "Comment=Animated reactions beside your coding assistant\n"
       // The program opens no window when the desktop starts it at login.
       << "Exec=" << quotedExecArgument(program.string()) << " --at-login\n"
       << "Icon=" << applicationIdentifier << "\n"
       << "Terminal=false\n"
       << "X-GNOME-Autostart-enabled=true\n";
  return text.str();
}

std::error_code XdgAutostartEntry::enable() const {
  std::error_code error;
  std::filesystem::create_directories(entryFile_.parent_path(), error);
  if (error) return error;
  return writeFileAtomically(entryFile_, entryText(program_));
}

std::error_code XdgAutostartEntry::disable() const {
  std::error_code error;
  std::filesystem::remove(entryFile_, error);
  if (!error) syncDirectory(entryFile_.parent_path());
  return error;
}

}  // namespace pellowynd
