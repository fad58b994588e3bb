// The texts the window derives: slider readouts in two locales, the health and accessibility
// tests of the status line, the sync row, the capsule, the sections and the symbol table.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QGuiApplication>
#include <QRawFont>
#include <QTimeZone>

#include "interface/ManagementSection.h"
#include "interface/ManagementTexts.h"
#include "interface/SystemSymbols.h"

namespace pellowynd {
namespace {

// Checks the texts and symbols that the management window derives from plain values, without
// opening the window. Tables of inputs go through the text functions and the results are compared
// with exact strings or stable prefixes. The slider and date calls are handed an explicit locale,
// so the machine's own does not decide their result. The symbol test compares the name table with
// the installed icon font, which needs the application object that main makes before the tests
// run.
TEST(ManagementTexts, SliderValueTextFollowsTheLocale) {
  const QLocale english(QLocale::English, QLocale::UnitedStates);
  const QLocale german(QLocale::German, QLocale::Germany);
  // The rows fix the rounding to two decimals without trailing zeros: 0.333 gives 0.33 and 0.999
  // gives 1. -0.001 rounds to a plain 0 with no minus sign, and 1800 gets the locale's group
  // separator.
  const std::tuple<double, const char*, const char*, const char*> cases[] = {
      {0.333, "", "0.33", "0,33"},      {2, "", "2", "2"},          {120, "px", "120px", "120px"},
      {1.5, "s", "1.5s", "1,5s"},       {0.45, "", "0.45", "0,45"}, {1800, "s", "1,800s", "1.800s"},
      {-200, "px", "-200px", "-200px"}, {0.999, "", "1", "1"},      {0.1, "", "0.1", "0,1"},
      {-0.001, "", "0", "0"},
  };
  for (const auto& [value, suffix, inEnglish, inGerman] : cases) {
    SCOPED_TRACE(value);
    EXPECT_EQ(ManagementTexts::sliderValueText(value, suffix, english), QString(inEnglish));
    EXPECT_EQ(ManagementTexts::sliderValueText(value, suffix, german), QString(inGerman));
  }
}

TEST(ManagementTexts, HealthWordsAndTheAccessibilityLink) {
  const std::tuple<const char*, bool, bool> statuses[] = {
      {"Accessibility permission required", false, true},
      {"Waiting for Codex or Claude", true, false},
      {"Tovrel visible on Codex", true, false},
      {"Unable to save settings: disk full", false, false},
      {"Sync FAILED", false, false},
      {"Task reactions unavailable", false, false},
      {"ACCESSIBILITY is fine", true, true},
  };
  // Upper-case FAILED and ACCESSIBILITY still match, and the last row shows that the two answers
  // are independent: a status can mention accessibility and be healthy.
  for (const auto& [status, healthy, accessibility] : statuses) {
    SCOPED_TRACE(status);
    EXPECT_EQ(ManagementTexts::isHealthyStatus(status), healthy);
    EXPECT_EQ(ManagementTexts::mentionsAccessibility(status), accessibility);
  }
}

TEST(ManagementTexts, SyncRowCapsuleAndCounts) {
  EXPECT_EQ(ManagementTexts::syncRowText(QDateTime()), QString("Not synced this session"));
  // Built in local time, so the expected 2:05 and 14:05 hold in whatever zone the test runs.
  const QDateTime date(QDate(2026, 3, 9), QTime(14, 5), Qt::LocalTime);
  const QString english =
      ManagementTexts::lastSyncText(date, QLocale(QLocale::English, QLocale::UnitedStates));
  // Stable pieces are compared instead of the whole text, because the joining words and the space
  // before PM come from Qt's locale data.
  EXPECT_TRUE(english.startsWith("Synced Mar 9, 2026")) << english.toStdString();
  EXPECT_TRUE(english.contains("2:05")) << english.toStdString();
  const QString german = ManagementTexts::lastSyncText(date, QLocale(QLocale::German, QLocale::Germany));
  EXPECT_TRUE(german.startsWith("Synced 9. M")) << german.toStdString();
  EXPECT_TRUE(german.contains("14:05")) << german.toStdString();

  EXPECT_EQ(ManagementTexts::capitalized("zavi"), QString("Zavi"));
  EXPECT_EQ(ManagementTexts::capitalized("persistent"), QString("Persistent"));
  EXPECT_EQ(ManagementTexts::capitalized("pAUSED now"), QString("Paused Now"));
  // plainInteger takes no locale, so the default is set to one that would group the number as
  // 12,345.
  QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
  EXPECT_EQ(ManagementTexts::plainInteger(12345), QString("12345"));
}

TEST(ManagementSections, TitlesAreExact) {
  ASSERT_EQ(allManagementSections.size(), 6u);
  EXPECT_EQ(managementSectionFromTitle("Overview"), ManagementSection::overview);
  EXPECT_EQ(managementSectionFromTitle("Updates"), ManagementSection::updates);
  EXPECT_FALSE(managementSectionFromTitle("overview"));
  EXPECT_FALSE(managementSectionFromTitle("Overview "));
  EXPECT_FALSE(managementSectionFromTitle(""));
}

// Every symbol the window names has a glyph, and the icon font really draws it.
TEST(SystemSymbols, EveryNameDrawsAGlyphOfTheIconFont) {
  ASSERT_TRUE(SystemSymbols::fontAvailable()) << "fonts-material-design-icons-iconfont is missing";
  QFont font(SystemSymbols::fontFamily());
  // A QRawFont is one physical font without QFont's fallback to others, so supportsCharacter
  // answers for the icon font alone.
  const QRawFont raw = QRawFont::fromFont(font);
  ASSERT_TRUE(raw.isValid());
  QStringList names = SystemSymbols::names();
  for (const ManagementSection section : allManagementSections) {
    const std::string_view symbol = systemImage(section);
    // A string_view need not end in a null character, so its length is passed along.
    EXPECT_TRUE(names.contains(QString::fromUtf8(symbol.data(), static_cast<qsizetype>(symbol.size()))));
  }
  for (const QString& name : names) {
    SCOPED_TRACE(name.toStdString());
    const QString glyph = SystemSymbols::glyph(name);
    // Has to stop the test on failure, since at(0) on an empty string is out of bounds.
    ASSERT_EQ(glyph.size(), 1);
    EXPECT_TRUE(raw.supportsCharacter(glyph.at(0)));
  }
  EXPECT_TRUE(SystemSymbols::glyph("no.such.symbol").isEmpty());
}

}  // namespace
}  // namespace pellowynd

int main(int argc, char** argv) {
  QGuiApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
