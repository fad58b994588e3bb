// How the two windows look and answer the keyboard, loaded offscreen (at 1x and at 2x): opaque
// popups, the focus ring, the sliders' key steps, number precision, the Updates label, the
// preview's empty state inside its pane, hovered and selected rows, one disabled look, the scroll
// bar beside the page and the sidebar's spacing.
#include <gtest/gtest.h>

#include <QApplication>
#include <QImage>
#include <QLocale>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>
#include <cmath>
#include <functional>
#include <vector>

#include "interface/ManagementWindowHarness.h"
#include "interface/OffscreenDesktop.h"
#include "interface/SettingsWindowHarness.h"
#include "interface/TovrelArtwork.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::ManagementWindowHarness;
using testing::SettingsWindowHarness;

QRectF sceneRect(QQuickItem* item) { return item->mapRectToScene(QRectF(0, 0, item->width(), item->height())); }

// Every item below `root` (visible or not) for which `pick` holds.
std::vector<QQuickItem*> itemsBelow(QQuickItem* root, const std::function<bool(QQuickItem*)>& pick) {
  std::vector<QQuickItem*> found;
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
      if (pick(child)) found.push_back(child);
      walk(child);
    }
  };
  if (root) walk(root);
  return found;
}

// The opacity an item is drawn with: its own times every ancestor's.
double drawnOpacity(QQuickItem* item) {
  double opacity = 1;
  for (; item; item = item->parentItem()) opacity *= item->opacity();
  return opacity;
}

// The management window's commits published at once, as the real coordinator does.
void publishCommits(ManagementWindowHarness& harness) {
  harness.coordinator.onCall = [&harness](const testing::RecordingCoordinator::Call& call) {
    if (call.operation == "commit") harness.state.setSettings(harness.coordinator.commits.back().normalized());
  };
}

// The relative luminance of an sRGB colour and the contrast ratio of two colours.
double luminance(const QColor& colour) {
  const auto channel = [](double c) { return c <= 0.03928 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4); };
  return 0.2126 * channel(colour.redF()) + 0.7152 * channel(colour.greenF()) + 0.0722 * channel(colour.blueF());
}
double contrast(const QColor& a, const QColor& b) {
  const double la = luminance(a), lb = luminance(b);
  return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// The lightest and the darkest pixel of a region of the window's picture.
std::pair<QColor, QColor> extremes(const QImage& picture, const QRectF& logical, double scale) {
  QColor light(0, 0, 0), dark(255, 255, 255);
  const QRect box = QRectF(logical.x() * scale, logical.y() * scale, logical.width() * scale,
                           logical.height() * scale).toAlignedRect().intersected(picture.rect());
  for (int y = box.top(); y <= box.bottom(); ++y) {
    for (int x = box.left(); x <= box.right(); ++x) {
      const QColor c = picture.pixelColor(x, y);
      if (luminance(c) > luminance(light)) light = c;
      if (luminance(c) < luminance(dark)) dark = c;
    }
  }
  return {light, dark};
}

// The Anchor list of the Placement section opens over the sliders on an opaque background, as
// does the settings window's; so do the windows' other popups (dialogs, menus, tooltips), which
// draw on the same Material background.
TEST(ThemedControls, PopupsAreOpaque) {
  ManagementWindowHarness management;
  QQuickWindow* window = management.open();
  ASSERT_NE(window, nullptr);
  management.select("Placement");
  QQuickItem* anchor = management.find("anchorPicker");
  ASSERT_NE(anchor, nullptr);
  management.click(anchor);
  QObject* popup = anchor->property("popup").value<QObject*>();
  ASSERT_NE(popup, nullptr);
  ASSERT_TRUE(testing::runEventsUntil([&] { return popup->property("opened").toBool(); }, 3000));
  management.settle(300);  // the style's opening transition
  auto* background = popup->property("background").value<QQuickItem*>();
  ASSERT_NE(background, nullptr);
  EXPECT_DOUBLE_EQ(background->property("color").value<QColor>().alphaF(), 1.0);
  EXPECT_DOUBLE_EQ(drawnOpacity(background), 1.0);
  // What the list covers is the list: the picture under its middle is its background colour,
  // not a slider or a card showing through.
  const QImage picture = window->grabWindow();
  if (qEnvironmentVariableIsSet("PELLOWYND_PROBE")) picture.save(qEnvironmentVariable("PELLOWYND_PROBE"));
  const double scale = picture.width() / double(window->width());
  const QRectF list = sceneRect(background);
  const QColor middle = picture.pixelColor(int((list.right() - 6) * scale), int(list.center().y() * scale));
  const QColor fill = background->property("color").value<QColor>();
  EXPECT_NEAR(middle.red(), fill.red(), 12);
  EXPECT_NEAR(middle.green(), fill.green(), 12);
  EXPECT_NEAR(middle.blue(), fill.blue(), 12);

  SettingsWindowHarness settings;
  ASSERT_NE(settings.open(), nullptr);
  QQuickItem* settingsAnchor = settings.find("anchorPicker");
  QObject* settingsPopup = settingsAnchor->property("popup").value<QObject*>();
  auto* settingsBackground = settingsPopup->property("background").value<QQuickItem*>();
  EXPECT_DOUBLE_EQ(settingsBackground->property("color").value<QColor>().alphaF(), 1.0);
}

// The sidebar keeps its focus ring while the arrow keys move through it; a button reached with
// Tab shows the ring around itself at once.
TEST(ThemedControls, FocusRingFollowsTheKeyboard) {
  ManagementWindowHarness harness;
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  QQuickItem* overview = harness.find("sidebar_Overview");
  overview->forceActiveFocus(Qt::TabFocusReason);
  harness.settle();
  QQuickItem* ring = harness.find("focusRing");
  ASSERT_NE(ring, nullptr);
  for (const QString next : {"Character", "Reactions"}) {
    SCOPED_TRACE(next.toStdString());
    QTest::keyClick(window, Qt::Key_Down);
    harness.settle();
    QQuickItem* button = harness.find("sidebar_" + next);
    EXPECT_EQ(window->activeFocusItem(), button);
    EXPECT_TRUE(button->property("visualFocus").toBool());
    ASSERT_TRUE(ring->isVisible());
    EXPECT_TRUE(sceneRect(ring).contains(sceneRect(button)));
  }
  // Tab from the sidebar lands on the page's first control: the ring moves there with no delay
  // beyond the frame it is drawn in.
  QTest::keyClick(window, Qt::Key_Tab);
  QQuickItem* focused = window->activeFocusItem();
  ASSERT_NE(focused, nullptr);
  harness.settle(5);
  EXPECT_TRUE(ring->isVisible());
  EXPECT_TRUE(sceneRect(ring).contains(sceneRect(focused))) << focused->objectName().toStdString();
  EXPECT_GE(ring->property("border").value<QObject*>()->property("width").toDouble(), 2);
}

// Each slider's arrow key moves it by its control's natural unit, Page Up and Page Down by a tenth
// of its range: ten presses move the idle trigger from 326.92 s to 336.92 s.
TEST(ThemedControls, SlidersStepByTheirNaturalUnit) {
  ManagementWindowHarness harness;
  publishCommits(harness);
  TovrelSettings settings;
  settings.idleThreshold = 326.92;
  settings.reactionSoundVolume = 0.5;
  settings.maximumWidth = 300;
  settings.character.opacity = 0.8;
  harness.state.setSettings(settings);
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);

  struct Case {
    const char* section;
    const char* row;
    int key;
    int presses;
    std::function<double(const TovrelSettings&)> field;
    double expected;
  };
  const Case cases[] = {
      {"Reactions", "idleTriggerRow", Qt::Key_Right, 10, [](const TovrelSettings& s) { return s.idleThreshold; }, 336.92},
      {"Reactions", "idleTriggerRow", Qt::Key_PageUp, 1, [](const TovrelSettings& s) { return s.idleThreshold; }, 513.92},
      {"Reactions", "volumeRow", Qt::Key_Left, 3, [](const TovrelSettings& s) { return s.reactionSoundVolume; }, 0.47},
      {"Placement", "maximumWidthRow", Qt::Key_Up, 2, [](const TovrelSettings& s) { return s.maximumWidth; }, 302},
      {"Placement", "maximumWidthRow", Qt::Key_PageDown, 1, [](const TovrelSettings& s) { return s.maximumWidth; }, 234},
      {"Placement", "stickerOpacityRow", Qt::Key_Down, 1, [](const TovrelSettings& s) { return s.character.opacity; }, 0.79},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.row) + " key " + std::to_string(c.key));
    harness.select(c.section);
    QQuickItem* slider = harness.findBelow(harness.find(c.row), "slider");
    ASSERT_NE(slider, nullptr);
    slider->forceActiveFocus(Qt::TabFocusReason);
    for (int i = 0; i < c.presses; ++i) QTest::keyClick(window, Qt::Key(c.key));
    harness.settle();
    EXPECT_NEAR(c.field(harness.state.settings()), c.expected, 1e-9);
  }

  // The settings window's sliders step by hundredths of their fraction.
  SettingsWindowHarness form;
  TovrelSettings values;
  values.hoverOpacity = 0.5;
  form.state.setSettings(values);
  QQuickWindow* formWindow = form.open();
  ASSERT_NE(formWindow, nullptr);
  QQuickItem* hover = form.find("hoverOpacitySlider");
  ASSERT_NE(hover, nullptr);
  hover->forceActiveFocus(Qt::TabFocusReason);
  QTest::keyClick(formWindow, Qt::Key_Right);
  form.settle();
  EXPECT_NEAR(form.state.settings().hoverOpacity, 0.51, 1e-9);
}

// The settings window's number fields show a value at its control's precision; leaving a field
// unchanged stores nothing. The management window's readouts keep their width as the value moves.
TEST(ThemedControls, NumbersAtTheirControlsPrecision) {
  SettingsWindowHarness form;
  TovrelSettings values;
  values.idleThreshold = 327.92182410423476;
  values.maximumWidth = 120.53381;
  values.changeIntervalSeconds = 45;
  form.state.setSettings(values);
  ASSERT_NE(form.open(), nullptr);
  EXPECT_EQ(form.find("idleThresholdFieldInput")->property("text").toString(), QString("327.92"));
  EXPECT_EQ(form.find("maximumWidthFieldInput")->property("text").toString(), QString("121"));
  EXPECT_EQ(form.find("rotationIntervalFieldInput")->property("text").toString(), QString("45"));
  // In German, with its decimal comma.
  {
    QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
    SettingsWindowHarness german;
    german.state.setSettings(values);
    ASSERT_NE(german.open(), nullptr);
    EXPECT_EQ(german.find("idleThresholdFieldInput")->property("text").toString(), QString("327,92"));
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  }
  QQuickItem* idle = form.find("idleThresholdFieldInput");
  QMetaObject::invokeMethod(idle, "editingFinished");
  form.settle();
  EXPECT_TRUE(form.coordinator.commits.empty());
  EXPECT_DOUBLE_EQ(form.state.settings().idleThreshold, 327.92182410423476);

  ManagementWindowHarness harness;
  harness.state.setSettings(values);
  ASSERT_NE(harness.open(), nullptr);
  harness.select("Reactions");
  QQuickItem* readout = harness.findIn("idleTriggerRow", "sliderValueText");
  ASSERT_NE(readout, nullptr);
  const QRectF before = sceneRect(readout);
  TovrelSettings whole = values;
  whole.idleThreshold = 328;
  harness.state.setSettings(whole);
  harness.settle();
  EXPECT_EQ(readout->property("text").toString(), QString("328s"));
  EXPECT_EQ(sceneRect(readout), before);
}

// Reopened on Updates, the shield sits on the update card's first line, not on "Channel".
TEST(ThemedControls, UpdatesLabelKeepsItsSymbolOnReopening) {
  ManagementWindowHarness harness;
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  harness.select("Updates");
  window->close();
  harness.settle(100);
  ASSERT_NE(harness.open(), nullptr);
  harness.settle(100);
  QQuickItem* label = harness.find("updateTitle");
  ASSERT_NE(label, nullptr);
  QQuickItem* glyph = harness.findBelow(label, "symbolGlyph");
  QQuickItem* title = harness.findBelow(label, "symbolTitle");
  ASSERT_NE(glyph, nullptr);
  ASSERT_NE(title, nullptr);
  const QRectF shield = sceneRect(glyph);
  const QRectF text = sceneRect(title);
  const QRectF channel = sceneRect(harness.find("channelPicker"));
  EXPECT_LT(shield.bottom(), channel.top());
  // Centred on the title's first line.
  const double lineHeight = title->property("contentHeight").toDouble() / std::max(1, title->property("lineCount").toInt());
  EXPECT_NEAR(shield.center().y(), text.top() + lineHeight / 2, 3);
}

// The settings window's 120-point pane holds "Preview Unavailable" inside it, with a margin.
TEST(ThemedControls, PreviewStateStaysInsideThePane) {
  testing::TempDir dir;
  SettingsWindowHarness form;
  form.state.setCharacterRecords(
      {{"vorn.a", "Alpha", "Lanterns", CharacterSource::vorn, std::nullopt, std::nullopt, "x"}});
  form.state.resolveCharacterPreview = [&dir](const CharacterRecord&, CharacterLayout) {
    return Result<std::filesystem::path, VornCatalogFailure>(dir.path() / "not-downloaded.png");
  };
  TovrelSettings values;
  values.character.selectedID = "vorn.a";
  form.state.setSettings(values);
  ASSERT_NE(form.open(), nullptr);
  QQuickItem* title = form.find("previewEmptyTitle");
  ASSERT_NE(title, nullptr);
  ASSERT_TRUE(testing::runEventsUntil([&] { return title->property("text").toString() == "Preview Unavailable"; }, 5000));
  form.settle();
  const QRectF pane = sceneRect(form.find("previewPane"));
  EXPECT_DOUBLE_EQ(pane.width(), 120);
  // The text as drawn, not only its box.
  const double drawnWidth = title->property("contentWidth").toDouble();
  const QRectF box = sceneRect(title);
  const QRectF drawn(box.center().x() - drawnWidth / 2, box.top(), drawnWidth, box.height());
  EXPECT_TRUE(pane.adjusted(4, 0, -4, 0).contains(drawn)) << drawn.left() << " " << drawn.right();
}

// A hovered row is lighter than the window but clearly unlike the selected one.
TEST(ThemedControls, HoveredRowDiffersFromTheSelectedOne) {
  ManagementWindowHarness harness;
  harness.state.setCharacterRecords(
      {{"vorn.a", "Alpha", "Lanterns", CharacterSource::vorn, std::nullopt, std::nullopt, "x"},
       {"vorn.b", "Beta", "Lanterns", CharacterSource::vorn, std::nullopt, std::nullopt, "x"}});
  TovrelSettings values;
  values.character.selectedID = "vorn.a";
  harness.state.setSettings(values);
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  harness.select("Character");
  QQuickItem* selected = harness.find("characterRow_0");
  QQuickItem* other = harness.find("characterRow_1");
  ASSERT_NE(selected, nullptr);
  ASSERT_NE(other, nullptr);
  harness.bringIntoView(harness.find("characterList"));
  QTest::mouseMove(window, sceneRect(other).center().toPoint());
  harness.settle(400);  // the style's hover transitions
  ASSERT_TRUE(other->property("hovered").toBool());
  const QImage picture = window->grabWindow();
  const double scale = picture.width() / double(window->width());
  // The fill of each row, near its leading edge below the text.
  const auto fillOf = [&](QQuickItem* row) {
    const QRectF r = sceneRect(row);
    return picture.pixelColor(int((r.right() - 6) * scale), int((r.bottom() - 3) * scale));
  };
  const QColor chosen = fillOf(selected);
  const QColor hovered = fillOf(other);
  EXPECT_GT(std::abs(chosen.red() - hovered.red()) + std::abs(chosen.green() - hovered.green()) +
                std::abs(chosen.blue() - hovered.blue()),
            60)
      << chosen.name().toStdString() << " " << hovered.name().toStdString();
}

// Every disabled control is drawn in its own colours at one opacity, never dimmed twice, and a
// disabled switch still reads: its handle stands out from its track.
TEST(ThemedControls, OneLegibleDisabledLook) {
  SettingsWindowHarness form;
  TovrelSettings values;
  values.character.enabled = false;
  values.character.hoverFadeEnabled = false;
  values.character.rotatesFavorites = false;
  form.state.setSettings(values);
  QQuickWindow* formWindow = form.open();
  ASSERT_NE(formWindow, nullptr);
  ManagementWindowHarness harness;
  TovrelSettings managementValues;
  managementValues.character.enabled = false;
  managementValues.reactionSoundsEnabled = false;
  harness.state.setSettings(managementValues);
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);

  const auto isControl = [](QQuickItem* item) {
    return item->inherits("QQuickSwitch") || item->inherits("QQuickSlider");
  };
  const auto check = [&](QQuickItem* root, const char* where) {
    const auto controls = itemsBelow(root, [&](QQuickItem* i) { return isControl(i) && !i->isEnabled() && i->isVisible(); });
    EXPECT_FALSE(controls.empty()) << where;
    for (QQuickItem* control : controls) {
      SCOPED_TRACE(std::string(where) + " " + control->objectName().toStdString());
      EXPECT_NEAR(drawnOpacity(control), 0.5, 1e-9);
    }
  };
  check(formWindow->contentItem(), "settings");
  harness.select("Character");
  check(window->contentItem(), "management character");
  harness.select("Reactions");
  check(window->contentItem(), "management reactions");

  // The settings window's disabled "Flip horizontally" switch, as drawn.
  QQuickItem* flip = form.find("characterFlipped");
  ASSERT_NE(flip, nullptr);
  ASSERT_FALSE(flip->isEnabled());
  auto* indicator = flip->property("indicator").value<QQuickItem*>();
  ASSERT_NE(indicator, nullptr);
  const QImage picture = formWindow->grabWindow();
  const double scale = picture.width() / double(formWindow->width());
  const auto [light, dark] = extremes(picture, sceneRect(indicator), scale);
  EXPECT_GE(contrast(light, dark), 3.0) << light.name().toStdString() << " " << dark.name().toStdString();

  // A disabled button ("Sync ZAVI" while a sync runs) still reads: its text against its fill.
  harness.state.setIsSyncingZAVI(true);
  harness.select("Overview");
  QQuickItem* sync = harness.find("syncButton");
  ASSERT_NE(sync, nullptr);
  ASSERT_FALSE(sync->isEnabled());
  const QImage overview = window->grabWindow();
  const double overviewScale = overview.width() / double(window->width());
  const auto [textColour, fillColour] = extremes(overview, sceneRect(sync).adjusted(6, 8, -6, -8), overviewScale);
  EXPECT_GE(contrast(textColour, fillColour), 3.0)
      << textColour.name().toStdString() << " " << fillColour.name().toStdString();
}

// The detail's scroll bar shows whenever the page is longer than the detail, beside the page.
TEST(ThemedControls, ScrollBarBesideTheLongPage) {
  ManagementWindowHarness harness;
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  harness.select("Character");
  harness.settle(300);
  QQuickItem* detail = harness.find("detail");
  ASSERT_NE(detail, nullptr);
  const auto bar = itemsBelow(detail, [](QQuickItem* i) { return i->inherits("QQuickScrollBar"); });
  QQuickItem* vertical = nullptr;
  for (QQuickItem* b : bar)
    if (b->property("orientation").toInt() == Qt::Vertical) vertical = b;
  ASSERT_NE(vertical, nullptr);
  EXPECT_TRUE(vertical->isVisible());
  EXPECT_GT(vertical->opacity(), 0.9);  // shown without scrolling first
  QQuickItem* page = harness.find("sectionPage");
  const QRectF pageBox = sceneRect(page);
  EXPECT_GE(sceneRect(vertical).left(), pageBox.right() - 0.5);
  // A short page does not scroll and shows none.
  harness.select("Integrations");
  harness.settle(300);
  EXPECT_FALSE(vertical->isVisible() && vertical->opacity() > 0);
}

// Eight points between the sidebar's sections.
TEST(ThemedControls, SidebarSpacing) {
  ManagementWindowHarness harness;
  ASSERT_NE(harness.open(), nullptr);
  const QStringList sections{"Overview", "Character", "Reactions", "Placement", "Integrations", "Updates"};
  for (int i = 0; i + 1 < sections.size(); ++i) {
    const QRectF upper = sceneRect(harness.find("sidebar_" + sections[i]));
    const QRectF lower = sceneRect(harness.find("sidebar_" + sections[i + 1]));
    EXPECT_NEAR(lower.top() - upper.bottom(), 8, 0.01) << sections[i].toStdString();
  }
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  pellowynd::testing::TempDir screens;
  pellowynd::testing::useOffscreenDesktop(screens, 1920, 1200);
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  QApplication app(argc, argv);
  pellowynd::testing::TempDir resources;
  pellowynd::TovrelArtwork::setResourceRoot(QString::fromStdString(resources.path().string()));
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
