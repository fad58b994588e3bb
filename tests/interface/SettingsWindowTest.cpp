// The settings window loaded offscreen over a real AppState and a recording coordinator that
// publishes what it is given, normalised, as the real one does: every control writes its field
// through its binding, the number fields in the user's locale, the resets, the character
// section's clamps and disabled rows, and the library browser with real files and a real import.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QLocale>
#include <QPointer>
#include <QQuickItem>
#include <QQuickWindow>
#include <QSignalSpy>
#include <fstream>
#include <functional>
#include <set>

#include "assets/VornCatalogService.h"
#include "core/support/FileUrl.h"
#include "interface/CharacterPreviewModel.h"
#include "interface/SettingsBindings.h"
#include "interface/SettingsDiff.h"
#include "interface/SettingsWindowHarness.h"
#include "platform/image/CodecImageSourceFactory.h"
#include "platform/qt/QtMainQueue.h"
#include "interface/OffscreenDesktop.h"
#include "support/TempDir.h"

namespace pellowynd {
namespace {

using testing::SettingsWindowHarness;
using testing::TempDir;

using testing::changedFields;
using testing::flatSettings;

// How a test works a control, the way a user's input reaches the QML handlers.
enum class Action { toggle, pick, type, slide, comboIndex };

struct ControlCase {
  const char* control;  // object name
  Action action;
  QVariant input;
  const char* field;  // flattened settings key expected to change
  QVariant stored;    // the value committed (before the coordinator's own normalising)
};

void work(SettingsWindowHarness& harness, QQuickItem* item, Action action, const QVariant& input) {
  switch (action) {
    case Action::toggle:
      item->setProperty("checked", !item->property("checked").toBool());
      QMetaObject::invokeMethod(item, "toggled");
      break;
    case Action::pick:
      QMetaObject::invokeMethod(item, "activated", Q_ARG(QString, input.toString()));
      break;
    case Action::type: {
      QQuickItem* input_ = harness.find(item->objectName() + "Input");
      ASSERT_NE(input_, nullptr);
      input_->setProperty("text", input.toString());
      QMetaObject::invokeMethod(input_, "editingFinished");
      break;
    }
    case Action::slide: {
      QQuickItem* slider = harness.find(item->objectName() + "Slider");
      ASSERT_NE(slider, nullptr);
      slider->setProperty("value", input);
      QMetaObject::invokeMethod(slider, "moved");
      break;
    }
    case Action::comboIndex:
      QMetaObject::invokeMethod(item, "activated", Q_ARG(int, input.toInt()));
      break;
  }
  harness.settle(5);
}

// Closing releases the window and its engine; the program goes on and the next open makes a new
// window that shows the current settings.
TEST(SettingsWindow, IsReleasedWhenClosedAndMadeAgainOnOpen) {
  SettingsWindowHarness harness;
  QSignalSpy lastWindowClosed(qGuiApp, &QGuiApplication::lastWindowClosed);
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  QPointer<QQuickWindow> closed = window;
  window->close();
  harness.settle();
  EXPECT_TRUE(closed.isNull());
  EXPECT_FALSE(harness.controller.isCreated());
  EXPECT_EQ(lastWindowClosed.count(), 0);

  window = harness.open();
  ASSERT_NE(window, nullptr);
  EXPECT_TRUE(window->isVisible());
  EXPECT_NE(harness.find("modePicker"), nullptr);
}

TEST(SettingsWindow, EveryControlCommitsExactlyItsFieldThroughItsBinding) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  SettingsWindowHarness harness;
  QQuickWindow* window = harness.open();
  ASSERT_NE(window, nullptr);
  EXPECT_EQ(window->width(), 560);
  EXPECT_EQ(window->minimumHeight(), 720);

  const ControlCase cases[] = {
      {"modePicker", Action::pick, "persistent", "mode", "persistent"},
      {"automaticZAVISyncToggle", Action::toggle, {}, "automaticZAVISync", false},
      // The four timing fields normalise: 0 becomes the lower bound, beyond the upper bound the upper.
      {"protectedDurationField", Action::type, "0", "protectedDuration", 0.1},
      {"reactionTimeoutField", Action::type, "5000", "reactionTimeout", 3600.0},
      {"idleThresholdField", Action::type, "0", "idleThreshold", 1.0},
      {"idleTimeoutField", Action::type, "12.5", "idleTimeout", 12.5},
      {"hoverOpacity", Action::slide, 0.25, "hoverOpacity", 0.25},
      {"hoverFadeToggle", Action::toggle, {}, "hoverFadeEnabled", false},
      {"dragToggle", Action::toggle, {}, "dragEnabled", false},
      {"persistentClickThroughToggle", Action::toggle, {}, "persistentClickThrough", false},
      {"goalReactionsToggle", Action::toggle, {}, "goalReactionsEnabled", false},
      {"activityDismissalToggle", Action::toggle, {}, "activityDismissalEnabled", false},
      {"anchorPicker", Action::comboIndex, 0, "anchor", "topLeft"},
      // Offsets and sizes are committed as typed; only the coordinator's own rules apply.
      {"horizontalOffsetField", Action::type, "-1000", "horizontalOffset", -1000.0},
      {"verticalOffsetField", Action::type, "35", "verticalOffset", 35.0},
      {"maximumWidthField", Action::type, "400", "maximumWidth", 400.0},
      {"maximumHeightField", Action::type, "410", "maximumHeight", 410.0},
      {"opacity", Action::slide, 0.6, "opacity", 0.6},
      {"clickThroughToggle", Action::toggle, {}, "clickThrough", false},
      {"rotationIntervalField", Action::type, "45", "changeIntervalSeconds", 45.0},
      {"suggestiveToggle", Action::toggle, {}, "suggestiveEnabled", true},
      {"launchAtLoginToggle", Action::toggle, {}, "launchAtLogin", false},
  };
  for (const ControlCase& c : cases) {
    SCOPED_TRACE(c.control);
    QQuickItem* item = harness.find(c.control);
    ASSERT_NE(item, nullptr);
    const TovrelSettings before = harness.state.settings();
    harness.coordinator.clear();
    work(harness, item, c.action, c.input);
    ASSERT_EQ(harness.coordinator.commits.size(), 1u);
    const TovrelSettings& committed = harness.coordinator.commits.front();
    EXPECT_EQ(changedFields(before, committed), std::set<QString>{c.field});
    const QVariant value = flatSettings(committed).value(c.field);
    if (c.stored.typeId() == QMetaType::Double)
      EXPECT_NEAR(value.toDouble(), c.stored.toDouble(), 1e-9);
    else
      EXPECT_EQ(value, c.stored);
  }
  // The opacity slider cannot go below 0.1; the hover slider spans 0 to 1 whatever the opacity.
  EXPECT_DOUBLE_EQ(harness.find("opacitySlider")->property("from").toDouble(), 0.1);
  EXPECT_DOUBLE_EQ(harness.find("hoverOpacitySlider")->property("to").toDouble(), 1.0);
}

// The desktop refuses the registration (the program runs outside its installed folder): the
// switch shows the real state and the reason shows beside it, in this window.
TEST(SettingsWindow, ARefusedLaunchAtLoginSaysWhyBesideTheSwitch) {
  SettingsWindowHarness harness;
  const std::string reason = "Launch at login can only be registered by an app installed directly in /usr/local/bin.";
  harness.coordinator.onCall = [&](const testing::RecordingCoordinator::Call& call) {
    if (call.operation != "commit") return;
    TovrelSettings refused = harness.coordinator.commits.back().normalized();
    refused.launchAtLogin = false;
    harness.state.setSettings(refused);
    harness.state.setStatusText("Unable to update launch at login: " + reason);
  };
  TovrelSettings off = harness.state.settings();
  off.launchAtLogin = false;
  harness.state.setSettings(off);
  ASSERT_NE(harness.open(), nullptr);
  QQuickItem* message = harness.find("launchAtLoginMessage");
  ASSERT_NE(message, nullptr);
  EXPECT_FALSE(message->isVisible());
  QQuickItem* toggle = harness.find("launchAtLoginToggle");
  work(harness, toggle, Action::toggle, {});
  ASSERT_EQ(harness.coordinator.commits.size(), 1u);
  EXPECT_TRUE(harness.coordinator.commits.back().launchAtLogin);
  harness.settle();
  EXPECT_TRUE(message->isVisible());
  EXPECT_EQ(message->property("text").toString(), QString::fromStdString(reason));
  EXPECT_FALSE(toggle->property("checked").toBool());

  harness.state.setStatusText("Waiting for Codex or Claude");
  harness.settle();
  EXPECT_FALSE(message->isVisible());
}

TEST(SettingsWindow, NumberFieldsReadTheLocaleAndKeepTheSettingOnText) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  SettingsWindowHarness harness;
  ASSERT_NE(harness.open(), nullptr);
  QQuickItem* field = harness.find("idleTimeoutField");
  QQuickItem* input = harness.find("idleTimeoutFieldInput");
  ASSERT_TRUE(field && input);

  work(harness, field, Action::type, "2,5");
  ASSERT_EQ(harness.coordinator.commits.size(), 1u);
  EXPECT_DOUBLE_EQ(harness.state.settings().idleTimeout, 2.5);
  EXPECT_EQ(input->property("text").toString(), "2,5");

  harness.coordinator.clear();
  work(harness, field, Action::type, "soon");
  EXPECT_TRUE(harness.coordinator.commits.empty());
  EXPECT_EQ(input->property("text").toString(), "2,5");  // the stored value shows again
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

TEST(SettingsWindow, ResetsFolderAndUpdateChannel) {
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  SettingsWindowHarness harness;
  ASSERT_NE(harness.open(), nullptr);
  TempDir dir;

  // A confirmed folder is stored as file-URL text, shown as its path on one line.
  harness.controller.chooseLocalAssetDirectory(
      QUrl::fromLocalFile(QString::fromStdString(dir.path().string())));
  ASSERT_TRUE(harness.state.settings().localAssetDirectory.has_value());
  EXPECT_EQ(*harness.state.settings().localAssetDirectory, fileUrlText(dir.path()));
  harness.settle();
  EXPECT_EQ(harness.find("localFolderText")->property("text").toString(),
            QString::fromStdString(dir.path().string()));

  // Reset Position clears only the saved reaction-panel position, and commits even with none.
  TovrelSettings moved = harness.state.settings();
  moved.customPosition = NormalizedPosition{0.25, 0.75};
  moved.character.normalizedPosition = Point{0.5, 0.5};
  harness.state.setSettings(moved);
  harness.coordinator.clear();
  harness.controller.resetPosition();
  ASSERT_EQ(harness.coordinator.commits.size(), 1u);
  EXPECT_EQ(changedFields(moved, harness.coordinator.commits[0]), std::set<QString>{"hasCustomPosition"});
  EXPECT_EQ(harness.coordinator.commits[0].character.normalizedPosition, moved.character.normalizedPosition);
  harness.controller.resetPosition();
  EXPECT_EQ(harness.coordinator.commits.size(), 2u);

  // Reset to Defaults commits the whole default value; the update channel is not a setting.
  harness.updates.setProperty("channel", "beta");
  harness.coordinator.clear();
  harness.controller.resetToDefaults();
  ASSERT_EQ(harness.coordinator.commits.size(), 1u);
  EXPECT_EQ(harness.coordinator.commits[0], TovrelSettings::defaultValue());
  harness.settle();
  EXPECT_EQ(harness.find("localFolderText")->property("text").toString(), "No local folder");
  EXPECT_EQ(harness.updates.property("channel").toString(), "beta");

  // The channel picker sets the controller at once and commits nothing.
  harness.coordinator.clear();
  QMetaObject::invokeMethod(harness.find("updateChannelPicker"), "activated", Q_ARG(QString, "stable"));
  EXPECT_EQ(harness.updates.property("channel").toString(), "stable");
  EXPECT_TRUE(harness.coordinator.commits.empty());
}

TEST(SettingsWindow, UpdatesDisabledDisableTheChannelAndSaySo) {
  SettingsWindowHarness harness(/*updatesEnabled=*/false);
  ASSERT_NE(harness.open(), nullptr);
  EXPECT_FALSE(harness.find("updateChannelPicker")->isEnabled());
  EXPECT_EQ(harness.find("updatesCaption")->property("text").toString(),
            "Private Preview builds disable network update checks and are updated manually.");
}

TEST(SettingsWindow, CharacterSectionClampsAndDisablesItsRows) {
  QLocale::setDefault(QLocale(QLocale::German, QLocale::Germany));
  SettingsWindowHarness harness;
  ASSERT_NE(harness.open(), nullptr);
  TovrelSettings start = harness.state.settings();
  start.character.enabled = true;
  start.character.hoverFadeEnabled = true;
  start.character.opacity = 0.8;
  start.character.hoverOpacity = 0.6;
  start.character.scale = 1;
  start.character.rotatesFavorites = true;
  harness.state.setSettings(start);
  harness.settle();
  EXPECT_EQ(harness.find("characterScaleValue")->property("text").toString(), "1,00");

  // Lowering the opacity below the hover opacity lowers both in one commit.
  work(harness, harness.find("characterOpacity"), Action::slide, 0.5);
  ASSERT_EQ(harness.coordinator.commits.size(), 1u);
  EXPECT_DOUBLE_EQ(harness.state.settings().character.opacity, 0.5);
  EXPECT_DOUBLE_EQ(harness.state.settings().character.hoverOpacity, 0.5);
  EXPECT_DOUBLE_EQ(harness.find("characterHoverOpacitySlider")->property("to").toDouble(), 0.5);

  // Seconds below 30 store 30, and the field shows it.
  harness.coordinator.clear();
  work(harness, harness.find("characterRotationInterval"), Action::type, "10");
  EXPECT_DOUBLE_EQ(harness.state.settings().character.rotationInterval, 30);
  EXPECT_EQ(harness.find("characterRotationIntervalInput")->property("text").toString(), "30");
  work(harness, harness.find("characterRotationInterval"), Action::type, "100000");
  EXPECT_DOUBLE_EQ(harness.state.settings().character.rotationInterval, 86400);

  // Hover opacity waits for the fade; everything below the toggle waits for the layer; with an
  // opacity of 0 the hover slider still spans 0 to 0.01.
  work(harness, harness.find("characterHoverFade"), Action::toggle, {});
  EXPECT_FALSE(harness.find("characterHoverOpacity")->isEnabled());
  work(harness, harness.find("characterOpacity"), Action::slide, 0.0);
  EXPECT_DOUBLE_EQ(harness.find("characterHoverOpacitySlider")->property("to").toDouble(), 0.01);
  work(harness, harness.find("showCharacterLayer"), Action::toggle, {});
  EXPECT_FALSE(harness.state.settings().character.enabled);
  EXPECT_FALSE(harness.find("characterControls")->isEnabled());
  EXPECT_TRUE(harness.find("showCharacterLayer")->isEnabled());
  EXPECT_TRUE(harness.find("characterLibraryBrowser")->isEnabled());
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

CharacterRecord record(std::string id, std::string name, std::string series,
                       CharacterSource source = CharacterSource::vorn) {
  return {std::move(id), std::move(name), std::move(series), source, std::nullopt, std::nullopt, ""};
}

TEST(SettingsWindow, LibrarySearchSelectionAndFavorites) {
  SettingsWindowHarness harness;
  TovrelSettings all = harness.state.settings();
  all.character.sourceFilter = CharacterSourceFilter::all;
  harness.state.setSettings(all);
  harness.state.setCharacterRecords({record("zoe", "Zoë Hart", "Saltwind"),
                                     record("pip", "Pip Marrowby", "Clockleaf"),
                                     record("obb", "Obbly", "Teapot Orbit")});
  harness.state.persistCharacterSettings = [&](const TovrelSettings& s) { harness.coordinator.commit(s); };
  ASSERT_NE(harness.open(), nullptr);
  QQuickItem* list = harness.find("characterList");
  ASSERT_NE(list, nullptr);
  EXPECT_EQ(list->property("count").toInt(), 3);

  // The search ignores case and accents.
  QQuickItem* search = harness.find("characterSearchField");
  search->setProperty("text", "ZOE");
  QMetaObject::invokeMethod(search, "textEdited");
  harness.settle();
  EXPECT_EQ(harness.state.characterSearch(), "ZOE");
  EXPECT_EQ(list->property("count").toInt(), 1);
  search->setProperty("text", "");
  QMetaObject::invokeMethod(search, "textEdited");
  harness.settle();

  // Choosing a row commits at once through the selection.
  QQuickItem* browser = harness.find("characterLibraryBrowser");
  QObject* controller = browser->property("controller").value<QObject*>();
  ASSERT_NE(controller, nullptr);
  harness.coordinator.clear();
  QMetaObject::invokeMethod(controller, "selectRow", Q_ARG(int, 1));
  harness.settle();
  ASSERT_EQ(harness.coordinator.commits.size(), 1u);
  EXPECT_EQ(harness.state.settings().character.selectedID, std::optional<std::string>("pip"));
  EXPECT_EQ(list->property("currentIndex").toInt(), 1);

  // "Favorite" on with the id held twice: one copy, at the end; off: none.
  TovrelSettings favorites = harness.state.settings();
  favorites.character.favoriteIDs = {"pip", "obb", "pip"};
  harness.state.setSettings(favorites);
  harness.settle();
  QQuickItem* toggle = harness.find("favoriteToggle");
  EXPECT_TRUE(toggle->property("checked").toBool());
  QMetaObject::invokeMethod(controller, "setFavorite", Q_ARG(bool, true));
  EXPECT_EQ(harness.state.settings().character.favoriteIDs, (std::vector<std::string>{"obb", "pip"}));
  QMetaObject::invokeMethod(controller, "setFavorite", Q_ARG(bool, false));
  EXPECT_EQ(harness.state.settings().character.favoriteIDs, (std::vector<std::string>{"obb"}));

  // A selected id that names no loaded record: the toggle is disabled but still shows a favourite.
  TovrelSettings ghost = harness.state.settings();
  ghost.character.selectedID = "gone";
  ghost.character.favoriteIDs = {"gone"};
  harness.state.setSettings(ghost);
  harness.settle();
  EXPECT_FALSE(toggle->isEnabled());
  EXPECT_TRUE(toggle->property("checked").toBool());
}

void writePng(const std::filesystem::path& path, int width, int height) {
  QImage image(width, height, QImage::Format_ARGB32);
  image.fill(Qt::darkCyan);
  ASSERT_TRUE(image.save(QString::fromStdString(path.string()), "PNG"));
}

QString previewTitle(SettingsWindowHarness& harness) {
  QQuickItem* image = harness.find("previewImage");
  if (image && image->isVisible()) return "image";
  return harness.find("previewEmptyTitle")->property("text").toString();
}

// The display names of the rows the character list shows highlighted.
QStringList highlightedRows(SettingsWindowHarness& harness) {
  QStringList names;
  QQuickItem* list = harness.find("characterList");
  if (!list) return {"<no list>"};
  std::function<void(QQuickItem*)> walk = [&](QQuickItem* item) {
    for (QQuickItem* child : item->childItems()) {
      if (child->objectName().startsWith("characterRow_") && child->isVisible() &&
          child->property("highlighted").toBool())
        names << child->property("displayName").toString();
      walk(child);
    }
  };
  walk(list);
  return names;
}

// After an import the library highlights the new character, whatever order the records come
// back in: the coordinator's reload lists the new character (here first) before the commit of its
// selection is published, and both arrive before the list lays itself out again.
TEST(SettingsWindow, ImportedCharacterIsTheHighlightedRow) {
  SettingsWindowHarness harness;
  TovrelSettings settings = harness.state.settings();
  settings.character.sourceFilter = CharacterSourceFilter::all;
  settings.character.selectedID = "vorn.b";
  harness.state.setSettings(settings);
  const CharacterRecord alpha{"vorn.a", "Alpha", "Lanterns", CharacterSource::vorn, std::nullopt, std::nullopt, "x"};
  const CharacterRecord beta{"vorn.b", "Beta", "Lanterns", CharacterSource::vorn, std::nullopt, std::nullopt, "x"};
  const CharacterRecord fox{"custom.fox", "Lantern Fox", "Custom", CharacterSource::custom, std::nullopt, std::nullopt, "x"};
  harness.state.setCharacterRecords({alpha, beta});
  harness.state.persistCharacterSettings = [&](const TovrelSettings& s) { harness.coordinator.commit(s); };
  ASSERT_NE(harness.open(), nullptr);
  EXPECT_EQ(highlightedRows(harness), QStringList{"Beta"});

  // As the app does it: the import adds the record, the selection is committed and published,
  // and the commit's reload of the character layer lists the records again, the new one first.
  harness.state.setCharacterRecords({alpha, beta, fox});
  harness.coordinator.onCall = [&](const testing::RecordingCoordinator::Call& call) {
    if (call.operation != "commit") return;
    harness.state.setSettings(harness.coordinator.commits.back().normalized());
    harness.state.setCharacterRecords({fox, alpha, beta});
  };
  harness.state.selectCharacter("custom.fox");
  harness.settle(100);
  EXPECT_EQ(highlightedRows(harness), QStringList{"Lantern Fox"});
}

// The real import path: the serializer over the catalog service, a real image, a file over the
// size cap and a file that is not an image; then the previews of the custom character and of a
// built-in one whose artwork was never downloaded.
TEST(SettingsWindow, ImportsAndPreviewsThroughTheRealCatalogService) {
  TempDir dir;
  std::filesystem::create_directories(dir.path() / "resources");
  std::ofstream(dir.path() / "resources" / "vorn-character-catalog.json")
      << R"({"sourceRevision":"1","masterSourceRevision":"1","records":[{"id":"obbly","displayName":"Obbly",)"
      << R"("series":"Teapot Orbit","source":"vorn",)"
      << R"("stickerPath":"https://artwork.example.org/stickers/obbly.png","attribution":"Original"}]})";
  CodecImageSourceFactory codecs;
  VornCatalogService catalog(
      dir.path() / "VornCache", dir.path() / "support", nullptr, dir.path() / "resources",
      [&codecs](std::span<const std::uint8_t> bytes) {
        return VornCatalogService::isDecodableImage(codecs, bytes);
      },
      "artwork.example.org");
  QtMainQueue queue;
  SettingsWindowHarness harness;
  TovrelSettings all = harness.state.settings();
  all.character.sourceFilter = CharacterSourceFilter::all;
  harness.state.setSettings(all);
  const auto records = catalog.loadRecords();
  ASSERT_TRUE(records.ok());
  harness.state.setCharacterRecords(records.value().records);
  harness.state.characterImporter = std::make_shared<CharacterImportSerializer>(
      queue, [&catalog](const std::filesystem::path& file, const std::string& name) {
        return catalog.importCustomCharacter(file, name);
      });
  harness.state.resolveCharacterPreview = [&catalog](const CharacterRecord& r, CharacterLayout layout) {
    return catalog.artworkURL(r, layout);
  };
  harness.state.persistCharacterSettings = [&](const TovrelSettings& s) { harness.coordinator.commit(s); };
  ASSERT_NE(harness.open(), nullptr);
  EXPECT_EQ(previewTitle(harness), "No Preview");

  // A built-in character whose artwork is not in the cache.
  harness.state.selectCharacter("obbly");
  ASSERT_TRUE(testing::runEventsUntil([&] { return previewTitle(harness) == "Preview Unavailable"; }, 5000));

  // Too large, then not an image: the fixed sentences, nothing added.
  const auto huge = dir.path() / "huge.png";
  std::filesystem::resize_file((std::ofstream(huge), huge), VornCatalogService::kMaximumImageSize + 1);
  harness.bridge.importCustomCharacter(QUrl::fromLocalFile(QString::fromStdString(huge.string())));
  ASSERT_TRUE(testing::runEventsUntil([&] { return harness.state.characterError().has_value(); }, 5000));
  EXPECT_EQ(*harness.state.characterError(), AppState::characterImportErrorMessage(
                                                 VornCatalogFailure::of(VornCatalogError::responseTooLarge)));
  const auto text = dir.path() / "notes.png";
  std::ofstream(text) << "not a picture";
  harness.state.setCharacterError(std::nullopt);
  harness.bridge.importCustomCharacter(QUrl::fromLocalFile(QString::fromStdString(text.string())));
  ASSERT_TRUE(testing::runEventsUntil([&] { return harness.state.characterError().has_value(); }, 5000));
  EXPECT_EQ(*harness.state.characterError(),
            AppState::characterImportErrorMessage(VornCatalogFailure::of(VornCatalogError::invalidImage)));
  harness.settle();
  EXPECT_EQ(harness.find("characterError")->property("text").toString(),
            QString::fromStdString(*harness.state.characterError()));
  EXPECT_EQ(harness.state.characterRecords().size(), 1u);

  // A real image becomes a custom character, is selected and previews at the pane's size.
  const auto picture = dir.path() / "Lantern Fox.png";
  writePng(picture, 800, 400);
  harness.bridge.importCustomCharacter(QUrl::fromLocalFile(QString::fromStdString(picture.string())));
  ASSERT_TRUE(testing::runEventsUntil([&] { return harness.state.characterRecords().size() == 2; }, 5000));
  const CharacterRecord& imported = harness.state.characterRecords().back();
  EXPECT_EQ(imported.displayName, "Lantern Fox");
  EXPECT_EQ(imported.source, CharacterSource::custom);
  ASSERT_TRUE(testing::runEventsUntil(
      [&] { return harness.state.settings().character.selectedID == std::optional(imported.id); }, 5000));
  ASSERT_TRUE(testing::runEventsUntil([&] { return previewTitle(harness) == "image"; }, 5000));
  // The list highlights the imported character, and only it.
  EXPECT_EQ(highlightedRows(harness), QStringList{"Lantern Fox"});
  QObject* controller = harness.find("characterLibraryBrowser")->property("controller").value<QObject*>();
  auto* preview = controller->property("preview").value<QObject*>();
  ASSERT_NE(preview, nullptr);
  const auto* model = qobject_cast<CharacterPreviewModel*>(preview);
  ASSERT_NE(model, nullptr);
  // The settings window's pane is 120 points: the 800 x 400 picture is kept at 120 x 60 points,
  // in the screen's device pixels.
  const double ratio = harness.controller.window()->devicePixelRatio();
  EXPECT_EQ(model->result().image.size(), QSize(qRound(120 * ratio), qRound(60 * ratio)));

  // scripts/screenshots asks for the picture of this state.
  const QString folder = qEnvironmentVariable("PELLOWYND_SCREENSHOT_DIR");
  if (!folder.isEmpty()) {
    harness.controller.window()->grabWindow().save(folder + "/settings-window.png");
  }
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  pellowynd::testing::TempDir screens;
  pellowynd::testing::useOffscreenDesktop(screens, 1920, 1200);
  // QApplication, not QGuiApplication: with the widgets library linked, QTest's input helpers
  // take the application object for a QApplication.
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
