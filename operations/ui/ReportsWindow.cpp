#include "operations/ui/ReportsWindow.h"

#include <QChartView>
#include <QDate>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "link/ErrorRecord.h"
#include "operations/Reports.h"
#include "operations/RunLog.h"
#include "platform/FileDialogs.h"
#include "platform/QtBarChart.h"
#include "state/Bindings.h"
#include "state/ErrorState.h"
#include "store/Store.h"
#include "ui/MainFrame.h"

ReportsWindow::ReportsWindow(MainFrame& main) : main_(main), report_(std::make_unique<YieldReport>()) {
  setWindowTitle(tr("Reports"));
  auto* layout = new QVBoxLayout(this);
  auto* bar = new QHBoxLayout;
  auto* sinceLabel = new QLabel(tr("&Since:"), this);
  txtSince_ = new QLineEdit(this);
  txtSince_->setObjectName(QStringLiteral("txtSince"));
  txtSince_->setPlaceholderText(tr("YYYY-MM-DD, empty for all runs"));
  txtSince_->setClearButtonEnabled(true);
  txtSince_->setMinimumWidth(txtSince_->fontMetrics().horizontalAdvance(txtSince_->placeholderText()) + 40);
  // The last thirty days to begin with: what a shift asks about.
  txtSince_->setText(QDate::currentDate().addDays(-30).toString(Qt::ISODate));
  sinceLabel->setBuddy(txtSince_);
  btRefresh_ = new QPushButton(tr("&Refresh"), this);
  btRefresh_->setObjectName(QStringLiteral("btRefresh"));
  btSave_ = new QPushButton(tr("Save as &PNG\u2026"), this);
  btSave_->setObjectName(QStringLiteral("btSave"));
  bar->addWidget(sinceLabel);
  bar->addWidget(txtSince_);
  bar->addWidget(btRefresh_);
  bar->addStretch(1);
  bar->addWidget(btSave_);
  layout->addLayout(bar);

  lblTitle_ = new QLabel(this);
  lblTitle_->setObjectName(QStringLiteral("lblTitle"));
  lblTitle_->setWordWrap(true);
  layout->addWidget(lblTitle_);

  auto* grid = new QGridLayout;
  for (int i = 0; i < 4; ++i) {
    auto* view = new QChartView(this);
    view->setRenderHint(QPainter::Antialiasing);
    view->setMinimumSize(280, 200);
    grid->addWidget(view, i / 2, i % 2);
    charts_.push_back(view);
  }
  layout->addLayout(grid, 1);

  connect(btRefresh_, &QPushButton::clicked, this, &ReportsWindow::btRefresh_Click);
  connect(txtSince_, &QLineEdit::returnPressed, this, &ReportsWindow::btRefresh_Click);
  connect(btSave_, &QPushButton::clicked, this, &ReportsWindow::btSave_Click);
  resize(900, 640);
  btRefresh_Click();
}

ReportsWindow::~ReportsWindow() = default;

void ReportsWindow::btRefresh_Click() {
  if (!main_.Permit(GuardedOperation::ViewReports)) return;
  const std::string since = txtSince_->text().trimmed().toStdString();
  if (!since.empty() && !IsIsoDate(since)) {
    lblTitle_->setText(tr("Since takes a date YYYY-MM-DD, or nothing for all runs."));
    return;
  }
  since_ = since;
  *report_ = YieldReport();
  bool read = false;
  if (!RunLogStore) {
    lblTitle_->setText(tr("No traceability store is open."));
  } else if (!ReadReport(*RunLogStore, since_, *report_)) {
    lblTitle_->setText(tr("The report could not be read: %1").arg(QString::fromStdString(LastErrorText)));
  } else {
    lblTitle_->setText(QString::fromStdString(ReportTitle(*report_, since_)));
    read = true;
  }
  const std::vector<BarChart> charts = ReportCharts(*report_);
  for (size_t i = 0; i < charts_.size() && i < charts.size(); ++i) {
    QChart* old = charts_[i]->chart();
    charts_[i]->setChart(NewQtChart(charts[i]));
    delete old;   // the view gives up a replaced chart without deleting it
  }
  btSave_->setEnabled(read);
}

void ReportsWindow::btSave_Click() {
  if (!FileDial1 || !main_.Permit(GuardedOperation::ViewReports)) return;
  FileDialogRequest request;
  request.save = true;
  request.mustExist = false;
  request.title = "Save Report";
  request.filter = "PNG Pictures|*.png";
  request.initialName = "report.png";
  request.defaultExtension = "png";
  std::string path;
  if (!FileDial1->Show(request, path)) return;
  if (!SaveReportPng(QtChartPainter(), *report_, since_, path)) ShowErrorReport();
}
