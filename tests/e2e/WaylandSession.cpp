/*
 * Runs a headless GNOME Shell or KWin with its own home, runtime folder and D-Bus session, and
 * drives its windows from tests. The constructor brings the parts up in order: folders, buses,
 * compositor, X display, then a first script that has to answer. Each step stores what it learned
 * in a field, and environment() hands those fields to every later program, so moving a step
 * changes what the following ones see. The window methods build JavaScript with windowScript(),
 * run it through eval() and read the answer as text; output() runs the command-line tools
 * underneath.
 */
#include "WaylandSession.h"

#include <signal.h>
#include <sys/stat.h>

#include <QRegularExpression>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <sstream>

namespace pellowynd::testing {
namespace {

using namespace std::chrono_literals;

// Wraps text for a POSIX shell. Nothing can be escaped inside single quotes, so each quote closes
// the string, adds an escaped quote and opens it again: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

std::filesystem::path testExtensions() { return std::filesystem::path(PELLOWYND_E2E_WAYLAND_DIR); }

// A bus daemon on a socket of ours; its address.
std::unique_ptr<ProgramRun> startBus(const std::filesystem::path& socket, const std::filesystem::path& log,
                                     const std::vector<std::string>& environment, std::string& address) {
  auto bus = std::make_unique<ProgramRun>("/usr/bin/dbus-daemon",
                                          std::vector<std::string>{"--session", "--nofork", "--nopidfile",
                                                                   "--address=unix:path=" + socket.string()},
                                          environment, log);
  // The address is set only once the socket exists. After 10 seconds without one it stays empty,
  // which the constructor reads as a failed start; the process is returned either way.
  if (waitUntil([&] { return std::filesystem::exists(socket); }, 10s)) address = "unix:path=" + socket.string();
  return bus;
}

}  // namespace

// Each failure stores a message in failure_ and returns early, with ready_ set only by the last
// step. Programs started up to then stay in their fields for the destructor to stop.
WaylandSession::WaylandSession(Compositor compositor, const std::vector<std::filesystem::path>& extensionRoots,
                               const std::vector<std::string>& enabled, int width, int height,
                               const std::vector<std::string>& compositorArguments, const std::string& kwinConfig)
    : compositor_(compositor), home_(folder_ / "home"), runtime_(folder_ / "runtime") {
  std::filesystem::create_directories(home_);
  // The file has to be there before KWin starts; environment() points XDG_CONFIG_HOME at this same
  // .config folder.
  if (!kwinConfig.empty()) {
    std::filesystem::create_directories(home_ / ".config");
    std::ofstream(home_ / ".config/kwinrc") << kwinConfig;
  }
  // The XDG rules want a runtime folder that only its owner can enter, hence mode 0700.
  std::filesystem::create_directories(runtime_);
  ::chmod(runtime_.c_str(), 0700);
  // Must be complete before the first environment() call below, which copies it into
  // XDG_DATA_DIRS. The caller's roots come first and so win over the system folders in a lookup.
  for (const auto& root : extensionRoots) dataDirs_ += root.string() + ":";
  dataDirs_ += (testExtensions() / "share").string() + ":/usr/local/share:/usr/share";
  const bool gnome = compositor_ == Compositor::gnomeShell;
  const std::filesystem::path binary = gnome ? "/usr/bin/gnome-shell" : "/usr/bin/kwin_wayland";
  if (!std::filesystem::exists(binary) || !std::filesystem::exists("/usr/bin/Xwayland") ||
      !std::filesystem::exists("/usr/bin/dbus-daemon")) {
    failure_ = binary.string() + ", Xwayland or dbus-daemon is not installed";
    return;
  }
  // XWayland aborts when the X sockets' folder is missing; an X server run earlier (Xvfb in
  // the other tests) makes it, a fresh machine has none.
  if (!std::filesystem::exists("/tmp/.X11-unix") && ::mkdir("/tmp/.X11-unix", 01777) == 0)
    ::chmod("/tmp/.X11-unix", 01777);
  // At this point environment() has no bus address, display or X authority to pass on; each is
  // added for the programs started after it becomes known.
  bus_ = startBus(runtime_ / "bus", folder_ / "bus.log", environment(), busAddress_);
  // With systemd's seat folder present GNOME Shell asks logind on the system bus: an empty one
  // of ours answers that no such service exists.
  if (gnome && std::filesystem::exists("/run/systemd/seats"))
    systemBus_ = startBus(runtime_ / "system_bus", folder_ / "system-bus.log", environment(), systemBusAddress_);
  // A null systemBus_ means none was needed, so an empty system address counts as a failure only
  // when that bus was started.
  if (busAddress_.empty() || (systemBus_ && systemBusAddress_.empty())) {
    failure_ = "dbus-daemon did not start";
    return;
  }
  const std::string size = std::to_string(width) + "x" + std::to_string(height);
  if (gnome) {
    std::string list;
    for (const auto& uuid : enabled) list += ", '" + uuid + "'";
    list = "['unsafe-mode@pellowynd.test'" + list + "]";
    for (const auto& setting : {"org.gnome.shell enabled-extensions " + shellQuoted(list),
                                std::string("org.gnome.desktop.interface enable-animations false"),
                                std::string("org.gnome.desktop.interface enable-hot-corners false")}) {
      // Written before the shell starts, so that it comes up with these values, and through
      // output(), so that they go to this session's home and bus.
      output("gsettings set " + setting);
    }
    std::vector<std::string> arguments = {"--headless", "--wayland", "--virtual-monitor", size};
    arguments.insert(arguments.end(), compositorArguments.begin(), compositorArguments.end());
    shell_ = start(binary, arguments);
  } else {
    // The packaged binary carries a file capability this machine may not grant (exec fails with
    // EPERM); a plain copy runs.
    const auto copy = folder_ / "kwin_wayland";
    std::filesystem::copy_file(binary, copy);
    ::chmod(copy.c_str(), 0755);
    // The socket name has to equal the WAYLAND_DISPLAY that environment() gives to clients.
    std::vector<std::string> arguments = {"--virtual", "--xwayland", "--width", std::to_string(width), "--height",
                                          std::to_string(height), "--socket", "wayland-0", "--no-lockscreen",
                                          "--no-global-shortcuts", "--no-kactivities"};
    arguments.insert(arguments.end(), compositorArguments.begin(), compositorArguments.end());
    shell_ = start(copy, arguments, {"KWIN_WAYLAND_NO_PERMISSION_CHECKS=1", "KWIN_SCREENSHOT_NO_PERMISSION_CHECKS=1"});
  }
  if (gnome) {
    const QRegularExpression displayLine(QStringLiteral("Using public X11 display (:\\d+)"));
    // Also stops waiting when the shell exits, so a crash is reported at once instead of after 30
    // seconds. The second running() check catches a shell that printed the line and then died.
    if (!waitUntil([&] { return displayLine.match(QString::fromStdString(log())).hasMatch() || !shell_->running(); },
                   30s) ||
        !shell_->running()) {
      failure_ = "gnome-shell did not start: " + log();
      return;
    }
    display_ = displayLine.match(QString::fromStdString(log())).captured(1).toStdString();
  } else {
    // KWin names XWayland's display on its command line only.
    const QRegularExpression xwayland(QStringLiteral("Xwayland\\s+(:\\d+)"));
    // The wait's own result is not needed, as display_ stays empty both on a timeout and when KWin
    // exits. A child listed as "Xwayland :1 ..." gives ":1".
    waitUntil(
        [&] {
          const auto match =
              xwayland.match(QString::fromStdString(output("ps -o args= --ppid " + std::to_string(shell_->pid()))));
          if (match.hasMatch()) display_ = match.captured(1).toStdString();
          return !display_.empty() || !shell_->running();
        },
        30s);
    if (display_.empty()) {
      failure_ = "kwin_wayland did not start XWayland: " + log();
      return;
    }
  }
  // Ready once scripts answer; GNOME Shell starts in the overview, which is closed once the
  // start-up is over (closed earlier, it opens again).
  const std::string startingUp = gnome ? "'' + Main.layoutManager._startingUp" : "return 'false';";
  // An eval() without an answer is nullopt, which differs from "false", so polling goes on while
  // the compositor's scripting is still coming up.
  if (!waitUntil([&] { return eval(startingUp) == std::optional<std::string>("false"); }, 30s)) {
    failure_ = "the compositor did not answer: " + log();
    return;
  }
  // The file's name ends in a part not known beforehand, so it is found by its prefix. Without a
  // match xauthority_ stays empty and environment() leaves XAUTHORITY out.
  for (const auto& entry : std::filesystem::directory_iterator(runtime_)) {
    if (entry.path().filename().string().starts_with(".mutter-Xwaylandauth.")) xauthority_ = entry.path().string();
  }
  // KWin is ready at once. For GNOME Shell each poll asks again for the overview to hide and reads
  // its state in the same script.
  ready_ = !gnome || waitUntil(
                         [&] {
                           return eval("Main.overview.hide(); '' + Main.overview.visible") ==
                                  std::optional<std::string>("false");
                         },
                         10s);
  if (!ready_) failure_ = "the overview did not close";
}

// The compositor goes first because it is a client of both buses. Null entries are normal after a
// constructor that returned early.
WaylandSession::~WaylandSession() {
  for (auto* run : {&shell_, &bus_, &systemBus_}) {
    if (!*run) continue;
    (*run)->signal(SIGTERM);
    (*run)->waitForExit(5s);
    run->reset();
  }
}

// Joins the logs lying directly in the session's folder, the buses' included. Directory order is
// unspecified, so callers search the text for a pattern and do not rely on which program comes
// first.
std::string WaylandSession::log() const {
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(folder_.path()))
    if (entry.path().extension() == ".log") all += readFile(entry.path());
  return all;
}

// Builds the whole environment anew on each call, with nothing inherited from the test process, so
// a result reflects what the constructor had found by then.
std::vector<std::string> WaylandSession::environment(const std::vector<std::string>& extra) const {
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
  // A value not known yet is left out altogether, since an empty DISPLAY or bus address would
  // still count as set for some programs.
  if (!busAddress_.empty()) result.push_back("DBUS_SESSION_BUS_ADDRESS=" + busAddress_);
  if (!systemBusAddress_.empty()) result.push_back("DBUS_SYSTEM_BUS_ADDRESS=" + systemBusAddress_);
  if (!display_.empty()) result.push_back("DISPLAY=" + display_);
  if (!xauthority_.empty()) result.push_back("XAUTHORITY=" + xauthority_);
  result.insert(result.end(), extra.begin(), extra.end());
  return result;
}

std::unique_ptr<ProgramRun> WaylandSession::start(const std::filesystem::path& program,
                                                     const std::vector<std::string>& arguments,
                                                     const std::vector<std::string>& extra) {
  // The counter keeps logs of repeated runs apart, as in trayer-1.log and trayer-2.log, and the
  // .log ending is what makes log() pick them up.
  const auto log = folder_ / (program.filename().string() + "-" + std::to_string(runs_++) + ".log");
  return std::make_unique<ProgramRun>(program, arguments, environment(extra), log);
}

std::unique_ptr<ProgramRun> WaylandSession::startTrayHost() {
  auto host = start("/usr/bin/trayer", {"--edge", "top", "--align", "right", "--widthtype", "pixel", "--width", "200",
                                        "--heighttype", "pixel", "--height", "32", "--SetDockType", "true",
                                        "--SetPartialStrut", "false"});
  // The process alone is not enough: the host counts as started when its window is visible on the
  // X display. On a timeout the null return also drops the process object.
  if (!waitUntil([&] { return !output("xdotool search --onlyvisible --class trayer").empty(); }, 10s)) return nullptr;
  return host;
}

// Returns what the command printed, blocking until it closes its output. Errors and the exit
// status are discarded, so a failed command usually looks like one that printed nothing.
std::string WaylandSession::output(const std::string& command) const {
  std::string prefix = "env -i";
  for (const auto& variable : environment()) {
    prefix += ' ';
    prefix += shellQuoted(variable);
  }
  // The outer shell strips one level of quoting and passes the command whole to the inner sh,
  // which parses it under the cleared environment. Arguments inside the command therefore need
  // their own shellQuoted().
  FILE* pipe = ::popen((prefix + " sh -c " + shellQuoted(command) + " 2>/dev/null").c_str(), "r");
  if (!pipe) return {};
  std::string result;
  char buffer[4096];
  while (const auto got = std::fread(buffer, 1, sizeof buffer, pipe)) result.append(buffer, got);
  ::pclose(pipe);
  return result;
}

// The two compositors take different scripts: GNOME Shell gives the value of the last expression,
// while KWin's text becomes a function body and needs a return. Nullopt means no answer, which is
// distinct from an empty one.
std::optional<std::string> WaylandSession::eval(const std::string& script) const {
  if (compositor_ == Compositor::gnomeShell) {
    // The answer is (true, '<the result as JSON>'); the scripts here give plain strings.
    const auto answer = output("gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell -m org.gnome.Shell.Eval " +
                               shellQuoted(script));
    // An answer of (true, '"false"') gives false without its quotes. A script that threw answers
    // with (false, ...), does not match and becomes nullopt.
    const QRegularExpression pattern(QStringLiteral("^\\(true, '\"?(.*?)\"?'\\)\\s*$"),
                                     QRegularExpression::DotMatchesEverythingOption);
    const auto match = pattern.match(QString::fromStdString(answer));
    if (!match.hasMatch()) return std::nullopt;
    return match.captured(1).toStdString();
  }
  // A KWin script prints its result to KWin's output under a marker of its own.
  const std::string name = "pellowynd-test-" + std::to_string(++scripts_);
  const auto file = folder_ / (name + ".js");
  // The temporary stream closes at the end of this statement, so the file is complete before KWin
  // is told to load it.
  std::ofstream(file) << "print('" << name << "=' + (function () { " << script << " })());\n";
  const std::string scripting = "gdbus call --session -d org.kde.KWin -o /Scripting -m org.kde.kwin.Scripting.";
  // A reply such as (3,) is reduced to 3. A failed call leaves no digits, and then there is
  // nothing to start or unload.
  const auto id = QString::fromStdString(output(scripting + "loadScript " + shellQuoted(file.string()) + " " + name))
                      .remove(QRegularExpression(QStringLiteral("[^0-9]")));
  if (id.isEmpty()) return std::nullopt;
  // Not its own object's run(): KWin numbers scripts by their count, so that path may be taken.
  output(scripting + "start");
  // The equals sign belongs to the marker: without it, pellowynd-test-1 would also match the line
  // of pellowynd-test-10. Only the first line of a result is captured.
  const QRegularExpression line(QString::fromStdString(name) + QStringLiteral("=([^\\n]*)"));
  std::optional<std::string> result;
  // The result arrives through the compositor's log some time after the start call, so it is
  // polled for. A script that throws prints no marker and costs the full 5 seconds.
  waitUntil(
      [&] {
        const auto match = line.match(QString::fromStdString(log()));
        if (match.hasMatch()) result = match.captured(1).toStdString();
        return result.has_value();
      },
      5s);
  output(scripting + "unloadScript " + name);
  return result;
}

// Puts the first window of the class into w and appends the body. Without such a window KWin
// answers with an empty string, while in GNOME Shell w is undefined and a body using its members
// throws, giving nullopt. The class name is pasted between single quotes, so it must contain
// neither quotes nor backslashes.
std::string WaylandSession::windowScript(const std::string& wmClass, const std::string& body) const {
  if (compositor_ == Compositor::gnomeShell)
    return "const w = global.display.list_all_windows().find(w => w.get_wm_class() === '" + wmClass + "'); " + body;
  return "var w = workspace.clientList().filter(function (c) { return String(c.resourceClass) === '" + wmClass +
         "'; })[0]; if (!w) return ''; " + body;
}

std::optional<QRect> WaylandSession::frameOf(const std::string& wmClass) const {
  const auto answer = eval(windowScript(
      wmClass, compositor_ == Compositor::gnomeShell
                   ? "const r = w.get_frame_rect(); [r.x, r.y, r.width, r.height].join(',')"
                   : "var r = w.frameGeometry; return [r.x, r.y, r.width, r.height].join(',');"));
  if (!answer) return std::nullopt;
  std::istringstream in(*answer);
  int x, y, w, h;
  char comma;
  // Reads text such as 10,20,300,200. The empty answer for a missing KWin window fails at the
  // first number and gives nullopt too.
  if (!(in >> x >> comma >> y >> comma >> w >> comma >> h)) return std::nullopt;
  return QRect(x, y, w, h);
}

bool WaylandSession::activate(const std::string& wmClass) const {
  const bool gnome = compositor_ == Compositor::gnomeShell;
  eval(windowScript(wmClass, gnome ? "w.activate(global.get_current_time())" : "workspace.activeClient = w; return '';"));
  // Focus may change only after the request has returned, so the state is asked for until it
  // holds. A missing window never answers "true" and ends as false.
  return waitUntil(
      [&] {
        return eval(windowScript(wmClass, gnome ? "'' + (global.display.focus_window === w)"
                                                : "return '' + (workspace.activeClient === w);")) ==
               std::optional<std::string>("true");
      },
      5s);
}

// The script's answer is dropped, so a missing window goes unnoticed here, and a caller that
// depends on the new frame has to check it with frameOf().
void WaylandSession::moveResize(const std::string& wmClass, const QRect& frame) const {
  const std::string x = std::to_string(frame.x()), y = std::to_string(frame.y()),
                    width = std::to_string(frame.width()), height = std::to_string(frame.height());
  eval(windowScript(wmClass, compositor_ == Compositor::gnomeShell
                                 ? "w.move_resize_frame(true, " + x + ", " + y + ", " + width + ", " + height + ")"
                                 : "w.frameGeometry = {x: " + x + ", y: " + y + ", width: " + width +
                                       ", height: " + height + "}; return '';"));
}

void WaylandSession::move(const std::string& wmClass, const QPoint& to) const {
  const std::string x = std::to_string(to.x()), y = std::to_string(to.y());
  // KWin is given a whole rectangle, so the current size is read first and written back with the
  // new position.
  eval(windowScript(wmClass, compositor_ == Compositor::gnomeShell
                                 ? "w.move_frame(true, " + x + ", " + y + ")"
                                 : "var r = w.frameGeometry; w.frameGeometry = {x: " + x + ", y: " + y +
                                       ", width: r.width, height: r.height}; return '';"));
}

void WaylandSession::setMinimized(const std::string& wmClass, bool minimized) const {
  eval(windowScript(wmClass, compositor_ == Compositor::gnomeShell
                                 ? (minimized ? "w.minimize()" : "w.unminimize()")
                                 : std::string("w.minimized = ") + (minimized ? "true" : "false") + "; return '';"));
}

// Returns an RGB32 image from either compositor, or a null image when the capture failed. The file
// number comes from the counter that start() also uses, so no earlier capture is overwritten or
// read again.
QImage WaylandSession::screenshot() {
  const auto file = folder_ / ("screen-" + std::to_string(runs_++) + ".png");
  if (compositor_ == Compositor::gnomeShell) {
    output("gdbus call --session -d org.gnome.Shell -o /org/gnome/Shell/Screenshot -m "
           "org.gnome.Shell.Screenshot.Screenshot false false " +
           shellQuoted(file.string()));
  } else {
    // On this path the file holds raw pixels despite its ending, and the helper prints the four
    // numbers needed to interpret them.
    std::istringstream info(output(std::string(PELLOWYND_E2E_WAYLAND_DIR "/kwin_screenshot.py ") + shellQuoted(file.string())));
    int width = 0, height = 0, stride = 0, format = 0;
    // The format is cast to a QImage enum below, so a number outside its range is refused first,
    // as is incomplete helper output.
    if (!(info >> width >> height >> stride >> format) || format <= 0 || format >= QImage::NImageFormats) return {};
    const auto pixels = readFile(file);
    // QImage trusts the given dimensions, so a short file would be read past its end. With a
    // stride of 5120 and a height of 800, at least 4096000 bytes are needed.
    if (pixels.size() < static_cast<std::size_t>(stride) * static_cast<std::size_t>(height)) return {};
    return QImage(reinterpret_cast<const uchar*>(pixels.data()), width, height, stride, QImage::Format(format))
        .convertToFormat(QImage::Format_RGB32);
  }
  return QImage(QString::fromStdString(file.string())).convertToFormat(QImage::Format_RGB32);
}

// Finds only windows on the X display whose recorded process is pid; a native Wayland window has
// no X window and does not appear.
std::vector<QRect> WaylandSession::visibleX11WindowsOf(pid_t pid) const {
  std::vector<QRect> windows;
  std::istringstream ids(output("xdotool search --onlyvisible --pid " + std::to_string(pid)));
  std::string id;
  while (ids >> id) {
    // The four values stand on separate lines, so the dot has to match newlines as well. Positions
    // may be negative for a window partly off the screen.
    const QRegularExpression pattern(
        QStringLiteral("Absolute upper-left X:\\s+(-?\\d+).*Absolute upper-left Y:\\s+(-?\\d+).*"
                       "Width:\\s+(\\d+).*Height:\\s+(\\d+)"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto match = pattern.match(QString::fromStdString(output("xwininfo -id " + id)));
    // A window closed between the search and this query yields no match and is skipped.
    if (match.hasMatch())
      windows.emplace_back(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
                           match.captured(4).toInt());
  }
  return windows;
}

}  // namespace pellowynd::testing
