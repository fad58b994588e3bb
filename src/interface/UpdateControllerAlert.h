#pragma once

#include <QDialog>
#include <QObject>
#include <QPointer>

#include "interface/UpdateController.h"

namespace pellowynd {

// Tells the user the outcome of a check that no window shows: "Version X is available." with a
// button that opens the download page, "Pellowynd is up to date.", or why the check failed.
// Drawn in the windows' dark style. One message at a time; a newer outcome replaces it.
//
// Never modal, so the tray menu keeps opening. A check the user asked for comes to the front;
// the daily check's message shows without taking the keyboard focus from what the user types in
// (it can be clicked, but a key press never reaches it).
class UpdateControllerAlert final : public QObject {
  Q_OBJECT

 public:
  explicit UpdateControllerAlert(UpdateController& updates, QObject* parent = nullptr);
  ~UpdateControllerAlert() override;

  // The message on screen, if any (for tests).
  QDialog* currentMessage() const { return message_; }

 private:
  void show(const UpdateCheckResult& result, bool askedByUser);

  UpdateController& updates_;
  QPointer<QDialog> message_;
};

}  // namespace pellowynd
