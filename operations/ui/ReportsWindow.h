// The Reports window: yield per day, per image and per station, and failures
// by cause, from the traceability store's runs since a day; the charts can be
// saved as one PNG picture, the same kestrin-cli report writes.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "ui/MdiChild.h"

class QChartView;
class QLabel;
class QLineEdit;
class QPushButton;
class MainFrame;
struct YieldReport;

class ReportsWindow : public MdiChild {
  Q_OBJECT
 public:
  explicit ReportsWindow(MainFrame& main);
  ~ReportsWindow() override;

  // Reads the report again from the store for the day in the since field.
  void btRefresh_Click();
  // Asks for a file and writes the charts into it as PNG.
  void btSave_Click();

  void mnuFileClose() override { parentWidget()->close(); }

  QLineEdit* txtSince() const { return txtSince_; }
  QPushButton* btRefresh() const { return btRefresh_; }
  QPushButton* btSave() const { return btSave_; }
  QLabel* lblTitle() const { return lblTitle_; }
  // Yield per day, per image, per station, failures by cause.
  const std::vector<QChartView*>& Charts() const { return charts_; }
  const YieldReport& Report() const { return *report_; }

 private:
  MainFrame& main_;
  QLineEdit* txtSince_ = nullptr;
  QPushButton* btRefresh_ = nullptr;
  QPushButton* btSave_ = nullptr;
  QLabel* lblTitle_ = nullptr;
  std::vector<QChartView*> charts_;
  std::unique_ptr<YieldReport> report_;
  std::string since_;   // the day the report shown starts at
};
