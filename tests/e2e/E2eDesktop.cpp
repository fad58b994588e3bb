/*
 * Runs an installed program on a private X display with its own window manager and tray host, and
 * observes it from outside as a user would. The E2eDesktop constructor builds the child
 * environment and starts the window manager; launch() then starts programs as ProgramRun objects,
 * which own their process and kill it when destroyed. Windows, tray icons and menus are found by
 * running xdotool, xprop and xwininfo through output(), which passes their text back in files
 * under the server's home folder. As X clients act asynchronously, nearly every step polls through
 * waitUntil(). Screenshots are judged by the colour helpers at the end.
 */
#include "E2eDesktop.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QRegularExpression>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

#include "support/TempDir.h"

extern char** environ;

namespace pellowynd::testing {
namespace {

// Builds the null-terminated array that execve expects. The pointers lead into the given strings,
// so that vector must outlive the result and stay unchanged while it is in use.
std::vector<char*> pointers(std::vector<std::string>& strings) {
  std::vector<char*> result;
  for (auto& s : strings) result.push_back(s.data());
  result.push_back(nullptr);
  return result;
}

// Makes one shell word of any text. Nothing is special inside single quotes except the quote
// itself, which is closed, escaped and reopened: it's becomes 'it'\''s'.
std::string shellQuoted(const std::string& text) {
  std::string quoted = "'";
  for (const char c : text) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

}  // namespace

// Installs the build once per test process, on the first call, and hands the same path to later
// callers. If the install throws, the static stays uninitialised and the next call tries again.
const std::filesystem::path& installedPrefix() {
  // Declared before prefix because the lambda installs into it; being static, the folder lasts
  // until the process exits.
  static TempDir folder;
  static const std::filesystem::path prefix = [] {
    const auto target = folder / "prefix";
    const std::string command = "cmake --install " + shellQuoted(PELLOWYND_BUILD_DIR) + " --prefix " +
                                shellQuoted(target.string()) + " > " +
                                shellQuoted((folder / "install.log").string()) + " 2>&1";
    if (std::system(command.c_str()) != 0)
      throw std::runtime_error("cmake --install failed: " + readFile(folder / "install.log"));
    return target;
  }();
  return prefix;
}

// Polls every 50 ms and tests the condition before looking at the clock, so an already true
// condition returns at once. The timeout is no hard limit: a slow done() is never interrupted.
bool waitUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    // Asks one last time, as the condition may have come true since the test in the loop head.
    if (std::chrono::steady_clock::now() >= deadline) return done();
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
  return true;
}

ProgramRun::ProgramRun(const std::filesystem::path& program, const std::vector<std::string>& arguments,
                       const std::vector<std::string>& environment, const std::filesystem::path& log) {
  // All strings and arrays are made before the fork. The child of a threaded process may only use
  // async-signal-safe calls until execve, which rules out allocating memory there.
  std::vector<std::string> argv = {program.string()};
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  std::vector<std::string> envp = environment;
  auto argPointers = pointers(argv);
  auto envPointers = pointers(envp);
  const std::string logPath = log.string();
  const pid_t parent = ::getpid();
  pid_ = ::fork();
  if (pid_ == 0) {
    // Dies with the test program, also when that is killed outright.
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent died before prctl took effect, its death signal would never come. A changed
    // parent id reveals that, and the child leaves at once.
    if (::getppid() != parent) ::_exit(1);
    const int devnull = ::open("/dev/null", O_RDONLY);
    ::dup2(devnull, STDIN_FILENO);
    // Both output streams share this one file in append mode, so they interleave in the order of
    // writing. If execve fails, the child ends with 127, the shell's code for a command not found.
    const int out = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(out, STDERR_FILENO);
    ::execve(argPointers[0], argPointers.data(), envPointers.data());
    ::_exit(127);
  }
}

ProgramRun::~ProgramRun() {
  // After the process has been reaped its pid may belong to another one, so only a run not yet
  // seen to end is killed. The waitpid then removes the zombie.
  if (!ended_ && pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
}

// Reaps the process when it has ended. The kernel gives the status out only once, so the outcome
// is kept in ended_, exitCode_ and signalled_, and later calls answer from there.
bool ProgramRun::running() {
  if (ended_) return false;
  int status = 0;
  const pid_t result = ::waitpid(pid_, &status, WNOHANG);
  // With WNOHANG, 0 means that the child exists but has not changed state. An error such as ECHILD
  // falls through and counts as ended, with neither an exit code nor a signal recorded.
  if (result == 0) return true;
  ended_ = true;
  if (result == pid_ && WIFEXITED(status)) exitCode_ = WEXITSTATUS(status);
  if (result == pid_ && WIFSIGNALED(status)) signalled_ = true;
  return false;
}

// Does not stop the program on a timeout. exitCode_ is assigned only after a normal exit, so a
// timeout and a death by signal look alike here; running() tells them apart.
std::optional<int> ProgramRun::waitForExit(std::chrono::milliseconds timeout) {
  waitUntil([this] { return !running(); }, timeout);
  return exitCode_;
}

void ProgramRun::signal(int number) {
  // A process that has ended but was not yet reaped still holds its pid, so the signal cannot
  // reach a stranger.
  if (!ended_) ::kill(pid_, number);
}

E2eDesktop::E2eDesktop() {
  if (!server_.available()) return;
  // The children's environment: the test's, with the desktop's display and folders, and no
  // platform choice of the test's own.
  const auto& folder = server_.home();
  const std::map<std::string, std::string> folders = {
      {"HOME", folder.string()},
      {"XDG_CONFIG_HOME", (folder / ".config").string()},
      {"XDG_CACHE_HOME", (folder / ".cache").string()},
      {"XDG_DATA_HOME", (folder / ".local/share").string()},
      {"XDG_STATE_HOME", (folder / ".local/state").string()},
      {"XDG_RUNTIME_DIR", (folder / "runtime").string()},
      {"DISPLAY", server_.display()},
  };
  // Variables set in the map are dropped here and added afterwards, so that no name appears twice
  // with two values. The session bus address goes too, which keeps the children off the bus of the
  // test's own session.
  for (char** entry = environ; *entry; ++entry) {
    const std::string variable = *entry;
    const std::string name = variable.substr(0, variable.find('='));
    if (folders.contains(name) || name == "QT_QPA_PLATFORM" || name == "DBUS_SESSION_BUS_ADDRESS" ||
        name.starts_with("CODEX_"))
      continue;
    environment_.push_back(variable);
  }
  for (const auto& [name, value] : folders) environment_.push_back(name + "=" + value);

  server_.spawn("openbox");
  // A window manager announces itself by setting this property on the root window. Until then
  // xprop prints a message without "window id".
  windowManagerReady_ = waitUntil(
      [this] {
        return output("xprop -root _NET_SUPPORTING_WM_CHECK").find("window id") != std::string::npos;
      },
      std::chrono::seconds(10));
}

E2eDesktop::~E2eDesktop() = default;

// Returns the standard output of a shell command. The exit status and error text are dropped, so a
// failed command usually shows as an empty string. The counter gives each call its own file.
std::string E2eDesktop::output(const std::string& command) {
  const auto file = server_.home() / ("output-" + std::to_string(runs_++) + ".txt");
  server_.runToEnd(command + " > " + shellQuoted(file.string()) + " 2>/dev/null");
  std::string text = readFile(file);
  std::filesystem::remove(file);
  return text;
}

// Gives the panel the size of trayArea(), the same rectangle in which trayIconOf() later looks for
// icons.
bool E2eDesktop::startTrayHost() {
  const QRect area = trayArea();
  const std::string command =
      "trayer --edge top --align right --widthtype pixel --width " + std::to_string(area.width()) +
      " --heighttype pixel --height " + std::to_string(area.height()) +
      " --transparent false --tint 0xdddddd --SetDockType true --SetPartialStrut false 2>> " +
      shellQuoted((server_.home() / "trayer.log").string());
  // Its panel window maps once it owns the tray selection. A host that dies at its start (it
  // races the window manager for the dock) is started again.
  for (int attempt = 0; attempt < 3; ++attempt) {
    const pid_t pid = server_.spawn(command);
    // The wait also ends early when the host dies. Signal 0 only tests for existence, and a zombie
    // still passes that test, hence the waitpid as well.
    const bool mapped = waitUntil(
        [&] {
          return !output("xdotool search --onlyvisible --class trayer").empty() || ::kill(pid, 0) != 0 ||
                 ::waitpid(pid, nullptr, WNOHANG) == pid;
        },
        std::chrono::seconds(10));
    // A true result may mean a dead host, so the window is searched for once more before success
    // is reported.
    if (mapped && !output("xdotool search --onlyvisible --class trayer").empty()) return true;
    server_.stop(pid);
  }
  return false;
}

E2eDesktop::Window E2eDesktop::openWindow(const QRect& frame, const std::string& identifier,
                                          const std::string& title) {
  return spawnWindow(std::string(PELLOWYND_E2E_CODEX_WINDOW) + " " + std::to_string(frame.x()) + " " +
                         std::to_string(frame.y()) + " " + std::to_string(frame.width()) + " " +
                         std::to_string(frame.height()) + " " + identifier + " " + shellQuoted(title),
                     title);
}

// The helper takes the title before the class, unlike the order of the parameters here.
E2eDesktop::Window E2eDesktop::openAppWindow(const QRect& frame, const std::filesystem::path& program,
                                             const std::string& instance, const std::string& wmClass,
                                             const std::string& title) {
  // spawn() execs the command: the window's _NET_WM_PID is the process running `program`.
  return spawnWindow(shellQuoted(program.string()) + " " + std::to_string(frame.x()) + " " +
                         std::to_string(frame.y()) + " " + std::to_string(frame.width()) + " " +
                         std::to_string(frame.height()) + " " + shellQuoted(instance) + " " +
                         shellQuoted(title) + " " + shellQuoted(wmClass),
                     title);
}

void E2eDesktop::copyOfWindowHelper(const std::filesystem::path& path) {
  std::filesystem::create_directories(path.parent_path());
  std::filesystem::copy_file(PELLOWYND_E2E_CODEX_WINDOW, path,
                             std::filesystem::copy_options::overwrite_existing);
  // Replaces the copied mode with read, write and execute for the owner alone.
  std::filesystem::permissions(path, std::filesystem::perms::owner_all);
}

// Finds the window by its title, which xdotool reads as a regular expression: the anchors exclude
// longer titles, while a dot in the title matches any character. If nothing appears within ten
// seconds the id is empty, but the pid is still returned so that closeWindow() can end the
// process.
E2eDesktop::Window E2eDesktop::spawnWindow(const std::string& command, const std::string& title) {
  const pid_t pid = server_.spawn(command);
  std::string id;
  waitUntil(
      [&] {
        std::istringstream found(
            output("xdotool search --onlyvisible --name " + shellQuoted("^" + title + "$")));
        return static_cast<bool>(found >> id);
      },
      std::chrono::seconds(10));
  if (!id.empty()) activate(id);
  return {id, pid};
}

void E2eDesktop::closeWindow(const Window& window) {
  server_.stop(window.pid);
}

// Expects a decimal window id, as xdotool prints it. Comparing numbers rather than text ignores
// the newline at the end of the output.
bool E2eDesktop::activate(const std::string& window) {
  if (server_.runToEnd("xdotool windowactivate --sync " + window) != 0) return false;
  return waitUntil(
      [&] {
        const std::string active = output("xdotool getactivewindow");
        return !active.empty() && std::stoul(active) == std::stoul(window);
      },
      std::chrono::seconds(5));
}

std::optional<QRect> E2eDesktop::outerFrame(const std::string& window) {
  // The client's place on the root, grown by the decoration the window manager announces.
  const std::string info = output("xwininfo -id " + window);
  const QRegularExpression pattern(
      QStringLiteral(
          "Absolute upper-left X:\\s+(-?\\d+).*Absolute upper-left Y:\\s+(-?\\d+).*Width:\\s+(\\d+).*"
          "Height:\\s+(\\d+)"),
      QRegularExpression::DotMatchesEverythingOption);
  const auto match = pattern.match(QString::fromStdString(info));
  if (!match.hasMatch()) return std::nullopt;
  // The extents come as left, right, top, bottom. A client of 400x300 at (100, 120) with extents
  // 1, 1, 22, 5 gives a frame of 402x327 at (99, 98). Without extents the client's own rectangle
  // is returned.
  QRect frame(match.captured(1).toInt(), match.captured(2).toInt(), match.captured(3).toInt(),
              match.captured(4).toInt());
  const auto extents =
      QRegularExpression(QStringLiteral("= (\\d+), (\\d+), (\\d+), (\\d+)"))
          .match(QString::fromStdString(output("xprop -id " + window + " _NET_FRAME_EXTENTS")));
  if (extents.hasMatch())
    frame.adjust(-extents.captured(1).toInt(), -extents.captured(3).toInt(), extents.captured(2).toInt(),
                 extents.captured(4).toInt());
  return frame;
}

std::unique_ptr<ProgramRun> E2eDesktop::launch(const std::vector<std::string>& arguments,
                                               const std::vector<std::string>& extraEnvironment,
                                               std::optional<std::filesystem::path> program) {
  std::vector<std::string> environment = environment_;
  for (const auto& variable : extraEnvironment) {
    // The name keeps its '=', so HOME= replaces HOME but leaves HOMEPAGE alone. Entries must have
    // the form NAME=value: without '=' the prefix is empty and matches the whole list.
    const std::string name = variable.substr(0, variable.find('=') + 1);
    std::erase_if(environment, [&](const std::string& v) { return v.starts_with(name); });
    environment.push_back(variable);
  }
  const auto log = server_.home() / ("pellowynd-" + std::to_string(runs_++) + ".log");
  // The argument of value_or is evaluated even when a program is given, so the first launch
  // performs the install in either case.
  return std::make_unique<ProgramRun>(program.value_or(installedPrefix() / "bin/pellowynd"), arguments,
                                      environment, log);
}

// Joins the logs of all launches on this desktop, found by the file name prefix that launch()
// uses. The directory order is unspecified, so the text need not be chronological.
std::string E2eDesktop::logOf(const ProgramRun& run) const {
  (void)run;
  std::string all;
  for (const auto& entry : std::filesystem::directory_iterator(server_.home()))
    if (entry.path().filename().string().starts_with("pellowynd-")) all += readFile(entry.path());
  return all;
}

void E2eDesktop::click(const QPoint& point) {
  server_.runToEnd("xdotool mousemove " + std::to_string(point.x()) + " " + std::to_string(point.y()) +
                   " click 1");
}

// Takes the first window of the program, or of its direct children, that lies entirely within the
// tray area.
std::optional<QRect> E2eDesktop::trayIconOf(pid_t pid) {
  for (const auto& window : visibleWindowsOf(pid))
    if (trayArea().contains(window.geometry)) return window.geometry;
  return std::nullopt;
}

bool E2eDesktop::chooseFromTrayMenu(pid_t pid, const QRect& icon, double height,
                                    std::chrono::steady_clock::time_point* itemClicked) {
  std::optional<QRect> menu;
  // A click that only took the focus back from a window that just closed opens no menu: the
  // icon is clicked again then.
  for (int attempt = 0; attempt < 3 && !menu; ++attempt) {
    click(icon.center());
    waitUntil(
        [&] {
          for (const auto& window : visibleWindowsOf(pid))
            if (window.geometry.height() > icon.height() * 1.5 && window.geometry.width() < 400)
              menu = window.geometry;
          return menu.has_value();
        },
        std::chrono::seconds(3));
  }
  if (!menu) return false;
  std::this_thread::sleep_for(std::chrono::milliseconds(200));
  // Taken before the click is sent, so a duration measured from it includes the time xdotool
  // needs.
  if (itemClicked) *itemClicked = std::chrono::steady_clock::now();
  click({menu->x() + menu->width() / 3, menu->y() + static_cast<int>(menu->height() * height)});
  return true;
}

void E2eDesktop::closeWithWindowManager(const std::string& titlePattern) {
  server_.runToEnd("xdotool search --onlyvisible --name " + shellQuoted(titlePattern) +
                   " windowactivate --sync key --clearmodifiers alt+F4");
  // A separate call releases both Alt keys, so that one still held cannot turn the next click or
  // key into a window manager shortcut.
  server_.runToEnd("xdotool keyup Alt_L Alt_R");
}

// Lists direct children only, and of those the ones the main thread started, as the kernel keeps
// this list per thread. A process that is gone gives an empty list.
std::vector<pid_t> E2eDesktop::childrenOf(pid_t pid) {
  std::vector<pid_t> children;
  std::ifstream list("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) + "/children");
  pid_t child = 0;
  while (list >> child) children.push_back(child);
  return children;
}

std::vector<E2eDesktop::WindowInfo> E2eDesktop::visibleWindowsOf(pid_t pid) {
  std::vector<WindowInfo> windows;
  // The program's windows, and those of the window program it started.
  std::string found = output("xdotool search --onlyvisible --pid " + std::to_string(pid));
  for (const pid_t child : childrenOf(pid)) {
    found += '\n';
    found += output("xdotool search --onlyvisible --pid " + std::to_string(child));
  }
  std::istringstream ids(found);
  std::string id;
  while (ids >> id) {
    const std::string info = output("xwininfo -id " + id);
    const QRegularExpression pattern(
        QStringLiteral("\"(.*)\".*Absolute upper-left X:\\s+(-?\\d+).*Absolute upper-left Y:\\s+(-?\\d+).*"
                       "Width:\\s+(\\d+).*Height:\\s+(\\d+)"),
        QRegularExpression::DotMatchesEverythingOption);
    const auto match = pattern.match(QString::fromStdString(info));
    // Skips a window that closed between the search and this query, and one for which xwininfo
    // prints no quoted title.
    if (!match.hasMatch()) continue;
    windows.push_back({id,
                       QRect(match.captured(2).toInt(), match.captured(3).toInt(), match.captured(4).toInt(),
                             match.captured(5).toInt()),
                       match.captured(1).toStdString()});
  }
  return windows;
}

// If the capture fails, the image is null and the pixel helpers below find nothing in it. The
// fixed format gives them plain 8-bit channels.
QImage E2eDesktop::screenshot() {
  const auto file = server_.home() / ("screen-" + std::to_string(runs_++) + ".png");
  server_.runToEnd("import -window root " + shellQuoted(file.string()));
  QImage image(QString::fromStdString(file.string()));
  return image.convertToFormat(QImage::Format_RGB32);
}

// Compares each channel by itself and ignores alpha. With tolerance 10, a red of 210 matches 200
// but 211 does not, however close green and blue are.
bool nearColour(QRgb pixel, QRgb rgb, int tolerance) {
  return std::abs(qRed(pixel) - qRed(rgb)) <= tolerance && std::abs(qGreen(pixel) - qGreen(rgb)) <= tolerance &&
         std::abs(qBlue(pixel) - qBlue(rgb)) <= tolerance;
}

int countPixels(const QImage& image, const QRect& area, QRgb rgb, int tolerance) {
  int count = 0;
  // Clipping keeps pixel() within the image. An area wholly outside it gives an empty rectangle,
  // so the loops do not run and the count is 0.
  const QRect clipped = area.intersected(image.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); ++y)
    for (int x = clipped.left(); x <= clipped.right(); ++x) count += nearColour(image.pixel(x, y), rgb, tolerance);
  return count;
}

// Returns the bounding box of the matching pixels, not a connected shape, so one stray match
// widens it. Matches at (3, 4) and (10, 6) give 8x3 at (3, 4). Fewer than least matches give no
// result.
std::optional<QRect> areaOf(const QImage& image, const QRect& area, QRgb rgb, int least, int tolerance) {
  QRect box;
  int count = 0;
  const QRect clipped = area.intersected(image.rect());
  for (int y = clipped.top(); y <= clipped.bottom(); ++y)
    for (int x = clipped.left(); x <= clipped.right(); ++x) {
      if (!nearColour(image.pixel(x, y), rgb, tolerance)) continue;
      // Uniting with the initial null rectangle yields the pixel's own square, so the first match
      // needs no special case.
      box |= QRect(x, y, 1, 1);
      ++count;
    }
  if (count < least) return std::nullopt;
  return box;
}

}  // namespace pellowynd::testing
