// The management window loaded offscreen over a real AppState and a recording coordinator:
// the window's life, the sidebar, the status card in each situation, the quick actions, every
// settings control with its field and binding kind, the disabled states, the readouts in two
// locales, the Updates section and the keyboard and accessibility of every control.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QApplication>
#include <QGuiApplication>
#include <QLocale>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <set>

#include "interface/ManagementWindowHarness.h"
#include "interface/SettingsDiff.h"
#include "interface/SystemSymbols.h"
#include "interface/TovrelArtwork.h"
#include "interface/OffscreenDesktop.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::ManagementWindowHarness;
using testing::RecordingCoordinator;

// Drives the real management window with synthetic clicks and keys, and checks what it shows and
// what it hands on. Each test builds its own harness, puts values in through the state's setters
// or through clicks, and lets events run. Results are then read from visible items found by object
// name, or from the calls and commits that the coordinator and the fake update controller
// recorded. Recordings are cleared after navigation, so that just the action under test is
// counted. An item that is not found reads as "<missing>", which turns a failed lookup into a text
// mismatch instead of a null access.
QString textOf(QQuickItem* item) {
  return item ? item->property("text").toString() : QString("<missing>");
}

using testing::changedFields;
using testing::flatSettings;

TEST(ManagementWindow, IsMadeOnOpenAndReleasedWhenClosedKeepingTheSection) {
  ManagementWindowHarness harness;
  EXPECT_FALSE(harness.controller.isCreated());
  EXPECT_EQ(harness.controller.engine(), nullptr);
  // Qt quits the application by default once lastWindowClosed is emitted, so the spy's count of
  // zero further down shows that closing this window does not end the program.
  QSignalSpy lastWindowClosed(qGuiApp, &QGuiApplication::lastWindowClosed);

  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(window->title(), QString("Pellowynd"));
  EXPECT_EQ(window->size(), QSize(1040, 680));
  EXPECT_EQ(window->minimumSize(), QSize(940, 620));

  harness.select("Reactions");
  // The QPointer turns null when the window object is deleted, which tells deletion apart from
  // mere hiding. The raw pointer dangles after the settle below and must not be used until it is
  // assigned again.
  QPointer<QQuickWindow> closed = window;
  window->close();
  // close() does not release the window on the spot; that happens while these events run.
  harness.settle();
  // The window and its engine are gone; the program goes on.
  EXPECT_TRUE(closed.isNull());
  EXPECT_FALSE(harness.controller.isCreated());
  EXPECT_EQ(harness.controller.engine(), nullptr);
  EXPECT_EQ(lastWindowClosed.count(), 0);

  // Opened again: a new window, with the section that was selected.
  window = harness.open();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_EQ(textOf(harness.find("sectionTitle")), QString("Reactions"));

  // Hidden and shown again before the release runs: the same window stays.
  window->close();
  // Nothing may run the event loop between close and open here. A settle in between would let the
  // pending release finish, and the controller would then make a new window instead of keeping
  // this one.
  harness.controller.open();
  harness.settle();
  EXPECT_EQ(harness.controller.window(), window);
  EXPECT_TRUE(window->isVisible());
}

// Without the wallpaper the background is still the base colour under the darkening gradient and
// the dimming: darkest at the leading edge, lighter towards the trailing one.
TEST(ManagementWindow, BackgroundWithoutWallpaperKeepsItsLayers) {
  ManagementWindowHarness harness;
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  EXPECT_FALSE(harness.controller.hasWallpaper());
  // The picture is measured in device pixels while the window's size is in logical ones, so the
  // sampling points below are multiplied by the ratio of the two widths.
  const QImage picture = window->grabWindow();
  ASSERT_FALSE(picture.isNull());
  const double scale = picture.width() / double(window->width());
  // Base (0.035, 0.025, 0.07) under black at 0.72 at the leading edge and 0.28 at the trailing
  // one, then black at 0.12: the margins left of the sidebar and right of the detail.
  const auto expected = [](double blackAlpha) {
    // Black of a given alpha over a colour leaves the colour times one minus that alpha; the
    // second layer of 0.12 leaves a further 0.88. At the trailing edge the blue is 0.07 * 0.72 *
    // 0.88, about 0.044, or 11 of 255.
    return QColor::fromRgbF(0.035 * (1 - blackAlpha) * 0.88, 0.025 * (1 - blackAlpha) * 0.88,
                            0.07 * (1 - blackAlpha) * 0.88);
  };
  // Both samples lie a few pixels from an edge at half height, in the margins, so that neither the
  // sidebar nor a card covers the background.
  const QColor leading = picture.pixelColor(int(4 * scale), int(340 * scale));
  const QColor trailing = picture.pixelColor(int((window->width() - 3) * scale), int(340 * scale));
  // The gradient loses 0.44 of alpha over 1040 pixels, so the expected alpha is worked out for the
  // exact sample point. Blue comes to about 4 here and 11 at the trailing edge; with a tolerance
  // of 3 the accepted ranges, 1 to 7 and 8 to 14, do not overlap.
  EXPECT_NEAR(leading.blue(), expected(0.72 - 0.44 * 4 / 1040).blue(), 3);
  EXPECT_NEAR(trailing.blue(), expected(0.28 + 0.44 * 3 / 1040).blue(), 3);
  EXPECT_LT(leading.blue(), trailing.blue());
  EXPECT_GT(trailing.blue(), trailing.green());  // the violet base shows through
}

TEST(ManagementWindow, SidebarSelectsWithClicksAndArrowKeys) {
  ManagementWindowHarness harness;
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  // A new window starts on the overview, whose heading differs from its sidebar title; the sidebar
  // entry is still found as sidebar_Overview.
  EXPECT_EQ(textOf(harness.find("sectionTitle")), QString("Tovrel overview"));

  harness.select("Updates");
  EXPECT_EQ(textOf(harness.find("sectionTitle")), QString("Updates"));
  const QStringList titles{"Overview", "Character", "Reactions", "Placement", "Integrations", "Updates"};
  for (const QString& title : titles) {
    SCOPED_TRACE(title.toStdString());
    QQuickItem* button = harness.find("sidebar_" + title);
    ASSERT_NE(button, nullptr);
    // The entries share the inner name sidebarFill, so the lookup is scoped to one entry. An
    // unselected fill stays a visible item and is merely transparent; were it hidden, the lookup
    // would return null.
    QQuickItem* fill = harness.findIn("sidebar_" + title, "sidebarFill");
    ASSERT_NE(fill, nullptr);
    const QColor colour = fill->property("color").value<QColor>();
    if (title == "Updates") {
      EXPECT_NEAR(colour.alphaF(), 0.32, 0.01);
      EXPECT_GT(colour.blueF(), colour.greenF());  // purple
    } else {
      EXPECT_EQ(colour.alpha(), 0);
    }
  }

  // The arrow keys move the selection from the focused entry, and stop at the ends.
  harness.find("sidebar_Updates")->forceActiveFocus(Qt::TabFocusReason);
  // One step up from Updates, the last entry, lands on Integrations.
  QTest::keyClick(window, Qt::Key_Up);
  harness.settle();
  EXPECT_EQ(textOf(harness.find("sectionTitle")), QString("Integrations"));
  // The first Down returns to Updates and the second has nowhere to go, which shows that the
  // selection does not wrap round to the top.
  QTest::keyClick(window, Qt::Key_Down);
  QTest::keyClick(window, Qt::Key_Down);
  harness.settle();
  EXPECT_EQ(textOf(harness.find("sectionTitle")), QString("Updates"));
  // Five presses lead from Updates to Overview; the two extra ones show that the selection stops
  // there.
  for (int i = 0; i < 7; ++i) QTest::keyClick(window, Qt::Key_Up);
  harness.settle();
  EXPECT_EQ(textOf(harness.find("sectionTitle")), QString("Tovrel overview"));
  // The keyboard focus has to travel with the selection, otherwise the next arrow key would start
  // from the wrong entry.
  EXPECT_EQ(window->activeFocusItem(), harness.find("sidebar_Overview"));
}

// One row of the status card test: the sentence and the pause flag are put into the state, and the
// remaining fields are what the card must then show.
struct StatusCase {
  const char* status;
  bool paused;
  const char* symbol;
  QColor colour;
  const char* pauseButton;
  bool accessibilityLink;
};

TEST(ManagementWindow, StatusCardFollowsEachSituation) {
  ManagementWindowHarness harness;
  // The link needs both a status that mentions accessibility and a known command. The command is
  // given here so that the status alone decides; the link is not clicked in this test.
  harness.controller.setAccessibilitySettingsCommand(QStringList{"true"});
  ASSERT_NE(harness.open(), nullptr);
  const QColor green("#32d74b");
  const QColor orange("#ff9f0a");
  // The same waiting sentence appears unpaused and paused, which shows that a pause overrides the
  // healthy symbol and colour. The rows run through one window, so each later row also checks that
  // the card leaves the look of the row before it.
  const StatusCase cases[] = {
      {"Accessibility permission required", false, "exclamationmark.triangle.fill", orange, "Pause", true},
      {"Waiting for Codex or Claude", false, "checkmark.circle.fill", green, "Pause", false},
      {"Waiting for Codex or Claude", true, "pause.circle.fill", orange, "Resume", false},
      {"Unable to save settings: The disk is full.", false, "exclamationmark.triangle.fill", orange, "Pause",
       false},
      {"Sync FAILED", false, "exclamationmark.triangle.fill", orange, "Pause", false},
      {"Task reactions unavailable", false, "exclamationmark.triangle.fill", orange, "Pause", false},
      {"Tovrel visible on Codex", false, "checkmark.circle.fill", green, "Pause", false},
  };
  for (const StatusCase& c : cases) {
    SCOPED_TRACE(c.status + std::string(c.paused ? " (paused)" : ""));
    harness.state.setStatusText(c.status);
    harness.state.setIsPaused(c.paused);
    harness.settle();
    QQuickItem* headline = harness.find("statusHeadline");
    ASSERT_NE(headline, nullptr);
    EXPECT_EQ(textOf(harness.findIn("statusHeadline", "statusSentence")), QString(c.status));
    EXPECT_EQ(textOf(harness.findIn("statusHeadline", "symbolGlyph")), SystemSymbols::glyph(c.symbol));
    EXPECT_EQ(headline->property("color").value<QColor>(), c.colour);
    EXPECT_EQ(textOf(harness.find("pauseButton")), QString(c.pauseButton));
    // The lookup skips hidden items, so a null result means that the link is not shown, whether or
    // not the item exists.
    EXPECT_EQ(harness.find("accessibilityLink") != nullptr, c.accessibilityLink);
  }
}

// A status sentence longer than the card wraps to two lines; the whole sentence stays in the
// text that can be selected and in the tooltip.
TEST(ManagementWindow, ALongStatusWrapsToTwoLinesAndKeepsTheWholeSentence) {
  ManagementWindowHarness harness;
  ASSERT_NE(harness.open(), nullptr);
  const QString sentence =
      "Unable to update launch at login: Launch at login can only be turned on for the program installed "
      "in /usr/local/bin; this one runs from /home/someone/src/pellowynd/build/bin. Install it first, then "
      "turn it on again.";
  harness.state.setStatusText(sentence.toStdString());
  harness.settle();
  QQuickItem* line = harness.findIn("statusHeadline", "statusSentence");
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line->property("text").toString(), sentence);
  EXPECT_TRUE(line->property("readOnly").toBool());
  EXPECT_TRUE(line->property("selectByMouse").toBool());
  // lineCount may include lines that are cut off, so it proves wrapping but not how much is
  // visible. The height checks below settle that.
  EXPECT_GE(line->property("lineCount").toInt(), 2);
  // Takes 1.1 times the pixel size as the height of one line. The limits of 1.5 and 2.6 then
  // accept two lines and reject one or three, with some room for the font's own spacing.
  const double lineHeight = line->property("font").value<QFont>().pixelSize() * 1.1;
  EXPECT_GT(line->height(), lineHeight * 1.5) << "two lines are shown";
  EXPECT_LT(line->height(), lineHeight * 2.6) << "not more than two";
  // The card and the sentence have different parents, so both rectangles are mapped to scene
  // coordinates before their right edges are compared.
  const QRectF card = harness.find("statusCard")->mapRectToScene(harness.find("statusCard")->boundingRect());
  EXPECT_LE(line->mapRectToScene(line->boundingRect()).right(), card.right()) << "wrapped inside its card";

  harness.state.setStatusText("Waiting for Codex or Claude");
  harness.settle();
  EXPECT_LT(line->height(), lineHeight * 1.6) << "a short status takes one line";
}

// "Sync ZAVI" answers where it was pressed: the last sync's failure shows under the button,
// in the overview and in the reactions section.
TEST(ManagementWindow, TheLastSyncFailureShowsUnderTheSyncButton) {
  ManagementWindowHarness harness;
  ASSERT_NE(harness.open(), nullptr);
  EXPECT_EQ(harness.find("syncMessage"), nullptr) << "nothing before a sync";
  const std::string sentence = "No reaction-asset service is configured for this build.";
  harness.state.setZaviSyncError(sentence);
  harness.settle();
  EXPECT_EQ(textOf(harness.find("syncMessage")), QString::fromStdString(sentence));
  // The error stays in the state during the sync and is just not shown; once the flag is cleared
  // below, the message is back without being set again.
  harness.state.setIsSyncingZAVI(true);
  harness.settle();
  EXPECT_EQ(harness.find("syncMessage"), nullptr) << "hidden while a sync runs";
  harness.state.setIsSyncingZAVI(false);
  // Selecting a section clicks and then settles, so the cleared flag has also reached the window
  // when the next line reads the message.
  harness.select("Reactions");
  EXPECT_EQ(textOf(harness.find("syncMessage")), QString::fromStdString(sentence));
  harness.state.setZaviSyncError(std::nullopt);
  harness.settle();
  EXPECT_EQ(harness.find("syncMessage"), nullptr);
}

TEST(ManagementWindow, AccessibilityLinkIsHiddenWhereNoSettingsPageIsKnown) {
  ManagementWindowHarness harness;
  // The status below asks for the link, but without a command there is nothing it could open, so
  // it must stay hidden.
  harness.controller.setAccessibilitySettingsCommand(std::nullopt);
  ASSERT_NE(harness.open(), nullptr);
  harness.state.setStatusText("Accessibility permission required");
  harness.settle();
  EXPECT_EQ(harness.find("accessibilityLink"), nullptr);

  // Stands in for the search for installed programs, so the answer does not depend on the test
  // machine. It finds systemsettings under whatever desktop name is passed, hence the two refusals
  // below come from the desktop name and not from a missing program.
  const auto exists = [](const QString& program) { return program == "systemsettings"; };
  EXPECT_EQ(ManagementWindowController::accessibilitySettingsCommand("KDE", exists),
            (QStringList{"systemsettings", "kcm_access"}));
  EXPECT_FALSE(ManagementWindowController::accessibilitySettingsCommand("GNOME", exists));
  EXPECT_FALSE(ManagementWindowController::accessibilitySettingsCommand("", exists));
}

TEST(ManagementWindow, OverviewTextsAndCards) {
  ManagementWindowHarness harness;
  ASSERT_NE(harness.open(), nullptr);
  // A count of one still reads "1 ZAVI assets": the wording does not change for the singular.
  harness.state.setZaviAssetCount(1);
  // Works on a copy and hands it back whole, so the fields that are not touched keep the state's
  // values.
  TovrelSettings settings = harness.state.settings();
  settings.character.layout = CharacterLayout::wallpaper;
  settings.anchor = OverlayAnchor::bottomRight;
  settings.hoverFadeEnabled = false;
  settings.reactionSoundsEnabled = false;
  settings.mode = TovrelMode::persistent;
  harness.state.setSettings(settings);
  harness.settle();

  // Four spaces separate the two halves of the line, and the middle dots are written as escapes
  // that fromUtf8 decodes.
  EXPECT_EQ(textOf(harness.find("contextLine")),
            QString::fromUtf8("Active app \u00b7 No supported app    Character \u00b7 None"));
  EXPECT_EQ(textOf(harness.findIn("modeCapsule", "modeText")), QString("Persistent"));
  const QStringList library = harness.textsIn("reactionLibraryCard", "summaryRow");
  const QStringList placement = harness.textsIn("placementSummaryCard", "summaryRow");
  // textsIn returns visible rows in tree order, so comparing whole lists checks the order and the
  // absence of extra rows as well as the wording.
  EXPECT_EQ(library, (QStringList{"1 ZAVI assets", "Audio muted", "Not synced this session"}));
  // The layout and the anchor are shown by their identifiers, such as bottomRight, and not as
  // spaced words.
  EXPECT_EQ(placement, (QStringList{QString::fromUtf8("Sticker \u00b7 wallpaper"),
                                    QString::fromUtf8("Reaction \u00b7 bottomRight"),
                                    QString::fromUtf8("Hover fade \u00b7 Off")}));

  // Desktop-app cards: none active, then Claude in front.
  EXPECT_EQ(textOf(harness.findIn("desktopAppCard_codex", "symbolTitle")), QString("Available when open"));
  EXPECT_EQ(textOf(harness.findIn("desktopAppCard_claude", "symbolTitle")), QString("Available when open"));
  // Comparing with a list of one also shows that the card has a single visible caption.
  EXPECT_EQ(harness.textsIn("desktopAppCard_codex", "desktopAppCaption"),
            QStringList{ManagementWindowHarness::compatibilitySentence});
  harness.state.setActiveDesktopApplication(TovrelDesktopApplication::claude);
  harness.settle();
  // The Codex card must keep its text: bringing one application to the front changes that
  // application's card alone.
  EXPECT_EQ(textOf(harness.findIn("desktopAppCard_codex", "symbolTitle")), QString("Available when open"));
  EXPECT_EQ(textOf(harness.findIn("desktopAppCard_claude", "symbolTitle")), QString("Frontmost"));
  EXPECT_TRUE(
      textOf(harness.find("contextLine")).startsWith(QString::fromUtf8("Active app \u00b7 Claude    ")));
}

TEST(ManagementWindow, QuickActionsCallTheCoordinator) {
  ManagementWindowHarness harness;
  ASSERT_NE(harness.open(), nullptr);
  RecordingCoordinator& coordinator = harness.coordinator;
  AppState& state = harness.state;

  harness.click(harness.find("nextReactionButton"));
  EXPECT_EQ(coordinator.operations(), std::vector<std::string>{"nextReaction"});

  coordinator.clear();
  bool hiddenWhenPresented = false;
  // Samples the flag while updatePresentation is being called. Reading it after the click would
  // show that the state is hidden, but not that it was hidden before the presentation was updated.
  coordinator.onCall = [&](const RecordingCoordinator::Call& call) {
    if (call.operation == "updatePresentation") hiddenWhenPresented = state.isTemporarilyHidden();
  };
  harness.click(harness.find("hideTemporarilyButton"));
  EXPECT_EQ(coordinator.operations(), std::vector<std::string>{"updatePresentation"});
  EXPECT_FALSE(coordinator.calls.at(0).flag);
  EXPECT_TRUE(hiddenWhenPresented);

  coordinator.clear();
  harness.click(harness.find("syncButton"));
  // Stops the test on a mismatch, because the next line reads the first recorded call.
  ASSERT_EQ(coordinator.operations(), std::vector<std::string>{"startZAVISync"});
  EXPECT_TRUE(coordinator.calls.at(0).flag);
  // While a sync runs the button is disabled; the other actions stay usable.
  state.setIsSyncingZAVI(true);
  harness.settle();
  EXPECT_FALSE(harness.find("syncButton")->isEnabled());
  EXPECT_TRUE(harness.find("nextReactionButton")->isEnabled());
  EXPECT_TRUE(harness.find("pauseButton")->isEnabled());

  coordinator.clear();
  harness.click(harness.find("pauseButton"));
  EXPECT_EQ(coordinator.operations(), std::vector<std::string>{"pause"});

  // Resume clears the pause and the hiding before the signal sources restart.
  coordinator.clear();
  // Both flags are set directly, so the button reads as Resume whatever the recorded pause above
  // did to the state.
  state.setIsPaused(true);
  state.setIsTemporarilyHidden(true);
  harness.settle();
  // Both locals start as true, so the checks below pass just when the callback has run and has
  // seen the two flags cleared.
  bool pausedAtRestart = true;
  bool hiddenAtRestart = true;
  coordinator.onCall = [&](const RecordingCoordinator::Call& call) {
    // The presentation update follows the restart and reaches this callback too. Without this
    // return it would overwrite the values sampled at the restart.
    if (call.operation != "startSignalObservers") return;
    pausedAtRestart = state.isPaused();
    hiddenAtRestart = state.isTemporarilyHidden();
  };
  harness.click(harness.find("pauseButton"));
  EXPECT_EQ(coordinator.operations(),
            (std::vector<std::string>{"startSignalObservers", "updatePresentation"}));
  EXPECT_FALSE(coordinator.calls.at(1).flag);
  EXPECT_FALSE(pausedAtRestart);
  EXPECT_FALSE(hiddenAtRestart);
  EXPECT_EQ(textOf(harness.find("pauseButton")), QString("Pause"));
}

// How a control is used, what field its one commit changes, and through which binding.
struct ControlCase {
  // The section title, which also completes the object name of the sidebar entry that is clicked
  // to get there.
  const char* section;
  // The object name of the control, or of the row that holds the slider or segments to act on.
  const char* control;
  const char* action;  // "toggle", "slider", "segment:<value>", "combo"
  const char* field;   // flattened field name
  SettingsBindingKind kind;
};

// Settings whose two probes show the binding kind: idleTimeout 5000 comes back as 3600 only when
// the whole copy is normalised; rotationInterval 10 comes back as 30 when the character settings
// are clamped (which normalising does too).
TovrelSettings probeSettings() {
  TovrelSettings s;
  s.idleTimeout = 5000;
  s.character.rotationInterval = 10;
  s.character.favoriteIDs = {"vorn.a"};
  return s;
}

// Performs one user action on a control. Sliders and segments are looked up below the control,
// because other rows hold parts of the same name. A combo box is focused and moved one entry up by
// key, so no popup has to open; this changes nothing when the first entry is already current. An
// unknown action does nothing, and the caller then finds no commit.
void act(ManagementWindowHarness& harness, QQuickItem* control, const QString& action) {
  if (action == "toggle") {
    harness.click(control);
  } else if (action == "slider") {
    // A click at 0.8 of the width jumps the handle there. That changes the setting as long as its
    // starting value lies elsewhere on the track.
    harness.click(harness.findBelow(control, "slider"), 0.8, 0.5);
  } else if (action.startsWith("segment:")) {
    // mid(8) drops the prefix "segment:", so "segment:wallpaper" looks for the item
    // segment_wallpaper.
    harness.click(harness.findBelow(control, "segment_" + action.mid(8)));
  } else if (action == "combo") {
    harness.bringIntoView(control);
    control->forceActiveFocus(Qt::TabFocusReason);
    QTest::keyClick(harness.controller.window(), Qt::Key_Up);
    harness.settle();
  }
}

TEST(ManagementWindow, EachControlCommitsOneFieldThroughItsBinding) {
  using K = SettingsBindingKind;
  // Each action has to lead to a value other than the one probeSettings holds, or the set of
  // changed fields comes out empty. The sticker rows under Placement edit the same fields as the
  // Character page and must use the same binding kind. The rotation interval has no row here; it
  // has a test of its own below.
  const ControlCase cases[] = {
      {"Character", "showCharacterToggle", "toggle", "character.enabled", K::character},
      {"Character", "artworkPicker", "segment:wallpaper", "character.layout", K::character},
      {"Character", "scaleRow", "slider", "character.scale", K::character},
      {"Character", "opacityRow", "slider", "character.opacity", K::character},
      {"Character", "flipToggle", "toggle", "character.flipped", K::character},
      {"Character", "hoverFadeToggle", "toggle", "character.hoverFadeEnabled", K::character},
      {"Character", "hoverOpacityRow", "slider", "character.hoverOpacity", K::character},
      {"Character", "reactionBehaviorPicker", "segment:hideDuringReaction", "character.reactionBehavior",
       K::character},
      {"Character", "rotateFavoritesToggle", "toggle", "character.rotatesFavorites", K::character},
      {"Reactions", "modePicker", "segment:paused", "mode", K::sanitized},
      {"Reactions", "soundsToggle", "toggle", "reactionSoundsEnabled", K::sanitized},
      {"Reactions", "volumeRow", "slider", "reactionSoundVolume", K::sanitized},
      {"Reactions", "suggestiveToggle", "toggle", "suggestiveEnabled", K::sanitized},
      {"Reactions", "goalReactionsToggle", "toggle", "goalReactionsEnabled", K::sanitized},
      {"Reactions", "activityDismissalToggle", "toggle", "activityDismissalEnabled", K::sanitized},
      {"Reactions", "reactionDurationRow", "slider", "reactionTimeout", K::duration},
      {"Reactions", "idleTriggerRow", "slider", "idleThreshold", K::duration},
      {"Reactions", "automaticSyncToggle", "toggle", "automaticZAVISync", K::sanitized},
      {"Placement", "anchorPicker", "combo", "anchor", K::sanitized},
      {"Placement", "horizontalOffsetRow", "slider", "horizontalOffset", K::direct},
      {"Placement", "verticalOffsetRow", "slider", "verticalOffset", K::direct},
      {"Placement", "maximumWidthRow", "slider", "maximumWidth", K::direct},
      {"Placement", "maximumHeightRow", "slider", "maximumHeight", K::direct},
      {"Placement", "overlayOpacityRow", "slider", "opacity", K::sanitized},
      {"Placement", "dragToggle", "toggle", "dragEnabled", K::sanitized},
      {"Placement", "overlayHoverFadeToggle", "toggle", "hoverFadeEnabled", K::sanitized},
      {"Placement", "clickThroughToggle", "toggle", "clickThrough", K::sanitized},
      {"Placement", "layoutPicker", "segment:wallpaper", "character.layout", K::character},
      {"Placement", "stickerScaleRow", "slider", "character.scale", K::character},
      {"Placement", "stickerOpacityRow", "slider", "character.opacity", K::character},
      {"Placement", "stickerHoverFadeToggle", "toggle", "character.hoverFadeEnabled", K::character},
      {"Placement", "stickerHoverOpacityRow", "slider", "character.hoverOpacity", K::character},
  };
  ManagementWindowHarness harness;
  ASSERT_NE(harness.open(), nullptr);
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(std::string(c.section) + " / " + c.control);
    // Starts each row from the same settings, so an earlier change cannot leak into the
    // comparison. The state keeps the two out-of-range probes as they are; it is the commit that
    // may bring them into range.
    harness.state.setSettings(probeSettings());
    harness.select(c.section);
    // Cleared after the section is selected, so that the recording holds nothing but the effect of
    // the action.
    harness.coordinator.clear();
    QQuickItem* control = harness.find(c.control);
    ASSERT_NE(control, nullptr);
    act(harness, control, c.action);

    // One action makes exactly one commit, also for a slider click, which consists of a press and
    // a release.
    ASSERT_EQ(harness.coordinator.commits.size(), 1u);
    const TovrelSettings& committed = harness.coordinator.commits.front();
    // The difference is taken over flattened names, so a nested change appears as character.scale,
    // for instance.
    std::set<QString> changed = changedFields(probeSettings(), committed);
    // The probes may move because of the binding and not because of the control, so they are taken
    // out of the set here. Their exact values are checked at the end of the loop instead.
    changed.erase("idleTimeout");
    if (QString(c.field) != "character.rotationInterval") changed.erase("character.rotationInterval");
    // Lowering the character opacity may lower the hover opacity with it (the character clamp).
    if (QString(c.field) == "character.opacity") changed.erase("character.hoverOpacity");
    EXPECT_EQ(changed, std::set<QString>{c.field});

    // Turns the kind into the expected probe values. A direct binding leaves 5000 and 10 as they
    // were, a character binding gives 5000 and 30, and a sanitized or duration binding gives 3600
    // and 30, because normalising includes the character clamp.
    const bool normalised = c.kind == K::sanitized || c.kind == K::duration;
    const bool clamped = normalised || c.kind == K::character || c.kind == K::characterDuration;
    EXPECT_EQ(committed.idleTimeout, normalised ? 3600 : 5000);
    EXPECT_EQ(committed.character.rotationInterval, clamped ? 30 : 10);
  }
}

// Dragging a slider commits every value it passes, each a whole settings value with only that
// field changed.
TEST(ManagementWindow, DraggingASliderCommitsEachIntermediateValue) {
  ManagementWindowHarness harness;
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  harness.select("Reactions");
  QQuickItem* slider = harness.findBelow(harness.find("reactionDurationRow"), "slider");
  ASSERT_NE(slider, nullptr);
  harness.coordinator.clear();
  // Gives the window position at a fraction of the slider's width and half its height, which is
  // what the mouse helpers expect.
  const auto at = [&](double fraction) {
    return slider->mapToScene(QPointF(slider->width() * fraction, slider->height() / 2)).toPoint();
  };
  QTest::mousePress(window, Qt::LeftButton, Qt::NoModifier, at(0.2));
  // Moves in steps of 0.05 up to about 0.8. Whether the last step is taken depends on rounding in
  // the sum, so the release below names 0.8 itself.
  for (double f = 0.25; f <= 0.8; f += 0.05) QTest::mouseMove(window, at(f));
  QTest::mouseRelease(window, Qt::LeftButton, Qt::NoModifier, at(0.8));
  harness.settle();

  const auto& commits = harness.coordinator.commits;
  // A loose lower bound: it proves that values are committed during the drag and not just at its
  // end, without fixing how many moves give a new value.
  ASSERT_GE(commits.size(), 5u);
  double previous = 0;
  for (const TovrelSettings& committed : commits) {
    // This test sets no settings, so the defaults are the right baseline for each commit.
    EXPECT_EQ(changedFields(TovrelSettings{}, committed), std::set<QString>{"reactionTimeout"});
    // Equal neighbours are allowed, since two mouse positions may give the same value; a step
    // backwards is not.
    EXPECT_GE(committed.reactionTimeout, previous);
    previous = committed.reactionTimeout;
  }
  EXPECT_GT(commits.back().reactionTimeout, 20);
}

TEST(ManagementWindow, RotationIntervalAndTheTwoButtonsOfTheCharacterPages) {
  ManagementWindowHarness harness;
  ASSERT_NE(harness.open(), nullptr);
  TovrelSettings settings = probeSettings();
  // Puts the idle timeout back into range, so that normalising leaves it alone and the differences
  // below can be compared without taking out that probe.
  settings.idleTimeout = 12;
  // The interval row is disabled while rotation is off, and the click on its slider would then do
  // nothing.
  settings.character.rotatesFavorites = true;
  settings.customPosition = NormalizedPosition(0.3, 0.6);
  // The two saved positions get different numbers, so a reset that touched or mixed up the wrong
  // one would show.
  settings.character.normalizedPosition = {0.25, 0.75};
  harness.state.setSettings(settings);
  harness.select("Character");
  harness.coordinator.clear();
  act(harness, harness.find("rotationIntervalRow"), "slider");
  ASSERT_EQ(harness.coordinator.commits.size(), 1u);
  EXPECT_EQ(changedFields(settings, harness.coordinator.commits[0]),
            std::set<QString>{"character.rotationInterval"});
  // The click at 0.8 of the track has to land well above the starting value of 10 and the minimum
  // of 30, so a value that was merely clamped does not pass.
  EXPECT_GT(harness.coordinator.commits[0].character.rotationInterval, 2000);

  harness.coordinator.clear();
  harness.click(harness.find("nextFavoriteButton"));
  ASSERT_EQ(harness.coordinator.operations(), std::vector<std::string>{"rotateCharacter"});
  EXPECT_TRUE(harness.coordinator.calls[0].flag);

  // "Reset Saved Position" drops the reaction panel's position and leaves the character's alone.
  harness.select("Placement");
  harness.coordinator.clear();
  harness.click(harness.find("resetPositionButton"));
  ASSERT_EQ(harness.coordinator.commits.size(), 1u);
  EXPECT_FALSE(harness.coordinator.commits[0].customPosition.has_value());
  EXPECT_EQ(harness.coordinator.commits[0].character.normalizedPosition, (Point{0.25, 0.75}));
  // The rotation interval is still 10 in this baseline and is not reported as changed, so the
  // reset commits without the character clamp. It also shows that the interval committed earlier
  // was recorded and not written back to the state.
  EXPECT_EQ(changedFields(settings, harness.coordinator.commits[0]), std::set<QString>{"hasCustomPosition"});
}

TEST(ManagementWindow, DisabledStatesFollowTheSettings) {
  ManagementWindowHarness harness;
  ASSERT_NE(harness.open(), nullptr);
  TovrelSettings settings;
  settings.character.enabled = false;
  // An opacity of zero is the edge case for the hover opacity slider, whose upper end follows the
  // character's opacity.
  settings.character.opacity = 0;
  settings.character.hoverOpacity = 0;
  settings.reactionSoundsEnabled = false;
  harness.state.setSettings(settings);
  harness.state.setZaviAssetCount(0);

  // No settle is needed after the setters, because selecting a section runs the events itself.
  harness.select("Character");
  EXPECT_EQ(textOf(harness.find("sectionSubtitle")), QString("No character selected"));
  // The toggle has to stay usable while the character is off, as it is the way to turn it on
  // again.
  EXPECT_TRUE(harness.find("showCharacterToggle")->isEnabled());
  EXPECT_FALSE(harness.find("appearanceGroup")->isEnabled());
  // The row sits in the disabled group: in Qt Quick an item counts as disabled when an ancestor
  // is.
  EXPECT_FALSE(harness.find("scaleRow")->isEnabled());
  EXPECT_TRUE(harness.find("rotateFavoritesToggle")->isEnabled());
  EXPECT_FALSE(harness.find("rotationIntervalRow")->isEnabled());
  EXPECT_FALSE(harness.find("nextFavoriteButton")->isEnabled());
  // The upper end stops at 0.01 instead of following the opacity down to 0, so the slider keeps a
  // range that is not empty.
  EXPECT_DOUBLE_EQ(harness.findBelow(harness.find("hoverOpacityRow"), "slider")->property("to").toDouble(),
                   0.01);

  settings.character.enabled = true;
  settings.character.hoverFadeEnabled = false;
  harness.state.setSettings(settings);
  harness.settle();
  EXPECT_TRUE(harness.find("appearanceGroup")->isEnabled());
  // With hover fading off just the hover opacity loses its purpose; the ordinary opacity row below
  // stays enabled.
  EXPECT_FALSE(harness.find("hoverOpacityRow")->isEnabled());
  EXPECT_TRUE(harness.find("opacityRow")->isEnabled());

  harness.select("Placement");
  // The sticker controls under Placement follow the same character settings, so they are disabled
  // together with those of the Character page.
  EXPECT_FALSE(harness.find("stickerHoverOpacityRow")->isEnabled());

  harness.select("Reactions");
  EXPECT_EQ(textOf(harness.find("sectionSubtitle")), QString("0 ZAVI assets available"));
  EXPECT_FALSE(harness.find("volumeRow")->isEnabled());
  // A disabled row still shows its value, here the default volume of 0.45.
  EXPECT_EQ(textOf(harness.findIn("volumeRow", "sliderValueText")), QString("0.45"));
  harness.state.setIsSyncingZAVI(true);
  harness.settle();
  EXPECT_FALSE(harness.find("syncButton")->isEnabled());
  EXPECT_TRUE(harness.find("nextReactionButton")->isEnabled());
}

TEST(ManagementWindow, ReadoutsUseTheLocaleAndShowValuesOutsideTheRange) {
  struct LocaleCase {
    QLocale locale;
    const char* duration;
    const char* idle;
    const char* offset;
  };
  const LocaleCase locales[] = {
      {QLocale(QLocale::English, QLocale::UnitedStates), "1.5s", "5,000s", "-12.25px"},
      {QLocale(QLocale::German, QLocale::Germany), "1,5s", "5.000s", "-12,25px"},
  };
  for (const LocaleCase& c : locales) {
    SCOPED_TRACE(c.locale.name().toStdString());
    // Set before the harness is made, so the window and its texts are created under this locale.
    QLocale::setDefault(c.locale);
    ManagementWindowHarness harness;
    TovrelSettings settings;
    settings.reactionTimeout = 1.5;
    settings.idleThreshold = 5000;  // beyond the slider's 1800
    settings.horizontalOffset = -12.25;
    // The values go in before the window opens, so they are in place when the sliders are created
    // and have not passed through a control.
    harness.state.setSettings(settings);
    ASSERT_NE(harness.open(), nullptr);
    harness.select("Reactions");
    EXPECT_EQ(textOf(harness.findIn("reactionDurationRow", "sliderValueText")), QString(c.duration));
    // The readout follows the setting and not the handle: 5000 is shown in full although the
    // slider ends at 1800.
    EXPECT_EQ(textOf(harness.findIn("idleTriggerRow", "sliderValueText")), QString(c.idle));
    harness.select("Placement");
    EXPECT_EQ(textOf(harness.findIn("horizontalOffsetRow", "sliderValueText")), QString(c.offset));
    EXPECT_EQ(textOf(harness.findIn("overlayOpacityRow", "sliderValueText")), QString("1"));
  }
  // The default locale belongs to the whole process, so the one chosen in main is put back for the
  // tests that follow.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(ManagementWindow, UpdatesSectionWithUpdatesDisabled) {
  ReleaseDiagnosticsSnapshot unknownBuild;
  // The subtitle has the form version (build), so two unknown values read "unknown (unknown)"
  // instead of leaving it blank.
  unknownBuild.version = "unknown";
  unknownBuild.build = "unknown";
  ManagementWindowHarness harness(/*updatesEnabled=*/false, unknownBuild);
  // The channel is chosen before the window opens, to show that a disabled picker still marks the
  // current channel.
  harness.updates.setChannel("beta");
  ASSERT_NE(harness.open(), nullptr);
  harness.select("Updates");
  EXPECT_EQ(textOf(harness.find("sectionSubtitle")), QString("unknown (unknown)"));
  EXPECT_EQ(textOf(harness.findIn("updateTitle", "symbolGlyph")), SystemSymbols::glyph("shippingbox.fill"));
  EXPECT_EQ(
      textOf(harness.findIn("updateTitle", "symbolTitle")),
      QString("Updates are disabled for this private preview. Install validated private builds manually."));
  EXPECT_TRUE(textOf(harness.find("updateNote"))
                  .startsWith("Preview builds intentionally disable network update checks."));
  EXPECT_FALSE(harness.find("channelPicker")->isEnabled());
  EXPECT_TRUE(harness.findIn("channelPicker", "segment_beta")->property("checked").toBool());
  EXPECT_FALSE(harness.find("checkForUpdatesButton")->isEnabled());
}

TEST(ManagementWindow, UpdatesSectionChoosesTheChannelAndChecks) {
  ManagementWindowHarness harness(/*updatesEnabled=*/true);
  harness.updates.setCanCheckForUpdates(false);
  // Starts the count from zero, so that one click on the picker must account for exactly one
  // write.
  harness.updates.channelWrites = 0;
  ASSERT_NE(harness.open(), nullptr);
  harness.select("Updates");
  EXPECT_EQ(textOf(harness.findIn("updateTitle", "symbolGlyph")),
            SystemSymbols::glyph("checkmark.shield.fill"));
  EXPECT_TRUE(harness.find("channelPicker")->isEnabled());
  // The button needs more than updates being enabled: the controller must also report that a check
  // can start now. The picker above does not wait for that.
  EXPECT_FALSE(harness.find("checkForUpdatesButton")->isEnabled());

  harness.click(harness.findIn("channelPicker", "segment_beta"));
  EXPECT_EQ(harness.updates.channel(), QString("beta"));
  EXPECT_EQ(harness.updates.channelWrites, 1);

  harness.updates.setCanCheckForUpdates(true);
  harness.settle();
  harness.click(harness.find("checkForUpdatesButton"));
  EXPECT_EQ(harness.updates.checks, 1);
  // The check has been requested but has no outcome yet, so there is no release to link to.
  EXPECT_EQ(harness.find("downloadPageButton"), nullptr);

  // The check's outcome shows in the card, with the way to a release it found.
  harness.updates.finishCheck("Version 2.0 is available.", "2.0");
  harness.settle();
  EXPECT_EQ(textOf(harness.find("updateStatus")), QString("Version 2.0 is available."));
  harness.click(harness.find("downloadPageButton"));
  EXPECT_EQ(harness.updates.downloadPageOpenings, 1);
}

// Every control of every section can be reached with Tab and carries an accessible name.
TEST(ManagementWindow, EveryControlIsReachableWithTabAndNamed) {
  ManagementWindowHarness harness;
  // Makes the accessibility link appear, together with the status set below, so that it is among
  // the controls that have to be reached.
  harness.controller.setAccessibilitySettingsCommand(QStringList{"true"});
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  TovrelSettings settings = probeSettings();
  settings.idleTimeout = 12;
  harness.state.setSettings(settings);
  harness.state.setStatusText("Accessibility permission required");
  // At the smallest size the longer pages scroll.
  window->resize(window->minimumSize());
  harness.settle();
  for (const QString section :
       {"Overview", "Character", "Reactions", "Placement", "Integrations", "Updates"}) {
    SCOPED_TRACE(section.toStdString());
    harness.select(section);
    // The controls of the page: every enabled, visible control that takes the focus.
    std::set<QQuickItem*> controls;
    // A std::function, because the lambda calls itself by name. A hidden item is skipped together
    // with its children, while a disabled one is left out of the set but still searched below.
    std::function<void(QQuickItem*)> collect = [&](QQuickItem* item) {
      for (QQuickItem* child : item->childItems()) {
        if (!child->isVisible()) continue;
        // Tests the class by name through the meta-object, as QQuickControl has no public header
        // to cast with.
        if (child->inherits("QQuickControl") && child->isEnabled() && child->activeFocusOnTab())
          controls.insert(child);
        collect(child);
      }
    };
    // Starts at the page, so the sidebar entries do not count as controls to be reached.
    collect(harness.find("sectionPage"));
    if (section == "Integrations") {
      EXPECT_TRUE(controls.empty());  // a page of texts only
      continue;
    }
    ASSERT_FALSE(controls.empty());

    std::set<QQuickItem*> reached;
    // Puts the focus on the section's own sidebar entry, so that each round of Tab presses starts
    // from a known place just before the page.
    harness.find("sidebar_" + section)->forceActiveFocus(Qt::TabFocusReason);
    // 80 presses are meant to exceed the number of stops in the window. The focus may go round
    // more than once, which does no harm because the set ignores repeats.
    for (int i = 0; i < 80; ++i) {
      QTest::keyClick(window, Qt::Key_Tab);
      // The focus can sit on an inner part of a control, so the loop below climbs the visual
      // parents until it meets a collected control. From a sidebar entry it ends at null, and that
      // press is skipped.
      QQuickItem* focused = window->activeFocusItem();
      while (focused && !controls.count(focused)) focused = focused->parentItem();
      if (!focused) continue;
      reached.insert(focused);
      // The page scrolls so that the focused control is inside the detail.
      QQuickItem* detail = harness.find("detail");
      // Mapped into the detail's own coordinates, where 0 is its upper edge and its height the
      // lower one; one pixel of slack on both sides absorbs rounding.
      const QRectF shown = focused->mapRectToItem(detail, QRectF(0, 0, focused->width(), focused->height()));
      EXPECT_GE(shown.top(), -1) << focused->objectName().toStdString();
      EXPECT_LE(shown.bottom(), detail->height() + 1) << focused->objectName().toStdString();
    }
    for (QQuickItem* control : controls) {
      // The class name is added to the trace because a control without an object name would
      // otherwise fail anonymously.
      SCOPED_TRACE(control->objectName().toStdString() + " " + control->metaObject()->className());
      EXPECT_TRUE(reached.count(control));
      // The interface belongs to Qt's accessibility cache and must not be deleted here.
      QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(control);
      ASSERT_NE(accessible, nullptr);
      EXPECT_FALSE(accessible->text(QAccessible::Name).isEmpty());
    }
  }
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  // Declared before the application object, so the directory is removed after the application has
  // been destroyed.
  pellowynd::testing::TempDir screens;
  // Has to come before the QApplication, because Qt chooses its platform plugin while that object
  // is constructed.
  pellowynd::testing::useOffscreenDesktop(screens, 1920, 1200);
  // The window's readouts use the default locale, so it is fixed here and not taken from the
  // environment.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  // QApplication, not QGuiApplication: with the widgets library linked, QTest's input helpers
  // take the application object for a QApplication.
  QApplication app(argc, argv);
  // A resource root without the two images: the window's fallbacks are what these tests see.
  pellowynd::testing::TempDir resources;
  // Set before the first window opens; the directory stays empty, which is why the background test
  // can expect no wallpaper.
  pellowynd::TovrelArtwork::setResourceRoot(QString::fromStdString(resources.path().string()));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
