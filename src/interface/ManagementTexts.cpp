/*
 * Derives the display texts of the windows from plain values. The functions keep no state of their
 * own; the overloads without a locale pass the default one on to those that take it, which lets a
 * caller fix the locale. The status tests work on the wording of the status line, so they depend
 * on how those messages are phrased.
 */
#include "interface/ManagementTexts.h"

#include <QRegularExpression>
#include <QStringList>
#include <cmath>

namespace pellowynd {

ManagementTexts::ManagementTexts(QObject* parent) : QObject(parent) {}

QString ManagementTexts::sliderValueText(double value, const QString& suffix) {
  return sliderValueText(value, suffix, QLocale());
}

QString ManagementTexts::sliderValueText(double value, const QString& suffix, const QLocale& locale) {
  // Infinity and NaN have no hundredths to round, so they skip the digit choice.
  if (!std::isfinite(value)) return locale.toString(value) + suffix;
  // Round to hundredths first so that 0.999 reads 1 and the digits never show float noise.
  const double hundredths = std::round(value * 100);
  // Replaces a negative zero: -0.001 rounds to -0 hundredths and would otherwise show a minus
  // sign.
  const double rounded = hundredths == 0 ? 0.0 : hundredths / 100;
  int digits = 2;
  // Trailing zeros are dropped by testing the whole hundredths: 200 shows "2", 150 shows "1.5" and
  // 33 shows "0.33".
  if (std::fmod(hundredths, 100) == 0) {
    digits = 0;
  } else if (std::fmod(hundredths, 10) == 0) {
    digits = 1;
  }
  return locale.toString(rounded, 'f', digits) + suffix;
}

QString ManagementTexts::widestSliderValueText(double from, double to, const QString& suffix) {
  const QLocale locale;
  // With monospaced digits the longest text is the widest; two fraction digits is the most shown.
  const QString low = locale.toString(from, 'f', 2) + suffix;
  const QString high = locale.toString(to, 'f', 2) + suffix;
  // Both ends are measured because a minus sign can make the lower one longer: for -5 to 5,
  // "-5.00" wins over "5.00".
  return low.size() > high.size() ? low : high;
}

bool ManagementTexts::isHealthyStatus(const QString& statusText) {
  // The words match anywhere in the text, and an empty text counts as healthy.
  static const QStringList words{"unable", "required", "unavailable", "failed"};
  for (const QString& word : words) {
    if (statusText.contains(word, Qt::CaseInsensitive)) return false;
  }
  return true;
}

bool ManagementTexts::mentionsAccessibility(const QString& statusText) {
  return statusText.contains(QStringLiteral("accessibility"), Qt::CaseInsensitive);
}

QString ManagementTexts::lastSyncText(const QDateTime& date) {
  return lastSyncText(date, QLocale());
}

QString ManagementTexts::lastSyncText(const QDateTime& date, const QLocale& locale) {
  // The locale's long date without the weekday and with the abbreviated month name.
  QString format = locale.dateFormat(QLocale::LongFormat);
  // Takes the weekday with its comma or point and the spaces after it: "dddd, MMMM d, yyyy"
  // becomes "MMMM d, yyyy", then "MMM d, yyyy". The later trim removes a space left where the
  // weekday stood last.
  format.remove(QRegularExpression(QStringLiteral("d{4}[,.]?\\s*")));
  format.replace(QStringLiteral("MMMM"), QStringLiteral("MMM"));
  const QDateTime local = date.toLocalTime();
  return QStringLiteral("Synced ") + locale.toString(local.date(), format.trimmed()) + QStringLiteral(", ") +
         locale.toString(local.time(), QLocale::ShortFormat);
}

QString ManagementTexts::syncRowText(const QDateTime& lastSuccess) {
  return lastSuccess.isValid() ? lastSyncText(lastSuccess) : QStringLiteral("Not synced this session");
}

QString ManagementTexts::capitalized(const QString& text) {
  QString result = text.toLower();
  bool wordStart = true;
  // Anything but a letter or digit ends a word, so "pop-up" becomes "Pop-Up". A leading digit uses
  // up the word start: "3D" becomes "3d".
  for (QChar& c : result) {
    if (c.isLetterOrNumber()) {
      if (wordStart) c = c.toUpper();
      wordStart = false;
    } else {
      wordStart = true;
    }
  }
  return result;
}

QString ManagementTexts::plainInteger(qint64 value) {
  return QString::number(value);
}

}  // namespace pellowynd
