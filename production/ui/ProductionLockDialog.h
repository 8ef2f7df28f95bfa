// Settings > Production Lock: sets, changes or removes the engineer password
// that puts the program in operator mode.
#pragma once

#include <QDialog>

#include "ui/Permission.h"

class QLabel;
class QLineEdit;
class QPushButton;

class ProductionLockDialog : public QDialog {
  Q_OBJECT
 public:
  explicit ProductionLockDialog(PermitFunction permit, QWidget* parent = nullptr);

  // Sets the password of both fields when they agree; says how it ended.
  void btSet_Click();
  // Asks, then removes the password: the lock is off.
  void btRemove_Click();

  QLabel* lblState() const { return lblState_; }
  QLineEdit* tbPassword() const { return tbPassword_; }
  QLineEdit* tbRepeat() const { return tbRepeat_; }
  QPushButton* btSet() const { return btSet_; }
  QPushButton* btRemove() const { return btRemove_; }

 private:
  void ShowState();

  PermitFunction permit_;
  QLabel* lblState_;
  QLineEdit* tbPassword_;
  QLineEdit* tbRepeat_;
  QPushButton* btSet_;
  QPushButton* btRemove_;
  QPushButton* btClose_;
};
