// Every test program keeps what the libraries store per user inside its own temporary home.
#include "support/TestHome.h"

#include <gtest/gtest.h>
#include <pwd.h>
#include <unistd.h>

#include <QGuiApplication>
#include <QMediaPlayer>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QStandardPaths>
#include <cstdlib>
#include <memory>

#include "support/TempDir.h"

namespace pellowynd::testing {
namespace {

namespace fs = std::filesystem;

// Compares the paths as text, without reading the disk. For folder /t/h, the path /t/h/a gives "a"
// and is inside, while /t/x gives "../x" and is not; the folder itself gives "." and counts as
// inside.
bool inside(const fs::path& path, const fs::path& folder) {
  const auto relative = path.lexically_normal().lexically_relative(folder);
  return !relative.empty() && *relative.begin() != "..";
}

// Asks the user database, because HOME already points to the temporary folder.
fs::path realHome() {
  const passwd* entry = ::getpwuid(::getuid());
  return entry && entry->pw_dir ? fs::path(entry->pw_dir) : fs::path();
}

// A missing or unreadable folder sets the error and gives false instead of throwing.
bool holdsAFile(const fs::path& folder) {
  std::error_code error;
  for (auto it = fs::recursive_directory_iterator(folder, error);
       !error && it != fs::recursive_directory_iterator(); it.increment(error))
    if (it->is_regular_file()) return true;
  return false;
}

TEST(TestHome, HomeTheXdgFoldersAndTheSessionBusLieInsideTheTestsOwnFolder) {
  const fs::path home = TestHome::path();
  ASSERT_TRUE(fs::is_directory(home));
  EXPECT_NE(home, realHome());
  EXPECT_EQ(fs::path(std::getenv("HOME")), home);
  for (const char* name :
       {"XDG_CONFIG_HOME", "XDG_CACHE_HOME", "XDG_DATA_HOME", "XDG_STATE_HOME", "XDG_RUNTIME_DIR"}) {
    const char* value = std::getenv(name);
    ASSERT_NE(value, nullptr) << name;
    EXPECT_TRUE(inside(value, home)) << name << "=" << value;
    EXPECT_TRUE(fs::is_directory(value)) << name;
  }
  // An unset variable becomes an empty string, so the next assertion fails with a message rather
  // than reading a null pointer.
  const std::string bus =
      std::getenv("DBUS_SESSION_BUS_ADDRESS") ? std::getenv("DBUS_SESSION_BUS_ADDRESS") : "";
  ASSERT_TRUE(bus.starts_with("unix:path=")) << bus;
  // Skips the ten characters of "unix:path=".
  EXPECT_TRUE(inside(bus.substr(10), home)) << bus;
}

// The QML disk cache and GStreamer's registry, written by the libraries themselves.
TEST(TestHome, TheQmlCacheAndTheGStreamerRegistryAreWrittenThere) {
  ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
  ::setenv("QT_MEDIA_BACKEND", "gstreamer", 1);
  int argc = 1;
  // Qt takes its default application name from argv[0] and uses it in the cache path; the last
  // check looks for the same name in the real home.
  char name[] = "support_test_home_test";
  char* argv[] = {name, nullptr};
  QGuiApplication application(argc, argv);
  const fs::path cache = QStandardPaths::writableLocation(QStandardPaths::CacheLocation).toStdString();
  EXPECT_TRUE(inside(cache, TestHome::path())) << cache;

  TempDir sources;
  const fs::path qml = sources.write("Probe.qml", "import QtQuick\nItem { width: 10; height: 10 }\n");
  {
    QQmlEngine engine;
    QQmlComponent component(&engine, QUrl::fromLocalFile(QString::fromStdString(qml.string())));
    std::unique_ptr<QObject> item(component.create());
    // Creation gives null when the QML does not compile, and the message then says why.
    ASSERT_TRUE(item) << component.errorString().toStdString();
  }
  EXPECT_TRUE(holdsAFile(cache / "qmlcache")) << "no QML disk cache in " << cache;

  { QMediaPlayer player; }
  // Creating a player is enough to load the backend, which writes the registry as it starts.
  EXPECT_TRUE(holdsAFile(TestHome::path() / ".cache/gstreamer-1.0"))
      << "no GStreamer registry in the test's home";

  // And nothing of this program in the real home's cache.
  const fs::path real = realHome();
  // An empty path would turn the next check into one on a relative folder, which could pass
  // without proving anything.
  ASSERT_FALSE(real.empty());
  EXPECT_FALSE(fs::exists(real / ".cache" / name)) << real / ".cache" / name;
}

}  // namespace
}  // namespace pellowynd::testing
