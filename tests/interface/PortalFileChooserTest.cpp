// The file and folder choosers of the two windows: through a stand-in of the desktop portal's
// file chooser on a private session bus (what the windows ask it, and that only the portal's
// own answer to our request counts), and the window's own chooser where no portal answers.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDir>
#include <QQuickItem>
#include <QQuickWindow>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <filesystem>
#include <fstream>

#include "core/state/CharacterImportSerializer.h"
#include "core/support/FileUrl.h"
#include "interface/OffscreenDesktop.h"
#include "interface/PortalFileChooser.h"
#include "interface/SettingsWindowHarness.h"
#include "interface/TovrelArtwork.h"
#include "platform/qt/QtMainQueue.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::SettingsWindowHarness;

testing::TempDir* home = nullptr;

// The portal's file chooser as a desktop runs it, reduced to what the windows use: it records
// each OpenFile call and answers on the request object with the location the test chose.
class PortalStandIn : public QObject {
  Q_OBJECT
  Q_CLASSINFO("D-Bus Interface", "org.freedesktop.portal.FileChooser")

 public:
  explicit PortalStandIn(QDBusConnection connection) : connection_(std::move(connection)) {}

  struct Call {
    QString parentWindow;
    QString title;
    QVariantMap options;
    QString sender;
  };
  std::vector<Call> calls;
  QString answer;        // the URI chosen by the "user"; empty: cancelled
  QString intruderUri;   // sent first on the request object by another bus client, when set
  QDBusConnection* intruder = nullptr;

 public slots:
  QDBusObjectPath OpenFile(const QString& parentWindow, const QString& title, const QVariantMap& options,
                           const QDBusMessage& message) {
    calls.push_back({parentWindow, title, options, message.service()});
    const QString path = PortalFileChooser::requestPathFor(message.service(), options.value("handle_token").toString());
    QTimer::singleShot(50, this, [this, path] {
      if (!intruderUri.isEmpty() && intruder) intruder->send(response(path, intruderUri));
      connection_.send(response(path, answer));
    });
    return QDBusObjectPath(path);
  }

 private:
  static QDBusMessage response(const QString& path, const QString& uri) {
    QDBusMessage signal = QDBusMessage::createSignal(path, "org.freedesktop.portal.Request", "Response");
    QVariantMap results;
    if (!uri.isEmpty()) results.insert("uris", QStringList{uri});
    signal << uint(uri.isEmpty() ? 1 : 0) << results;
    return signal;
  }
  QDBusConnection connection_;
};

// Presses a button from the keyboard (it may lie below the fold of the form).
void press(QQuickWindow* window, QQuickItem* button) {
  ASSERT_NE(button, nullptr);
  button->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(window, Qt::Key_Space);
  testing::runEventsFor(30);
}

void click(QQuickWindow* window, QQuickItem* item) {
  ASSERT_NE(item, nullptr);
  QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                    item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
  testing::runEventsFor(30);
}

// The settings window with an importer that records the file it is given.
struct Window {
  Window() : queue(), harness() {
    harness.state.characterImporter = std::make_shared<CharacterImportSerializer>(
        queue, [this](const std::filesystem::path& file, const std::string&) {
          imported.push_back(file);
          return CharacterImportResult(fail(VornCatalogFailure::of(VornCatalogError::invalidImage)));
        });
  }
  QtMainQueue queue;
  SettingsWindowHarness harness;
  std::vector<std::filesystem::path> imported;
};

class PortalTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (!QDBusConnection::sessionBus().isConnected()) {
      if (qEnvironmentVariable("CI") == "true") FAIL() << "a private session bus (dbus-daemon) is required under CI";
      GTEST_SKIP() << "no private session bus";
    }
    portalBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), "portal"));
    intruderBus = std::make_unique<QDBusConnection>(QDBusConnection::connectToBus(
        QString::fromLocal8Bit(qgetenv("DBUS_SESSION_BUS_ADDRESS")), "intruder"));
    standIn = std::make_unique<PortalStandIn>(*portalBus);
    standIn->intruder = intruderBus.get();
    ASSERT_TRUE(portalBus->registerObject(PortalFileChooser::portalPath, standIn.get(), QDBusConnection::ExportAllSlots));
    ASSERT_TRUE(portalBus->registerService(PortalFileChooser::portalService));
  }
  void TearDown() override {
    if (!portalBus) return;
    portalBus->unregisterService(PortalFileChooser::portalService);
    portalBus->unregisterObject(PortalFileChooser::portalPath);
    QDBusConnection::disconnectFromBus("portal");
    QDBusConnection::disconnectFromBus("intruder");
  }
  std::unique_ptr<QDBusConnection> portalBus;
  std::unique_ptr<QDBusConnection> intruderBus;
  std::unique_ptr<PortalStandIn> standIn;
};

// "Choose…" asks the portal for a folder, titled, starting in the folder already chosen; the
// folder the portal answers is stored.
TEST_F(PortalTest, FolderChooserAsksThePortal) {
  const auto earlier = home->path() / "Assets";
  std::filesystem::create_directories(earlier);
  const auto chosen = home->path() / "Reactions";
  std::filesystem::create_directories(chosen);
  Window w;
  TovrelSettings settings;
  settings.localAssetDirectory = fileUrlText(earlier);
  w.harness.state.setSettings(settings);
  QQuickWindow* window = w.harness.open();
  ASSERT_NE(window, nullptr);
  standIn->answer = QUrl::fromLocalFile(QString::fromStdString(chosen.string())).toString();
  press(window, w.harness.find("chooseFolderButton"));
  ASSERT_TRUE(testing::runEventsUntil([&] { return !w.harness.coordinator.commits.empty(); }, 5000));
  ASSERT_EQ(standIn->calls.size(), 1u);
  const auto& call = standIn->calls.front();
  EXPECT_EQ(call.title, QString("Choose Local Asset Folder"));
  EXPECT_TRUE(call.options.value("directory").toBool());
  EXPECT_EQ(call.options.value("accept_label").toString(), QString("Open"));
  EXPECT_EQ(call.options.value("current_folder").toByteArray(), QByteArray(earlier.c_str()) + '\0');
  EXPECT_EQ(call.sender, QDBusConnection::sessionBus().baseService());
  EXPECT_EQ(w.harness.state.settings().localAssetDirectory, std::optional(fileUrlText(chosen)));
  // The window's own chooser never opened.
  EXPECT_FALSE(w.harness.find("fallbackChooser") && w.harness.find("fallbackChooser")->isVisible());
}

// The import asks for one image, starting in Pictures, with the image filter; only the portal's
// answer counts, not one sent on the request by another client of the bus.
TEST_F(PortalTest, ImportTakesOnlyThePortalsAnswer) {
  const auto pictures = std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString());
  std::filesystem::create_directories(pictures);
  Window w;
  QQuickWindow* window = w.harness.open();
  ASSERT_NE(window, nullptr);
  const auto picture = pictures / "fox.png";
  std::ofstream(picture) << "png";
  standIn->answer = QUrl::fromLocalFile(QString::fromStdString(picture.string())).toString();
  standIn->intruderUri = "file:///etc/passwd";
  press(window, w.harness.find("importButton"));
  ASSERT_TRUE(testing::runEventsUntil([&] { return !w.imported.empty(); }, 5000));
  testing::runEventsFor(200);
  ASSERT_EQ(standIn->calls.size(), 1u);
  const auto& call = standIn->calls.front();
  EXPECT_EQ(call.title, QString("Import Custom Character"));
  EXPECT_FALSE(call.options.value("directory").toBool());
  EXPECT_TRUE(call.options.contains("filters"));
  EXPECT_EQ(call.options.value("current_folder").toByteArray(), QByteArray(pictures.c_str()) + '\0');
  EXPECT_EQ(w.imported, std::vector<std::filesystem::path>{picture});
}

// Cancelled in the portal: nothing changes.
TEST_F(PortalTest, CancelChangesNothing) {
  Window w;
  QQuickWindow* window = w.harness.open();
  ASSERT_NE(window, nullptr);
  standIn->answer.clear();
  press(window, w.harness.find("chooseFolderButton"));
  ASSERT_TRUE(testing::runEventsUntil([&] { return !standIn->calls.empty(); }, 5000));
  testing::runEventsFor(300);
  EXPECT_TRUE(w.harness.coordinator.commits.empty());
  EXPECT_FALSE(w.harness.find("fallbackChooser") && w.harness.find("fallbackChooser")->isVisible());
}

// Without a portal on the bus, the window's own chooser opens: titled, in the window's colours,
// with Open and Cancel; for the import it starts in Pictures and Open waits for a file.
TEST(FallbackChooser, OpensInTheWindowsOwnStyle) {
  const auto pictures = std::filesystem::path(QStandardPaths::writableLocation(QStandardPaths::PicturesLocation).toStdString());
  std::filesystem::create_directories(pictures);
  const auto picture = pictures / "owl.png";
  std::ofstream(picture) << "png";
  Window w;
  QQuickWindow* window = w.harness.open();
  ASSERT_NE(window, nullptr);
  press(window, w.harness.find("importButton"));
  QQuickItem* dialog = nullptr;
  ASSERT_TRUE(testing::runEventsUntil(
      [&] {
        dialog = w.harness.find("fallbackChooserBackground");
        return dialog && dialog->isVisible() && w.harness.find("fallbackChooserEntry_owl.png");
      },
      5000));
  testing::runEventsFor(300);
  EXPECT_EQ(w.harness.find("fallbackChooserTitle")->property("text").toString(), QString("Import Custom Character"));
  EXPECT_EQ(w.harness.find("fallbackChooserPath")->property("text").toString(), QString::fromStdString(pictures.string()));
  QQuickItem* open = w.harness.find("fallbackChooserOpen");
  QQuickItem* cancel = w.harness.find("fallbackChooserCancel");
  ASSERT_NE(open, nullptr);
  ASSERT_NE(cancel, nullptr);
  EXPECT_TRUE(open->isVisible());
  EXPECT_TRUE(cancel->isVisible());
  EXPECT_FALSE(open->isEnabled());  // nothing chosen yet
  // Light text on the opaque dark background.
  const QColor background = dialog->property("color").value<QColor>();
  const QColor text = w.harness.find("fallbackChooserPath")->property("color").value<QColor>();
  EXPECT_DOUBLE_EQ(background.alphaF(), 1.0);
  EXPECT_GT(text.lightnessF() - background.lightnessF(), 0.6);

  click(window, w.harness.find("fallbackChooserEntry_owl.png"));
  EXPECT_TRUE(open->isEnabled());
  click(window, open);
  ASSERT_TRUE(testing::runEventsUntil([&] { return !w.imported.empty(); }, 5000));
  EXPECT_EQ(w.imported, std::vector<std::filesystem::path>{picture});

  // The folder chooser: Open is there from the start and takes the folder shown.
  press(window, w.harness.find("chooseFolderButton"));
  ASSERT_TRUE(testing::runEventsUntil([&] { return w.harness.find("fallbackChooserOpen")->isVisible(); }, 5000));
  testing::runEventsFor(300);
  EXPECT_EQ(w.harness.find("fallbackChooserTitle")->property("text").toString(), QString("Choose Local Asset Folder"));
  EXPECT_TRUE(w.harness.find("fallbackChooserOpen")->isEnabled());
  w.harness.coordinator.clear();
  click(window, w.harness.find("fallbackChooserOpen"));
  ASSERT_EQ(w.harness.coordinator.commits.size(), 1u);
  EXPECT_EQ(w.harness.coordinator.commits.back().localAssetDirectory,
            std::optional(fileUrlText(std::filesystem::path(QDir::homePath().toStdString()))));
}

// A private session bus without service activation (so no real portal can start), alive as
// long as the test program.
pid_t startBus(const testing::TempDir& dir) {
  const auto config = dir.write("bus.conf",
                                "<busconfig><type>session</type><listen>unix:path=" + (dir.path() / "bus").string() +
                                    "</listen><policy context=\"default\"><allow send_destination=\"*\" "
                                    "eavesdrop=\"true\"/><allow eavesdrop=\"true\"/><allow own=\"*\"/></policy>"
                                    "</busconfig>");
  const pid_t pid = fork();
  if (pid == 0) {
    ::prctl(PR_SET_PDEATHSIG, SIGTERM);
    execlp("dbus-daemon", "dbus-daemon", "--nofork", "--nopidfile", ("--config-file=" + config.string()).c_str(),
           static_cast<char*>(nullptr));
    _exit(127);
  }
  for (int i = 0; i < 100 && !std::filesystem::exists(dir.path() / "bus"); ++i) usleep(20000);
  qputenv("DBUS_SESSION_BUS_ADDRESS", QByteArray("unix:path=") + QByteArray::fromStdString((dir.path() / "bus").string()));
  return pid;
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  pellowynd::testing::TempDir folder;
  pellowynd::home = &folder;
  qputenv("HOME", QByteArray::fromStdString(folder.path().string()));
  qputenv("XDG_CONFIG_HOME", QByteArray::fromStdString((folder.path() / ".config").string()));
  const pid_t bus = pellowynd::startBus(folder);
  pellowynd::testing::TempDir screens;
  pellowynd::testing::useOffscreenDesktop(screens, 1920, 1200);
  QApplication app(argc, argv);
  pellowynd::TovrelArtwork::setResourceRoot(QString::fromStdString(folder.path().string()));
  ::testing::InitGoogleTest(&argc, argv);
  const int result = RUN_ALL_TESTS();
  if (bus > 0) {
    kill(bus, SIGTERM);
    waitpid(bus, nullptr, 0);
  }
  return result;
}

#include "PortalFileChooserTest.moc"
