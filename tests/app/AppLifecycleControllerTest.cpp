/*
 * Checks that the lifecycle controller calls start and stop at most once each, in order, and
 * tolerates having neither set. The callbacks append to a log, so one string comparison covers
 * both count and order.
 */
#include "app/AppLifecycleController.h"

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <string>

namespace pellowynd {
namespace {

struct Calls {
  std::string log;
  AppLifecycleController controller;
  Calls() {
    // The callbacks capture this, so a Calls object must stay where it was built.
    controller.start = [this] { log += "start "; };
    controller.stop = [this] { log += "stop "; };
  }
};

TEST(AppLifecycleControllerTest, StartsOnceAtLaunchAndStopsOnlyWhatStarted) {
  {
    Calls c;  // quit before the event loop ran: nothing was started, nothing is stopped
    c.controller.applicationWillTerminate();
    // A launch reported after termination must not start anything either.
    c.controller.applicationDidFinishLaunching();
    EXPECT_EQ(c.log, "");
  }
  {
    Calls c;
    c.controller.applicationDidFinishLaunching();
    c.controller.applicationDidFinishLaunching();
    c.controller.applicationWillTerminate();
    c.controller.applicationWillTerminate();
    EXPECT_EQ(c.log, "start stop ");
  }
  {
    AppLifecycleController bare;  // without functions both moments pass quietly
    bare.applicationDidFinishLaunching();
    bare.applicationWillTerminate();
  }
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // Created before the tests so that a Qt application object exists throughout the run.
  QCoreApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
