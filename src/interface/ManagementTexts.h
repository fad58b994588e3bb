#pragma once

#include <QDateTime>
#include <QLocale>
#include <QObject>
#include <QString>

namespace pellowynd {

// The texts the windows derive from values: number readouts, the health and accessibility
// tests of the status line, the sync date and the mode capsule. QML reaches them as `texts`;
// every function follows the default QLocale at the moment of the call.
class ManagementTexts : public QObject {
  Q_OBJECT

 public:
  explicit ManagementTexts(QObject* parent = nullptr);

  // The value in the locale with 0 to 2 fraction digits, then the suffix without a space:
  // 0.333 -> "0.33", 2 -> "2", 120 with "px" -> "120px", 1.5 in German -> "1,5".
  Q_INVOKABLE static QString sliderValueText(double value, const QString& suffix);
  static QString sliderValueText(double value, const QString& suffix, const QLocale& locale);

  // Healthy unless the text contains "unable", "required", "unavailable" or "failed" (any case).
  // The widest readout of a slider over from...to: the room its readout keeps, so that the text
  // does not jump while the slider moves.
  Q_INVOKABLE static QString widestSliderValueText(double from, double to, const QString& suffix);
  Q_INVOKABLE static bool isHealthyStatus(const QString& statusText);
  // Whether the status line is about the accessibility permission (any case).
  Q_INVOKABLE static bool mentionsAccessibility(const QString& statusText);

  // "Synced " and the date (abbreviated month) and the time (short form), in local time.
  Q_INVOKABLE static QString lastSyncText(const QDateTime& date);
  static QString lastSyncText(const QDateTime& date, const QLocale& locale);

  // The library card's sync row: lastSyncText() of a valid date, else "Not synced this session".
  Q_INVOKABLE static QString syncRowText(const QDateTime& lastSuccess);

  // A stored text with the first letter of each word upper case and the rest lower case.
  Q_INVOKABLE static QString capitalized(const QString& text);

  // A whole number without grouping separators ("1234 ZAVI assets").
  Q_INVOKABLE static QString plainInteger(qint64 value);
};

}  // namespace pellowynd
