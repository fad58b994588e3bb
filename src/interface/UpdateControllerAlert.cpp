#include "interface/UpdateControllerAlert.h"

#include <QMessageBox>
#include <QPushButton>

namespace pellowynd {

UpdateControllerAlert::UpdateControllerAlert(UpdateController& updates, QObject* parent)
    : QObject(parent), updates_(updates) {
  connect(&updates_, &UpdateController::userAttentionNeeded, this, &UpdateControllerAlert::show);
}

UpdateControllerAlert::~UpdateControllerAlert() {
  if (message_) delete message_;
}

void UpdateControllerAlert::show(const UpdateCheckResult& result) {
  if (message_) delete message_;
  auto* box = new QMessageBox();
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowTitle(QStringLiteral("Pellowynd"));
  box->setText(result.message);
  switch (result.kind) {
    case UpdateCheckResult::Kind::upToDate:
      box->setIcon(QMessageBox::Information);
      box->setStandardButtons(QMessageBox::Ok);
      break;
    case UpdateCheckResult::Kind::updateAvailable: {
      box->setIcon(QMessageBox::Information);
      box->setInformativeText(
          QStringLiteral("Download it from its release page and install it over this one."));
      QPushButton* open = box->addButton(QStringLiteral("Open Download Page"), QMessageBox::AcceptRole);
      box->addButton(QStringLiteral("Later"), QMessageBox::RejectRole);
      connect(open, &QPushButton::clicked, &updates_, [this] { updates_.openDownloadPage(); });
      break;
    }
    case UpdateCheckResult::Kind::failed:
      box->setIcon(QMessageBox::Warning);
      box->setStandardButtons(QMessageBox::Ok);
      break;
  }
  message_ = box;
  box->show();
  box->raise();
  box->activateWindow();
}

}  // namespace pellowynd
