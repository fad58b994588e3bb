/*
 * Shows the outcome of an update check in a small dialog built afresh for each userAttentionNeeded
 * signal. The dialog has no parent and deletes itself on closing, while a QPointer tracks it so
 * that the next outcome or the destructor can remove one still open. The askedByUser flag selects
 * between a window that takes the focus and one that must not.
 */
#include "interface/UpdateControllerAlert.h"

#include <QDesktopServices>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QUrl>
#include <QVBoxLayout>

namespace pellowynd {

namespace {

// The management window's colours: its near-black background, a card's lighter tone, the
// primary and secondary text and the purple accent.
constexpr char kStyle[] = R"(
QDialog { background: #1b1624; }
QLabel { color: #f4f1fa; }
QLabel#updateAlertDetail { color: rgba(235, 230, 247, 158); }
QPushButton {
  color: #f4f1fa; background: #2c2538; border: 1px solid #3d3549; border-radius: 8px;
  padding: 6px 16px; min-width: 64px;
}
QPushButton:hover { background: #372f45; }
QPushButton:pressed { background: #241e2e; }
QPushButton:focus { border: 2px solid #e0b3f7; }
QPushButton#updateAlertPrimary { color: #ffffff; background: #9f45cf; border-color: #bf5af2; }
QPushButton#updateAlertPrimary:hover { background: #b050e4; }
)";

// The dialog owns the button and the row only places it. The object name is what selects the
// accent rules in kStyle, so the two must change together.
QPushButton* addButton(QDialog& dialog, QHBoxLayout& row, const QString& title, bool primary) {
  auto* button = new QPushButton(title, &dialog);
  if (primary) button->setObjectName(QStringLiteral("updateAlertPrimary"));
  row.addWidget(button);
  return button;
}

}  // namespace

UpdateControllerAlert::UpdateControllerAlert(UpdateController& updates, QObject* parent)
    : QObject(parent), updates_(updates) {
  connect(&updates_, &UpdateController::userAttentionNeeded, this, &UpdateControllerAlert::show);
}

// The dialog has no parent to delete it. If the user has already closed it, the QPointer is null
// and nothing is left to do.
UpdateControllerAlert::~UpdateControllerAlert() {
  if (message_) delete message_;
}

void UpdateControllerAlert::show(const UpdateCheckResult& result, bool askedByUser) {
  if (message_) delete message_;
  // The focus flag is passed at construction, so the window has it before it is first shown.
  auto* box = new QDialog(nullptr, askedByUser ? Qt::Dialog : Qt::Dialog | Qt::WindowDoesNotAcceptFocus);
  // QDialog honours this for accept and reject too, so each button ends in the dialog's deletion
  // and message_ becomes null.
  box->setAttribute(Qt::WA_DeleteOnClose);
  box->setWindowModality(Qt::NonModal);
  box->setWindowTitle(QStringLiteral("Pellowynd"));
  box->setStyleSheet(QString::fromLatin1(kStyle));

  auto* column = new QVBoxLayout(box);
  column->setContentsMargins(22, 20, 22, 18);
  column->setSpacing(10);
  auto* headline = new QLabel(result.message, box);
  headline->setObjectName(QStringLiteral("updateAlertText"));
  headline->setWordWrap(true);
  QFont bold = headline->font();
  bold.setPixelSize(14);
  bold.setWeight(QFont::DemiBold);
  headline->setFont(bold);
  column->addWidget(headline);
  if (result.kind == UpdateCheckResult::Kind::updateAvailable) {
    auto* detail =
        new QLabel(QStringLiteral("Download it from its release page and install it over this one."), box);
    detail->setObjectName(QStringLiteral("updateAlertDetail"));
    detail->setWordWrap(true);
    column->addWidget(detail);
  }
  column->addSpacing(6);
  auto* row = new QHBoxLayout();
  // The stretch comes before the buttons and takes the spare width, which keeps them at the right
  // edge.
  row->addStretch(1);
  column->addLayout(row);

  QPushButton* primary = nullptr;
  if (result.kind == UpdateCheckResult::Kind::updateAvailable) {
    QPushButton* later = addButton(*box, *row, QStringLiteral("Later"), false);
    primary = addButton(*box, *row, QStringLiteral("Open Download Page"), true);
    connect(later, &QPushButton::clicked, box, &QDialog::reject);
    // The page of the release this message names, whatever a later check found.
    const QUrl page(result.item ? result.item->downloadPage : QString());
    // The address is captured by value because the result is only a reference valid during this
    // call, while the click comes later. Without a valid address the button just closes the
    // dialog.
    connect(primary, &QPushButton::clicked, box, [box, page] {
      if (page.isValid()) QDesktopServices::openUrl(page);
      box->accept();
    });
  } else {
    primary = addButton(*box, *row, QStringLiteral("OK"), true);
    connect(primary, &QPushButton::clicked, box, &QDialog::accept);
  }
  // The two widths bound the word-wrapped labels: a long failure text grows downwards instead of
  // stretching the window beyond 480 pixels.
  box->setMinimumWidth(360);
  box->setMaximumWidth(480);
  message_ = box;

  if (askedByUser) {
    // Return answers a message the user asked for.
    primary->setDefault(true);
    box->show();
    box->raise();
    box->activateWindow();
    primary->setFocus();
    return;
  }
  // No button takes the focus or answers Return: keys typed elsewhere never act here.
  for (QPushButton* button : box->findChildren<QPushButton*>()) {
    // Push buttons inside a QDialog are auto-default unless told otherwise, which would let Return
    // press one.
    button->setAutoDefault(false);
    button->setFocusPolicy(Qt::NoFocus);
  }
  // Has to be set before show(), as it affects only how the window is first shown.
  box->setAttribute(Qt::WA_ShowWithoutActivating);
  box->show();
}

}  // namespace pellowynd
