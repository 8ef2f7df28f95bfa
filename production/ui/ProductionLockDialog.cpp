#include "production/ui/ProductionLockDialog.h"

#include <QFormLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "link/ErrorRecord.h"
#include "platform/MessageBox.h"
#include "production/ProductionLock.h"
#include "state/Bindings.h"

namespace {
constexpr const char* Title = "Production Lock";
}

ProductionLockDialog::ProductionLockDialog(PermitFunction permit, QWidget* parent)
    : QDialog(parent), permit_(std::move(permit)) {
  setObjectName(QStringLiteral("frmProductionLock"));
  setWindowTitle(tr("Production Lock"));
  auto* layout = new QVBoxLayout(this);
  lblState_ = new QLabel(this);
  lblState_->setObjectName(QStringLiteral("lblState"));
  lblState_->setWordWrap(true);
  layout->addWidget(lblState_);
  auto* form = new QFormLayout;
  tbPassword_ = new QLineEdit(this);
  tbPassword_->setObjectName(QStringLiteral("tbPassword"));
  tbPassword_->setEchoMode(QLineEdit::Password);
  tbRepeat_ = new QLineEdit(this);
  tbRepeat_->setObjectName(QStringLiteral("tbRepeat"));
  tbRepeat_->setEchoMode(QLineEdit::Password);
  form->addRow(tr("New engineer password"), tbPassword_);
  form->addRow(tr("The same again"), tbRepeat_);
  layout->addLayout(form);
  auto* buttons = new QHBoxLayout;
  btSet_ = new QPushButton(tr("&Set Password"), this);
  btSet_->setObjectName(QStringLiteral("btSet"));
  btSet_->setDefault(true);
  btRemove_ = new QPushButton(tr("&Remove Password"), this);
  btRemove_->setObjectName(QStringLiteral("btRemove"));
  btClose_ = new QPushButton(tr("Close"), this);
  btClose_->setObjectName(QStringLiteral("btClose"));
  buttons->addWidget(btSet_);
  buttons->addWidget(btRemove_);
  buttons->addStretch(1);
  buttons->addWidget(btClose_);
  layout->addLayout(buttons);
  connect(btSet_, &QPushButton::clicked, this, [this] { btSet_Click(); });
  connect(btRemove_, &QPushButton::clicked, this, [this] { btRemove_Click(); });
  connect(btClose_, &QPushButton::clicked, this, &QDialog::accept);
  ShowState();
}

void ProductionLockDialog::ShowState() {
  switch (ReadLockSetting()) {
    case LockSetting::Off:
      lblState_->setText(tr("No engineer password is set: every operation runs without one. "
                            "Set one to start Kestrin locked from now on."));
      break;
    case LockSetting::On:
      lblState_->setText(tr("An engineer password is set: Kestrin starts locked, and what an operator may not do "
                            "asks for it. Set a new one to change it."));
      break;
    case LockSetting::Damaged:
      lblState_->setText(tr("The lock setting is damaged: Kestrin stays locked and no password opens it. "
                            "Set a new password to replace it."));
      break;
  }
  btRemove_->setEnabled(ReadLockSetting() != LockSetting::Off);
}

void ProductionLockDialog::btSet_Click() {
  if (!Permitted(permit_, GuardedOperation::LockSettings)) return;
  const std::string password = tbPassword_->text().toStdString();
  if (password != tbRepeat_->text().toStdString()) {
    MessageBox->MsgBox("The two passwords differ. Type the same password in both fields.", vbExclamation, Title);
    return;
  }
  std::string reason;
  const bool set = SetEngineerPassword(password, reason);
  tbPassword_->clear();
  tbRepeat_->clear();
  if (!set) {
    MessageBox->MsgBox("The engineer password was not set: " + reason, vbExclamation, Title);
  } else {
    MessageBox->MsgBox("The engineer password is set. Kestrin starts locked from now on; Settings > Lock Now "
                       "locks it at once.",
                       vbInformation, Title);
  }
  ShowState();
}

void ProductionLockDialog::btRemove_Click() {
  if (!Permitted(permit_, GuardedOperation::LockSettings)) return;
  if (MessageBox->MsgBox("Remove the engineer password? Every operation then runs without one.",
                         vbYesNo + vbQuestion + vbDefaultButton2, Title) != vbYes) {
    return;
  }
  std::string reason;
  if (!RemoveEngineerPassword(reason)) {
    MessageBox->MsgBox("The engineer password was not removed: " + reason, vbExclamation, Title);
  }
  ShowState();
}
