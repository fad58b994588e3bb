// The update alert on a test desktop (Xvfb with openbox): the daily check's message never takes
// the focus from the window the user types in and never blocks the tray menu; a message the user
// asked for comes to the front.
#include "interface/UpdateControllerAlert.h"

#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QDesktopServices>
#include <QLineEdit>
#include <QPushButton>
#include <QSettings>
#include <QWindow>
#include <memory>

#include "interface/MenuContentView.h"
#include "platform/qt/X11PanelDesktop.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::activate;
using testing::activeWindow;
using testing::run;
using testing::spinFor;
using testing::spinUntil;
using testing::XvfbServer;

XvfbServer* server = nullptr;

// Takes the pages the alert opens instead of a browser.
class OpenedPages final : public QObject {
  Q_OBJECT
 public:
  QList<QUrl> pages;
 public slots:
  void open(const QUrl& url) { pages << url; }
};

void clickAt(const QPoint& global) {
  run("xdotool mousemove --sync " + std::to_string(global.x()) + " " + std::to_string(global.y()) +
      " click 1");
}

QPushButton* buttonTitled(QWidget& window, const QString& title) {
  for (QPushButton* button : window.findChildren<QPushButton*>())
    if (button->text() == title) return button;
  return nullptr;
}

bool mapped(QWidget* window) {
  return window && window->isVisible() && window->windowHandle() && window->windowHandle()->isExposed();
}

class UpdateAlertOnX11 : public ::testing::Test {
 protected:
  void SetUp() override {
    PELLOWYND_REQUIRE_X(*server);
    defaults = std::make_unique<QSettings>(QString::fromStdString((folder.path() / "defaults.conf").string()),
                                           QSettings::IniFormat);
    // Not started: no check runs by itself; the outcomes come as the updater reports them.
    updates = std::make_unique<UpdateController>(*defaults, false, QStringList{}, nlohmann::json::object(),
                                                 nullptr);
    alert = std::make_unique<UpdateControllerAlert>(*updates);
    QDesktopServices::setUrlHandler(QStringLiteral("https"), &opened, "open");

    editor = std::make_unique<QLineEdit>();
    editor->setWindowTitle("editor");
    editor->setGeometry(60, 60, 400, 40);
    QObject::connect(editor.get(), &QLineEdit::returnPressed, [this] { ++returns; });
    editor->show();
    ASSERT_TRUE(activate(*editor)) << "the window manager never focused the editor";
    editor->setFocus();
  }
  void TearDown() override { QDesktopServices::unsetUrlHandler(QStringLiteral("https")); }

  // A release found by the daily check (false) or by a check the user asked for (true), as the
  // updater reports it.
  void found(bool askedByUser) {
    UpdateFeedItem item;
    item.version = "9";
    item.shortVersionString = "9.0";
    item.downloadPage = "https://downloads.example.org/pellowynd-9.0";
    UpdateCheckResult result;
    result.kind = UpdateCheckResult::Kind::updateAvailable;
    result.item = item;
    result.message = "Version 9.0 is available.";
    if (askedByUser) {
      emit updates->userAttentionNeeded(result, true);
    } else {
      emit updates->updaterController().checkFinished(result, false);
    }
  }

  pellowynd::testing::TempDir folder;
  std::unique_ptr<QSettings> defaults;
  std::unique_ptr<UpdateController> updates;
  std::unique_ptr<UpdateControllerAlert> alert;
  std::unique_ptr<QLineEdit> editor;
  OpenedPages opened;
  int returns = 0;
};

TEST_F(UpdateAlertOnX11, TheDailyChecksMessageNeitherTakesTheFocusNorBlocksTheTray) {
  found(false);
  QDialog* message = alert->currentMessage();
  ASSERT_TRUE(spinUntil([&] { return mapped(message); }, 10000)) << "no message";
  spinFor(500);
  EXPECT_EQ(activeWindow(), editor->winId()) << "the message took the focus";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  if (const char* keep = std::getenv("PELLOWYND_KEEP_SCREENSHOTS"))
    testing::screenShot().save(QString(keep) + "/update-alert-daily.png");

  // Keys go on to the editor: Return there opens no download page.
  run("xdotool type --delay 20 hello");
  run("xdotool key Return");
  ASSERT_TRUE(spinUntil([&] { return returns == 1; })) << "the editor lost its keys";
  EXPECT_EQ(editor->text(), "hello");
  EXPECT_TRUE(opened.pages.isEmpty());
  EXPECT_TRUE(mapped(message));

  // The tray menu opens and works meanwhile.
  QStringList chosen;
  MenuContentView menu([&](const QString& id) { chosen << id; }, [] {});
  menu.menu().popup(QPoint(600, 300));
  ASSERT_TRUE(spinUntil([&] { return menu.menu().isVisible(); }));
  spinFor(200);
  QAction* settings = menu.menu().actions().value(1);
  ASSERT_NE(settings, nullptr);
  clickAt(menu.menu().mapToGlobal(menu.menu().actionGeometry(settings).center()));
  EXPECT_TRUE(spinUntil([&] { return chosen == QStringList{"settings"}; })) << "the tray menu was blocked";

  // A click on its button still opens the page.
  QPushButton* open = buttonTitled(*message, "Open Download Page");
  ASSERT_NE(open, nullptr);
  clickAt(open->mapToGlobal(open->rect().center()));
  ASSERT_TRUE(spinUntil([&] { return opened.pages.size() == 1; }));
  EXPECT_EQ(opened.pages.front(), QUrl("https://downloads.example.org/pellowynd-9.0"));
  EXPECT_TRUE(spinUntil([&] { return !mapped(alert->currentMessage()); }));
}

TEST_F(UpdateAlertOnX11, AMessageTheUserAskedForComesToTheFront) {
  found(true);
  QDialog* message = alert->currentMessage();
  ASSERT_TRUE(spinUntil([&] { return mapped(message); }, 10000)) << "no message";
  EXPECT_TRUE(spinUntil([&] { return activeWindow() == message->winId(); }, 10000))
      << "the asked-for message stayed behind";
  EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
  if (const char* keep = std::getenv("PELLOWYND_KEEP_SCREENSHOTS"))
    testing::screenShot().save(QString(keep) + "/update-alert-asked.png");
  run("xdotool key Return");
  EXPECT_TRUE(spinUntil([&] { return opened.pages.size() == 1; })) << "Return did not answer it";
  EXPECT_EQ(returns, 0);
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  return pellowynd::testing::runOnDesktop(argc, argv, pellowynd::server);
}

#include "UpdateControllerAlertX11Test.moc"
