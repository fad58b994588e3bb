#pragma once

#include <QObject>
#include <QString>
#include <QUrl>
#include <functional>
#include <nlohmann/json.hpp>

namespace pellowynd {

// The update controller as the windows see it in the window program: the same properties and
// calls as UpdateController, its values as the tray program last sent them, its calls sent
// back there (the checks themselves run in the tray program). Main thread only.
class UpdatesMirror final : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString channel READ channel WRITE setChannel NOTIFY channelChanged)
  Q_PROPERTY(bool updatesEnabled READ updatesEnabled NOTIFY updatesEnabledChanged)
  Q_PROPERTY(bool canCheckForUpdates READ canCheckForUpdates NOTIFY canCheckForUpdatesChanged)
  Q_PROPERTY(bool checking READ checking NOTIFY canCheckForUpdatesChanged)
  Q_PROPERTY(QString statusText READ statusText NOTIFY statusChanged)
  Q_PROPERTY(QString availableVersion READ availableVersion NOTIFY statusChanged)
  Q_PROPERTY(QUrl downloadPage READ downloadPage NOTIFY statusChanged)
  Q_PROPERTY(QUrl releaseNotes READ releaseNotes NOTIFY statusChanged)

 public:
  // `call` sends one call: its name and, for "setChannel", the channel.
  using Call = std::function<void(const std::string& name, const std::string& channel)>;
  explicit UpdatesMirror(Call call, QObject* parent = nullptr);

  // Takes the values the tray program sent; false, and nothing taken, when one has the wrong form.
  bool apply(const nlohmann::json& values);

  QString channel() const { return channel_; }
  void setChannel(const QString& channel);
  bool updatesEnabled() const { return updatesEnabled_; }
  bool canCheckForUpdates() const { return canCheck_; }
  bool checking() const { return checking_; }
  QString statusText() const { return statusText_; }
  QString availableVersion() const { return availableVersion_; }
  QUrl downloadPage() const { return downloadPage_; }
  QUrl releaseNotes() const { return releaseNotes_; }

  Q_INVOKABLE void checkForUpdates();
  Q_INVOKABLE void openDownloadPage() const;

 signals:
  void channelChanged();
  void updatesEnabledChanged();
  void canCheckForUpdatesChanged();
  void statusChanged();

 private:
  Call call_;
  QString channel_ = QStringLiteral("stable");
  bool updatesEnabled_ = false;
  bool canCheck_ = false;
  bool checking_ = false;
  QString statusText_;
  QString availableVersion_;
  QUrl downloadPage_;
  QUrl releaseNotes_;
};

}  // namespace pellowynd
