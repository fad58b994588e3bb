#pragma once

#include <QObject>
#include <QPointer>
#include <QString>
#include <QTimer>
#include <memory>
#include <optional>

#include "core/services/TovrelDesktopApplication.h"
#include "interface/AppStateBridge.h"
#include "platform/qt/SupportedAppWindows.h"

namespace pellowynd {

// "Next Reaction" as the management window offers it. A reaction plays beside the supported
// app's window and needs that app in front, but pressing the button puts our window in front:
// so in reaction mode it first brings the supported app's topmost window to the front, and asks
// for the reaction once that app is frontmost. Without any supported app window there is
// nothing to react beside: the action is unavailable and says why. In the other modes the
// rotation advances at once. Where the desktop's windows cannot be seen (no X server), the
// button asks for the reaction directly. Made by the QML, which sets `bridge`. Main thread only.
class NextReactionAction : public QObject {
  Q_OBJECT
  Q_PROPERTY(QObject* bridge READ bridge WRITE setBridge NOTIFY bridgeChanged)
  Q_PROPERTY(bool available READ available NOTIFY availabilityChanged)
  // Why the action is unavailable, or what it is waiting for; empty otherwise.
  Q_PROPERTY(QString caption READ caption NOTIFY availabilityChanged)

 public:
  explicit NextReactionAction(QObject* parent = nullptr);
  ~NextReactionAction() override;

  // How long the supported app has to come to the front before the request is given up.
  static constexpr int frontmostWaitMilliseconds = 5000;
  static constexpr int recheckMilliseconds = 2000;

  QObject* bridge() const { return bridge_; }
  void setBridge(QObject* bridge);
  bool available() const { return available_; }
  QString caption() const { return caption_; }
  // The desktop's windows (the X server's by default; none off X).
  void setWindows(std::unique_ptr<SupportedAppWindows> windows);

  Q_INVOKABLE void trigger();
  // Looks at the desktop's windows again.
  Q_INVOKABLE void refresh();

 signals:
  void bridgeChanged();
  void availabilityChanged();

 private:
  bool inReactionMode() const;
  void stateChanged(AppStateField field);
  void setAvailability(bool available, QString caption);
  void checkFrontmost();
  void finishWaiting();

  QPointer<AppStateBridge> bridge_;
  std::unique_ptr<SupportedAppWindows> windows_;
  std::shared_ptr<void> subscription_;
  QTimer recheck_;
  QTimer giveUp_;
  QTimer poll_;
  std::optional<SupportedAppWindows::Window> awaited_;
  bool available_ = true;
  QString caption_;
};

}  // namespace pellowynd
