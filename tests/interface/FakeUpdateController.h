/*
 * Lets a window test play the far side of an update check. The interface reaches the properties
 * and invokable methods through Qt's meta-object, and each request merely raises a counter; the
 * test then reports the outcome with finishCheck.
 */
#pragma once

#include <QObject>
#include <QString>

namespace pellowynd::testing {

// Stands in for the update controller in the window tests: the properties the Updates section
// reads and writes, and a count of the checks it asked for.
class FakeUpdateController : public QObject {
  Q_OBJECT
  Q_PROPERTY(bool updatesEnabled READ updatesEnabled CONSTANT)
  Q_PROPERTY(QString channel READ channel WRITE setChannel NOTIFY channelChanged)
  Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
  Q_PROPERTY(QString statusText MEMBER statusText NOTIFY statusChanged)
  Q_PROPERTY(QString availableVersion MEMBER availableVersion NOTIFY statusChanged)

 public:
  // Fixed at construction, in keeping with CONSTANT: bindings do not read the value again.
  explicit FakeUpdateController(bool enabled = true) : enabled_(enabled) {}
  bool updatesEnabled() const { return enabled_; }
  QString channel() const { return channel_; }
  void setChannel(const QString& channel) {
    channel_ = channel;
    // Counts and announces equal values too, so a repeated write by the interface is visible.
    ++channelWrites;
    emit channelChanged();
  }
  bool canCheckForUpdates() const { return canCheck_; }
  void setCanCheckForUpdates(bool canCheck) {
    canCheck_ = canCheck;
    emit canCheckForUpdatesChanged();
  }
  Q_INVOKABLE void checkForUpdates() { ++checks; }
  Q_INVOKABLE void openDownloadPage() { ++downloadPageOpenings; }
  void finishCheck(const QString& status, const QString& version) {
    // Both texts share one signal, so both are stored before it: a handler never sees a new status
    // beside the old version.
    statusText = status;
    availableVersion = version;
    emit statusChanged();
  }

  QString statusText;
  QString availableVersion;
  int checks = 0;
  int downloadPageOpenings = 0;
  int channelWrites = 0;

 signals:
  void channelChanged();
  void canCheckForUpdatesChanged();
  void statusChanged();

 private:
  bool enabled_;
  QString channel_ = QStringLiteral("stable");
  bool canCheck_ = true;
};

}  // namespace pellowynd::testing
