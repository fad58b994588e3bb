#pragma once

#include <QDBusObjectPath>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

class QDBusMessage;
class QDBusPendingCallWatcher;

namespace pellowynd {

// Chooses a file or a folder with the desktop's own chooser, through the XDG desktop portal
// (org.freedesktop.portal.FileChooser.OpenFile on the session bus). Where no portal answers
// (no session bus, no portal, no file chooser behind it), it asks for the window's own chooser
// instead (`fallbackRequested`). The answer is taken only from the portal that the request
// went to, for the request it made, and only as a local file. Main thread only.
class PortalFileChooser : public QObject {
  Q_OBJECT
  Q_PROPERTY(QString title MEMBER title_ NOTIFY changed)
  Q_PROPERTY(QString acceptLabel MEMBER acceptLabel_ NOTIFY changed)
  Q_PROPERTY(bool selectFolder MEMBER selectFolder_ NOTIFY changed)
  // One filter: its name and its glob patterns ("*.png"); none means every file.
  Q_PROPERTY(QString filterName MEMBER filterName_ NOTIFY changed)
  Q_PROPERTY(QStringList filterPatterns MEMBER filterPatterns_ NOTIFY changed)
  Q_PROPERTY(QUrl startFolder MEMBER startFolder_ NOTIFY changed)
  // The native window the chooser belongs to (its id), so the desktop keeps it above that window.
  Q_PROPERTY(QObject* window MEMBER window_ NOTIFY changed)
  Q_PROPERTY(bool busy READ busy NOTIFY busyChanged)

 public:
  explicit PortalFileChooser(QObject* parent = nullptr);
  ~PortalFileChooser() override;

  static constexpr char portalService[] = "org.freedesktop.portal.Desktop";
  static constexpr char portalPath[] = "/org/freedesktop/portal/desktop";
  static constexpr char chooserInterface[] = "org.freedesktop.portal.FileChooser";
  static constexpr char requestInterface[] = "org.freedesktop.portal.Request";

  bool busy() const { return !requestPath_.isEmpty() || pending_ != nullptr; }

  // Asks the portal; ends in `accepted`, `rejected` or `fallbackRequested`. A second call while
  // one is open does nothing.
  Q_INVOKABLE void open();

  // The options of the OpenFile call for the present settings and request token.
  QVariantMap portalOptions(const QString& token) const;
  // The request object the portal will use for a token, given our unique bus name.
  static QString requestPathFor(const QString& uniqueName, const QString& token);
  // The user's pictures folder, or home when there is none.
  Q_INVOKABLE static QUrl picturesFolder();

 signals:
  void changed();
  void busyChanged();
  void accepted(const QUrl& location);
  void rejected();
  void fallbackRequested();

 private slots:
  void onResponse(uint response, const QVariantMap& results);

 private:
  void listen(const QString& path);
  void stopListening();
  void callFinished(QDBusPendingCallWatcher* watcher);
  QString parentWindowId() const;

  QString title_;
  QString acceptLabel_;
  bool selectFolder_ = false;
  QString filterName_;
  QStringList filterPatterns_;
  QUrl startFolder_;
  QObject* window_ = nullptr;
  QString requestPath_;
  QDBusPendingCallWatcher* pending_ = nullptr;
  unsigned serial_ = 0;
};

}  // namespace pellowynd
