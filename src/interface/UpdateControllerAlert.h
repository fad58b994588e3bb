#pragma once

#include <QMessageBox>
#include <QObject>
#include <QPointer>

#include "interface/UpdateController.h"

namespace pellowynd {

// Tells the user the outcome of a check they asked for, and of a daily check that found a
// release: "Pellowynd is up to date.", "Version X is available." with a button that opens the
// download page, or why the check failed. One message at a time; a newer outcome replaces it.
class UpdateControllerAlert final : public QObject {
  Q_OBJECT

 public:
  explicit UpdateControllerAlert(UpdateController& updates, QObject* parent = nullptr);
  ~UpdateControllerAlert() override;

  // The message on screen, if any (for tests).
  QMessageBox* currentMessage() const { return message_; }

 private:
  void show(const UpdateCheckResult& result);

  UpdateController& updates_;
  QPointer<QMessageBox> message_;
};

}  // namespace pellowynd
