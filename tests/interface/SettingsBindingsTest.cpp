// The five settings bindings: which fields each one writes, what it does to the copy before the
// commit, and what it refuses.
#include <gtest/gtest.h>

#include <QUrl>
#include <cmath>

#include "interface/SettingsBindings.h"

namespace pellowynd {
namespace {

// Settings as they can stand in AppState before the views touch them: a duration and a character
// scale beyond what normalising allows (say, written by hand into the file of an older build).
TovrelSettings unnormalised() {
  TovrelSettings s;
  s.idleTimeout = 5000;               // normalising gives 3600
  s.character.scale = 5;              // the character clamp gives 2
  s.character.rotationInterval = 10;  // the character clamp gives 30
  return s;
}

struct Write {
  SettingsBindingKind kind;
  QString field;
  QVariant value;
  bool normalisesSettings;  // idleTimeout came back as 3600
  bool clampsCharacter;     // character.scale came back as 2
};

TEST(SettingsBindings, EachKindTreatsTheRestOfTheCopyAsSpecified) {
  const Write writes[] = {
      {SettingsBindingKind::sanitized, "opacity", 0.5, true, true},
      {SettingsBindingKind::sanitized, "mode", QString("paused"), true, true},
      {SettingsBindingKind::sanitized, "clickThrough", false, true, true},
      {SettingsBindingKind::duration, "reactionTimeout", 12.0, true, true},
      {SettingsBindingKind::direct, "maximumWidth", 800.0, false, false},
      {SettingsBindingKind::direct, "horizontalOffset", -200.0, false, false},
      {SettingsBindingKind::direct, "launchAtLogin", false, false, false},
      {SettingsBindingKind::character, "opacity", 0.3, false, true},
      {SettingsBindingKind::character, "layout", QString("wallpaper"), false, true},
      {SettingsBindingKind::characterDuration, "rotationInterval", 600.0, false, true},
  };
  for (const Write& w : writes) {
    SCOPED_TRACE(w.field.toStdString());
    const auto result = settingsAfterWrite(w.kind, unnormalised(), w.field, w.value);
    ASSERT_TRUE(result.has_value());
    EXPECT_EQ(result->idleTimeout, w.normalisesSettings ? 3600 : 5000);
    EXPECT_EQ(result->character.scale, w.clampsCharacter ? 2 : 5);
    // The written field holds the value, read back the way the views read it.
    const QVariantMap views = settingsForViews(*result);
    const bool characterField =
        w.kind == SettingsBindingKind::character || w.kind == SettingsBindingKind::characterDuration;
    const QVariant stored = characterField ? views["character"].toMap()[w.field] : views[w.field];
    EXPECT_EQ(stored, w.value);
  }
}

TEST(SettingsBindings, CharacterClampFollowsTheClampedOpacity) {
  TovrelSettings s;
  s.character.opacity = 0.8;
  s.character.hoverOpacity = 0.5;
  // Lowering the opacity below the hover opacity lowers the hover opacity in the same value.
  auto result = settingsAfterWrite(SettingsBindingKind::character, s, "opacity", 0.3);
  ASSERT_TRUE(result);
  EXPECT_DOUBLE_EQ(result->character.opacity, 0.3);
  EXPECT_DOUBLE_EQ(result->character.hoverOpacity, 0.3);

  const std::tuple<QString, double, double> clamps[] = {{"scale", 5, 2},
                                                        {"scale", 0.01, 0.2},
                                                        {"opacity", 1.7, 1},
                                                        {"rotationInterval", 10, 30},
                                                        {"rotationInterval", 100000, 86400}};
  for (const auto& [field, written, stored] : clamps) {
    SCOPED_TRACE(field.toStdString());
    const auto kind =
        field == "rotationInterval" ? SettingsBindingKind::characterDuration : SettingsBindingKind::character;
    result = settingsAfterWrite(kind, TovrelSettings{}, field, written);
    ASSERT_TRUE(result);
    EXPECT_DOUBLE_EQ(settingsForViews(*result)["character"].toMap()[field].toDouble(), stored);
  }

  // With the opacity at 0 any hover opacity is stored as 0.
  s.character.opacity = 0;
  result = settingsAfterWrite(SettingsBindingKind::character, s, "hoverOpacity", 0.01);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->character.hoverOpacity, 0);
}

TEST(SettingsBindings, LengthsAreCommittedAsWrittenAndDurationsAreClamped) {
  auto result = settingsAfterWrite(SettingsBindingKind::direct, TovrelSettings{}, "maximumWidth", 800.0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->maximumWidth, 800);
  result = settingsAfterWrite(SettingsBindingKind::duration, TovrelSettings{}, "reactionTimeout", 9000.0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->reactionTimeout, 3600);
  result = settingsAfterWrite(SettingsBindingKind::duration, TovrelSettings{}, "idleThreshold", 0.0);
  ASSERT_TRUE(result);
  EXPECT_EQ(result->idleThreshold, 1);
  // A write equal to what is stored still gives a value to commit.
  result = settingsAfterWrite(SettingsBindingKind::sanitized, TovrelSettings{}, "opacity", 1.0);
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, TovrelSettings{});
}

TEST(SettingsBindings, RefusesFieldsOutsideTheBindingAndValuesOfTheWrongType) {
  const std::tuple<SettingsBindingKind, QString, QVariant> refused[] = {
      {SettingsBindingKind::direct, "scale", 1.0},              // a character field
      {SettingsBindingKind::duration, "opacity", 0.5},          // not a duration
      {SettingsBindingKind::characterDuration, "scale", 1.0},   // not a duration
      {SettingsBindingKind::sanitized, "scale", 1.0},           // a character field
      {SettingsBindingKind::character, "maximumWidth", 300.0},  // a settings field
      {SettingsBindingKind::sanitized, "noSuchField", true},
      {SettingsBindingKind::sanitized, "opacity", QString("0.5")},     // text for a number
      {SettingsBindingKind::sanitized, "dragEnabled", 1.0},            // number for a flag
      {SettingsBindingKind::sanitized, "anchor", QString("TopLeft")},  // stored texts are exact
      {SettingsBindingKind::character, "layout", QString("poster")},
  };
  for (const auto& [kind, field, value] : refused) {
    SCOPED_TRACE(field.toStdString());
    EXPECT_FALSE(settingsAfterWrite(kind, TovrelSettings{}, field, value).has_value());
  }
}

TEST(SettingsBindings, LocalAssetFolderIsStoredAsFileUrlText) {
  auto result = settingsAfterWrite(SettingsBindingKind::direct, TovrelSettings{}, "localAssetDirectory",
                                   QUrl::fromLocalFile("/home/me/My Reactions"));
  ASSERT_TRUE(result);
  EXPECT_EQ(result->localAssetDirectory, std::optional<std::string>("file:///home/me/My%20Reactions"));
  EXPECT_EQ(settingsForViews(*result)["localAssetDirectory"], QVariant("file:///home/me/My%20Reactions"));
  result = settingsAfterWrite(SettingsBindingKind::direct, *result, "localAssetDirectory", QVariant());
  ASSERT_TRUE(result);
  EXPECT_FALSE(result->localAssetDirectory);
  EXPECT_FALSE(settingsAfterWrite(SettingsBindingKind::direct, TovrelSettings{}, "localAssetDirectory",
                                  QUrl("https://example.invalid/folder")));
}

TEST(SettingsBindings, ViewsReadEveryChoiceAsItsStoredText) {
  TovrelSettings s;
  s.anchor = OverlayAnchor::topLeft;
  s.mode = TovrelMode::persistent;
  s.character.layout = CharacterLayout::wallpaper;
  s.character.reactionBehavior = CharacterReactionBehavior::hideDuringReaction;
  s.customPosition = NormalizedPosition(0.2, 0.4);
  const QVariantMap views = settingsForViews(s);
  EXPECT_EQ(views["anchor"], QVariant("topLeft"));
  EXPECT_EQ(views["mode"], QVariant("persistent"));
  EXPECT_EQ(views["hasCustomPosition"], QVariant(true));
  EXPECT_EQ(views["character"].toMap()["layout"], QVariant("wallpaper"));
  EXPECT_EQ(views["character"].toMap()["reactionBehavior"], QVariant("hideDuringReaction"));
  EXPECT_TRUE(views["character"].toMap()["selectedID"].isNull());
}

}  // namespace
}  // namespace pellowynd
