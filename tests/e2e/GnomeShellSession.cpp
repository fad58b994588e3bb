/*
 * Runs a headless GNOME Shell on D-Bus daemons of its own, inside a temporary folder, and inspects
 * and steers it from outside. The constructor brings things up in a fixed order: folders, buses,
 * settings, shell, X display, overview closed. What each step learns goes into fields that
 * environment() reads, so a process started later sees more than an earlier one. Queries go
 * through output(), which runs a shell command in that environment, and eval() builds on it to run
 * JavaScript inside the shell. A step that fails leaves its reason in failure_ and ends the
 * start-up there.
 */
#include "GnomeShellSession.h"

#include <signal.h>
#include <sys/stat.h>

#include <QRegularExpression>
#include <chrono>
#include <cstdio>
#include <sstream>

namespace pellowynd::testing {
namespace {

using namespace std::chrono_literals;

// Inside single quotes a shell takes everything literally except the quote itself, so each one
// closes the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'. Quoting can
// be nested, which eval() relies on: its script is quoted once there and again, with the whole
// command, in output().
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::filesystem::path testExtensions() { return std::filesystem::path(PELLOWYND_E2E_WAYLAND_DIR); }

// A bus daemon on a socket of ours; its address.
std::unique_ptr<ProgramRun> startBus(const std::filesystem::path& socket, const std::filesystem::path& log,
                                     const std::vector<std::string>& environment, std::string& address) {
  // With --nofork the daemon stays the very process ProgramRun started, so the destructor's
  // SIGTERM reaches it.
  auto bus = std::make_unique<ProgramRun>("/usr/bin/dbus-daemon",
                                          std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                                                   "--address=unix:path=" + socket.string()},
                                          environment, log);
  // The address is filled in only once the socket exists; an address still empty after 10 seconds
  // is how the constructor recognises a failed start.
  if (waitUntil([&] { return std::filesystem::exists(socket); }, 10s)) address = "unix:path=" + socket.string();
  return bus;
}

}  // namespace

GnomeShellSession::GnomeShellSession(const std::vector<std::filesystem::path>& extensionRoots,
                                     const std::vector<std::string>& enabled, int width, int height)
    : home_(folder_ / "home"), runtime_(folder_ / "runtime") {
  std::filesystem::create_directories(home_);
  std::filesystem::create_directories(runtime_);
  ::chmod(runtime_.c_str(), 0700);
  // The caller's roots come before the test extensions and the system folders, since earlier
  // entries of XDG_DATA_DIRS take precedence. Roots /a and /b give "/a:/b:" followed by the rest.
  for (const auto& root : extensionRoots) dataDirs_ += root.string() + ":";
  dataDirs_ += (testExtensions() / "share").string() + ":/usr/local/share:/usr/share";
  if (!std::filesystem::exists("/usr/bin/gnome-shell") || !std::filesystem::exists("/usr/bin/Xwayland") ||
      !std::filesystem::exists("/usr/bin/dbus-daemon")) {
    failure_ = "gnome-shell, Xwayland or dbus-daemon is not installed";
    return;
  }
  bus_ = startBus(runtime_ / "bus", folder_ / "bus.log", environment(), busAddress_);
  // With systemd's seat folder present the shell asks logind on the system bus: an empty one
  // of ours answers that no such service exists.
  if (std::filesystem::exists("/run/systemd/seats"))
    systemBus_ = startBus(runtime_ / "system_bus", folder_ / "system-bus.log", environment(), systemBusAddress_);
  // systemBus_ is null when there is no seat folder, and then its empty address is no failure.
  if (busAddress_.empty() || (systemBus_ && systemBusAddress_.empty())) {
    failure_ = "dbus-daemon did not start";
    return;
  }
  std::string list;
  for (const auto& uuid : enabled) list += (list.empty() ? "'" : ", '") + uuid + "'";
  list = "['unsafe-mode@pellowynd.test'" + std::string(list.empty() ? "" : ", ") + list + "]";
  // Set before the shell starts, so that it comes up with them; output() returns only when each
  // gsettings call has ended.
  for (const auto& setting :
       {"org.gnome.shell enabled-extensions " + shellQuoted(list), std::string("org.gnome.desktop.interface enable-animations false"),
        std::string("org.gnome.desktop.interface enable-hot-corners false")}) {
    output("gsettings set " + setting);
  }
  shell_ = start("/usr/bin/gnome-shell", {"--headless", "--wayland", "--virtual-monitor",
                                          std::to_string(width) + "x" + std::to_string(height)});
  const QRegularExpression displayLine(QStringLiteral("Using public X11 display (:\\d+)"));
  // The wait also ends when the shell dies, so a crash is reported at once instead of after 30
  // seconds. The second running() check then tells that case from success.
  if (!waitUntil([&] { return displayLine.match(QString::fromStdString(log())).hasMatch() || !shell_->running(); },
                 30s) ||
      !shell_->running()) {
    failure_ = "gnome-shell did not start: " + log();
    return;
  }
  // From here on environment() passes DISPLAY, which the X11 tools in visibleX11WindowsOf() need.
  display_ = displayLine.match(QString::fromStdString(log())).captured(1).toStdString();
  // Ready once Eval answers (our test extension is enabled by then) and the start-up is over; the
  // session starts in the overview, which is closed after that (closed earlier, it opens again).
  if (!waitUntil([&] { return eval("'' + Main.layoutManager._startingUp") == std::optional<std::string>("false"); },
                 30s)) {
    failure_ = "gnome-shell did not answer: " + log();
    return;
  }
  // The authority file's name ends in a changing suffix, so it is found by its prefix.
  for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
    if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth.")) xauthority_ = entry.path().string();
  }
  // Each poll asks again for the overview to be hidden, not just whether it is. The '' + turns the
  // boolean into a string, which eval() returns as plain false.
  ready_ = waitUntil(
      [&] { return eval("Main.overview.hide(); '' + Main.overview.visible") == std::optional<std::string>("false"); },
      10s);
  if (!ready_) failure_ = "the overview did not close";
}

GnomeShellSession::~GnomeShellSession() {
  // The shell goes first, while the buses it talks to are still there. After an early return of
  // the constructor some of these are null.
  for (auto* run : {&shell_, &bus_, &systemBus_}) {
    if (!*run) continue;
    (*run)->signal(SIGTERM);
    (*run)->waitForExit(5s);
    run->reset();
  }
}

// Joins the logs of the buses and of everything run by start(). Directory order is unspecified, so
// the parts are not in order of time.
std::string GnomeShellSession::log() const {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    if (entry.path().extension() == ".log") all += readFile(entry.path());
  return all;
}

std::vector<std::string> GnomeShellSession::environment(const std::vector<std::string>& extra) const {
  std::vector<std::string> result = {
      "HOME=" + home_.string(),
      "XDG_CONFIG_HOME=" + (home_ / ".config").string(),
      "XDG_CACHE_HOME=" + (home_ / ".cache").string(),
      "XDG_DATA_HOME=" + (home_ / ".local/share").string(),
      "XDG_STATE_HOME=" + (home_ / ".local/state").string(),
      "XDG_RUNTIME_DIR=" + runtime_.string(),
      "XDG_DATA_DIRS=" + dataDirs_,
      "XDG_SESSION_TYPE=wayland",
      "XDG_CURRENT_DESKTOP=GNOME",
      "WAYLAND_DISPLAY=wayland-0",
      "PATH=/usr/local/bin:/usr/bin:/bin",
      "LANG=C.UTF-8",
  };
  // These are left out until known, rather than passed as empty values.
  if (!busAddress_.empty()) result.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  if (!systemBusAddress_.empty()) result.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systemBusAddress_);
  if (!display_.empty()) result.push_back("DISPLAY=" + display_);
  if (!xauthority_.empty()) result.push_back("XAUTHORITY=" + xauthority_);
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

std::unique_ptr<ProgramRun> GnomeShellSession::start(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments,
                                                     const std::vector<std::string>& extra) {
  // The counter, shared with screenshot(), keeps a second run of the same program from reusing a
  // log's name. The .log ending is what log() looks for.
  const auto log = folder_ / (program.filename().string() + "-" + std::to_string(runs_++) + ".log");
  return std::make_unique<ProgramRun>(program, arguments, environment(extra), log);
}

std::string GnomeShellSession::output(const std::string& command) const {
  // env -i drops the test program's own variables, so the command can't reach the developer's real
  // session. Error output and the exit status are discarded: a failed command shows only in what
  // it printed, often nothing.
  std::string prefix = "env -i";
  for (const auto& variable : environment()) prefix += " " + shellQuoted(variable);
  FILE* pipe = ::popen((prefix + " sh -c " + shellQuoted(command) + " 2>/dev/null").c_str(), "r");
  if (!pipe) return {};
  std::string result;
  char buffer[4096];
  while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe)) result.append(buffer, got);
  ::pclose(pipe);
  return result;
}

std::optional<std::string> GnomeShellSession::eval(const std::string& script) const {
  // The answer is (true, '<the result as JSON>'); the scripts here give plain strings.
  const auto answer = output("gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell -m org.gnome.Shell.Eval " +
                             shellQuoted(script));
  // The optional double quotes strip the JSON quoting of a string: (true, '"false"') gives false.
  // A script without a result answers (true, '') and gives an empty string, which still counts as
  // success; a script that throws answers with false and gives none.
  const QRegularExpression pattern(QStringLiteral("^\\(true, '\"?(.*?)\"?'\\)\\s*$"),
                                   QRegularExpression::DotMatchesEverythingOption);
  const auto match = pattern.match(QString::fromStdString(answer));
  if (!match.hasMatch()) return std::nullopt;
  return match.captured(1).toStdString();
}

std::optional<QRect> GnomeShellSession::frameOf(const std::string& wmClass) const {
  // Without such a window find() gives undefined, the script throws and eval() returns none.
  // Otherwise the answer reads like 100,100,800,560.
  const auto answer =
      eval("const w = global.display.list_all_windows().find(w => w.get_wm_class() === '" + wmClass +
           "'); const r = w.get_frame_rect(); [r.x, r.y, r.width, r.height].join(',')");
  if (!answer) return std::nullopt;
  std::istringstream in(*answer);
  int x, y, w, h;
  char comma;
  if (!(in >> x >> comma >> y >> comma >> w >> comma >> h)) return std::nullopt;
  return QRect(x, y, w, h);
}

bool GnomeShellSession::activate(const std::string& wmClass) const {
  const std::string find = "global.display.list_all_windows().find(w => w.get_wm_class() === '" + wmClass + "')";
  // Tests only whether the script ran, as activate() returns nothing. The focus may follow later,
  // hence the polling below.
  if (!eval(find + ".activate(global.get_current_time())")) return false;
  return waitUntil([&] { return eval("'' + (global.display.focus_window === " + find + ")") == std::optional<std::string>("true"); },
                   5s);
}

QImage GnomeShellSession::screenshot() {
  // The shell writes the picture itself, so it gets a full path and a new name each time. The two
  // false arguments leave out the pointer and the flash. If no file was written, the image is
  // null.
  const auto file = folder_ / ("screen-" + std::to_string(runs_++) + ".png");
  output("gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell/Screenshot -m "
         "org.gnome.Shell.Screenshot.Screenshot false false " +
         shellQuoted(file.string()));
  return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

std::vector<QRect> GnomeShellSession::visibleX11WindowsOf(pid_t pid) const {
  std::vector<QRect> windows;
  std::istringstream ids(output("xdotool search --onlyvisible --pid " + std::to_string(pid)));
  std::string id;
  while (ids >> id) {
    const QRegularExpression pattern(
        QStringLiteral("Absolute upper-left X:\\s+(-?\\d+).*Absolute upper-left Y:\\s+(-?\\d+).*"
                       "Width:\\s+(\\d+).*Height:\\s+(\\d+)"),
        QRegularExpression::DotMatchesEverythingOption);
    // A window that closed since the search yields no match and is skipped. Positions may be
    // negative, for a window partly off the screen.
    const auto match = pattern.match(QString::fromStdString(output("xwininfo -id " + id)));
    if (match.hasMatch())
      windows.emplace_back(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                           match.captured(4).toInt());
  }
  return windows;
}

}  // namespace pellowynd::testing
