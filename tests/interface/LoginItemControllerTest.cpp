/*
 * Checks launch at login from the controller's decisions down to the autostart file. The
 * controller tests use a switch in memory, a settings file in a temporary folder and functions
 * that return the fixture's program path and version, then compare the platform calls made and the
 * record left behind. In the controller, setEnabled is the step at program start and keeps a
 * record of the build that registered; updateRegistration is the user's own change and writes
 * none. The remaining tests cover the entry's path, its quoting and the service that writes it.
 */
#include "interface/LoginItemController.h"

#include <gtest/gtest.h>
#include <sys/wait.h>

#include <QSettings>
#include <cstdlib>

#include "interface/MainAppLoginItemService.h"
#include "platform/linux/XdgAutostartEntry.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::TempDir;

// The platform service as a switch that records every call and can be told to fail.
class RecordingLoginItemService final : public LoginItemServicing {
 public:
  bool enabled = false;
  std::vector<bool> calls;
  bool failRegister = false;
  bool failUnregister = false;

  bool isEnabled() const override { return enabled; }
  Status<LoginItemError> setEnabled(bool on) override {
    // Noted before the outcome is decided, so a refused call is in the list too, while enabled
    // keeps its old value.
    calls.push_back(on);
    if (on ? failRegister : failUnregister) return fail(LoginItemError{"refused by the desktop"});
    enabled = on;
    return Unit{};
  }
};

class LoginItemControllerTest : public ::testing::Test {
 protected:
  // Member order matters: the folder comes before the settings file inside it and is removed after
  // the settings are closed, and the controller comes last because it uses the members above.
  TempDir dir;
  QSettings defaults{QString::fromStdString((dir / "defaults.conf").string()), QSettings::IniFormat};
  std::shared_ptr<RecordingLoginItemService> service = std::make_shared<RecordingLoginItemService>();
  std::filesystem::path installed = "/opt/pellowynd/bin/pellowynd";
  // Read through a function at each check, so a test can move the program after the controller has
  // been built.
  std::filesystem::path running = installed;
  std::string version = "com.tarquelvane.Pellowynd:7";

  LoginItemController controller{service,
                                 [this] { return running; },
                                 [this] { return version; },
                                 defaults,
                                 LoginItemController::defaultRegistrationKey,
                                 installed};

  QVariant record() const { return defaults.value(LoginItemController::defaultRegistrationKey); }
  void storeRecord(const char* text) { defaults.setValue(LoginItemController::defaultRegistrationKey, text); }
};

TEST_F(LoginItemControllerTest, StartWithTheSettingOnBringsTheRegistrationInLineWithThisBuild) {
  struct Case {
    const char* name;
    bool enabled;
    // Compared with the current build, 7. A record of 6, or none beside an active registration,
    // leads to unregistering and registering again, so the calls are false, true. With 7 and an
    // active registration the platform is left alone.
    const char* storedRecord;  // null: none
    std::vector<bool> calls;
  };
  const Case cases[] = {
      {"registered by this build: no platform call", true, "com.tarquelvane.Pellowynd:7", {}},
      {"registered by an older build", true, "com.tarquelvane.Pellowynd:6", {false, true}},
      {"registered without a record", true, nullptr, {false, true}},
      {"removed by the user", false, "com.tarquelvane.Pellowynd:7", {true}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    service->enabled = c.enabled;
    service->calls.clear();
    // Clears what the row before stored, since every row ends with a record of build 7.
    defaults.remove(LoginItemController::defaultRegistrationKey);
    if (c.storedRecord) storeRecord(c.storedRecord);
    ASSERT_TRUE(controller.setEnabled(true).ok());
    EXPECT_EQ(service->calls, c.calls);
    EXPECT_TRUE(service->enabled);
    EXPECT_EQ(record().toString(), "com.tarquelvane.Pellowynd:7");
  }
}

TEST_F(LoginItemControllerTest, StartWithTheSettingOffUnregistersOnlyWhenNeededAndDropsTheRecord) {
  for (const bool enabled : {true, false}) {
    SCOPED_TRACE(enabled);
    service->enabled = enabled;
    service->calls.clear();
    storeRecord("com.tarquelvane.Pellowynd:7");
    ASSERT_TRUE(controller.setEnabled(false).ok());
    // With nothing registered there is nothing to undo, so no call is made, but the record goes in
    // both cases.
    EXPECT_EQ(service->calls, enabled ? std::vector<bool>{false} : std::vector<bool>{});
    // An invalid value means the key is absent; an empty text would still be valid.
    EXPECT_FALSE(record().isValid());
  }
}

TEST_F(LoginItemControllerTest, TheUsersChangeRegistersWithoutARecordAndUnregistersDroppingIt) {
  ASSERT_TRUE(controller.updateRegistration(true).ok());
  EXPECT_EQ(service->calls, std::vector<bool>{true});
  // Without a record, the next start with the setting on finds a registration of unknown build and
  // renews it, as in the case "registered without a record".
  EXPECT_FALSE(record().isValid());

  storeRecord("com.tarquelvane.Pellowynd:7");
  ASSERT_TRUE(controller.updateRegistration(false).ok());
  EXPECT_EQ(service->calls, (std::vector<bool>{true, false}));
  EXPECT_FALSE(record().isValid());
}

TEST_F(LoginItemControllerTest, OnlyTheInstalledProgramMayTurnItOn) {
  // The whole path has to match, not the folder or the file name alone. The empty path is refused
  // like the others.
  const char* const elsewhere[] = {
      "/home/u/src/pellowynd/build/bin/pellowynd",  // a build tree
      "/opt/pellowynd/bin/sub/pellowynd",           // a sub-folder of the installed folder
      "/opt/pellowynd/bin/Pellowynd",               // letter case counts
      "/opt/pellowynd/bin/pellowynd-old",
      "",
  };
  for (const char* path : elsewhere) {
    SCOPED_TRACE(path);
    running = path;
    service->calls.clear();
    const auto atStart = controller.setEnabled(true);
    // ASSERT, because the next line reads the error, which a successful result does not have.
    ASSERT_FALSE(atStart.ok());
    EXPECT_EQ(atStart.error().description,
              "Launch at login can only be registered by an app installed directly in /opt/pellowynd/bin.");
    EXPECT_FALSE(controller.updateRegistration(true).ok());
    EXPECT_TRUE(service->calls.empty());  // refused before the platform is asked
  }
  // Turning it off works from anywhere.
  service->enabled = true;
  EXPECT_TRUE(controller.setEnabled(false).ok());
  EXPECT_FALSE(service->enabled);

  // The same program reached through dot segments is the installed one.
  running = "/opt/pellowynd/bin/../bin/./pellowynd";
  // Once the dot segments are resolved this is /opt/pellowynd/bin/pellowynd, equal to the
  // installed path.
  EXPECT_TRUE(controller.validatedBundleURL().ok());
}

TEST_F(LoginItemControllerTest, APlatformFailureEndsTheOperationAndLeavesTheRecord) {
  service->enabled = true;
  service->failUnregister = true;
  // A record of the older build 6 makes the controller unregister first, which is the call that
  // fails here.
  storeRecord("com.tarquelvane.Pellowynd:6");
  auto result = controller.setEnabled(true);
  ASSERT_FALSE(result.ok());
  EXPECT_EQ(result.error().description, "refused by the desktop");
  // The old record stays, so it still differs from build 7 and the next start tries the renewal
  // again.
  EXPECT_EQ(record().toString(), "com.tarquelvane.Pellowynd:6");

  EXPECT_FALSE(controller.updateRegistration(false).ok());
  EXPECT_EQ(record().toString(), "com.tarquelvane.Pellowynd:6");
  EXPECT_FALSE(controller.setEnabled(false).ok());
  EXPECT_EQ(record().toString(), "com.tarquelvane.Pellowynd:6");

  // With nothing registered, the controller goes straight to registering, so this reaches the
  // other failure.
  service->enabled = false;
  service->failRegister = true;
  EXPECT_FALSE(controller.setEnabled(true).ok());
  EXPECT_EQ(record().toString(), "com.tarquelvane.Pellowynd:6");
}

TEST(LoginItemDefaultsTest, TheRegistrationRecordNamesTheApplicationAndItsBuild) {
  const std::string record = LoginItemController::defaultRegistrationVersion();
  // Searching backwards from position 0 can match at the very start and nowhere else, which makes
  // this a test for the prefix. The size check then asks for a build after the colon.
  EXPECT_EQ(record.rfind("com.tarquelvane.Pellowynd:", 0), 0u) << record;
  EXPECT_GT(record.size(), std::string("com.tarquelvane.Pellowynd:").size());
  EXPECT_EQ(LoginItemController::defaultInstalledProgram().filename(), "pellowynd");
  EXPECT_EQ(LoginItemController::defaultInstalledProgram().parent_path().filename(), "bin");
}

// ---- The autostart entry --------------------------------------------------------------------

TEST(XdgAutostartEntryTest, LivesInTheConfigurationHomesAutostartFolder) {
  // Stands for the environment: it holds its own copy of the variables and gives nothing for a
  // missing one, so the real HOME plays no part.
  const auto lookup = [](std::map<std::string, std::string> variables) {
    return [variables](const char* name) -> std::optional<std::string> {
      const auto found = variables.find(name);
      return found == variables.end() ? std::nullopt : std::optional<std::string>(found->second);
    };
  };
  EXPECT_EQ(XdgAutostartEntry::defaultEntryFile(lookup({{"HOME", "/home/u"}})),
            "/home/u/.config/autostart/com.tarquelvane.Pellowynd.desktop");
  // XDG_CONFIG_HOME replaces the whole of HOME/.config, not just HOME.
  EXPECT_EQ(XdgAutostartEntry::defaultEntryFile(lookup({{"HOME", "/home/u"}, {"XDG_CONFIG_HOME", "/c"}})),
            "/c/autostart/com.tarquelvane.Pellowynd.desktop");
}

TEST(XdgAutostartEntryTest, QuotesTheProgramAsTheDesktopEntryRulesSay) {
  struct Case {
    const char* path;
    const char* exec;
  };
  // A space, a dollar sign or a double quote puts the path in quotes, and inside them the last two
  // get a backslash. A percent sign starts a field code in Exec, so it is doubled, which needs no
  // quotes: 100% becomes 100%%.
  const Case cases[] = {
      {"/usr/local/bin/pellowynd", "/usr/local/bin/pellowynd"},
      {"/home/u/my apps/bin/pellowynd", "\"/home/u/my apps/bin/pellowynd\""},
      {"/opt/$x/bin/pellowynd", "\"/opt/\\$x/bin/pellowynd\""},
      {"/opt/100%/bin/pellowynd", "/opt/100%%/bin/pellowynd"},
      {"/opt/a\"b/pellowynd", "\"/opt/a\\\"b/pellowynd\""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    EXPECT_EQ(XdgAutostartEntry::quotedExecArgument(c.path), c.exec);
  }
}

TEST(MainAppLoginItemServiceTest, RegisteringWritesAValidEntryAndUnregisteringRemovesIt) {
  TempDir dir;
  const auto entry = dir / "config" / "autostart" / "com.tarquelvane.Pellowynd.desktop";
  // The space in the path shows that the quoting reaches the written file. Neither folder above
  // the entry exists yet.
  MainAppLoginItemService service(entry, "/opt/my apps/bin/pellowynd");
  EXPECT_FALSE(service.isEnabled());
  ASSERT_TRUE(service.setEnabled(true).ok());  // creates the folder
  EXPECT_TRUE(service.isEnabled());
  const std::string text = testing::readFile(entry);
  // The line break in the searched text makes --at-login the end of the line, with nothing after
  // it.
  EXPECT_NE(text.find("Exec=\"/opt/my apps/bin/pellowynd\" --at-login\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Type=Application\n"), std::string::npos);

  // The shell returns 0 when the validator is installed. Without it the check is passed over on a
  // developer's machine, but counts as a failure where CI is set.
  if (std::system("command -v desktop-file-validate >/dev/null 2>&1") == 0) {
    const std::string command = "desktop-file-validate '" + entry.string() + "'";
    EXPECT_EQ(std::system(command.c_str()), 0) << text;
  } else if (std::getenv("CI")) {
    ADD_FAILURE() << "desktop-file-validate is missing";
  }

  ASSERT_TRUE(service.setEnabled(false).ok());
  EXPECT_FALSE(std::filesystem::exists(entry));
  EXPECT_FALSE(service.isEnabled());
  EXPECT_TRUE(service.setEnabled(false).ok());  // nothing to remove is no error
}

TEST(MainAppLoginItemServiceTest, AnEntryTheUserSwitchedOffIsNotEnabled) {
  TempDir dir;
  struct Case {
    const char* text;
    bool enabled;
  };
  // Either Hidden=true or the GNOME key set to false switches the entry off, and the absence of
  // both leaves it on. Keys count in the main group alone, so Hidden=true under an action changes
  // nothing.
  const Case cases[] = {
      {"[Desktop Entry]\nType=Application\nExec=pellowynd\n", true},
      {"[Desktop Entry]\nType=Application\nHidden=true\n", false},
      {"[Desktop Entry]\nType=Application\nX-GNOME-Autostart-enabled=false\n", false},
      {"[Desktop Entry]\nHidden=false\n[Desktop Action x]\nHidden=true\n", true},  // another group
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    // Each row overwrites the same file, and the service is built after it has been written.
    const auto entry = dir.write("autostart/com.tarquelvane.Pellowynd.desktop", c.text);
    EXPECT_EQ(MainAppLoginItemService(entry, "/usr/bin/pellowynd").isEnabled(), c.enabled);
  }
  // A folder in the entry's place is no entry, and removing it fails with the platform's error.
  std::filesystem::remove(dir / "autostart/com.tarquelvane.Pellowynd.desktop");
  // The file had to go first, as no folder can be made in its place. The inner folder x keeps the
  // outer one from being empty, which is what makes its removal fail.
  std::filesystem::create_directories(dir / "autostart/com.tarquelvane.Pellowynd.desktop/x");
  MainAppLoginItemService blocked(dir / "autostart/com.tarquelvane.Pellowynd.desktop", "/usr/bin/pellowynd");
  EXPECT_FALSE(blocked.isEnabled());
  const auto removed = blocked.setEnabled(false);
  ASSERT_FALSE(removed.ok());
  // Only the beginning is compared, because what follows depends on the path and the platform's
  // error text.
  EXPECT_EQ(removed.error().description.rfind("Unable to remove the autostart entry ", 0), 0u)
      << removed.error().description;
}

}  // namespace
}  // namespace pellowynd
