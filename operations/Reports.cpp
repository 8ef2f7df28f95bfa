#include "operations/Reports.h"

#include <algorithm>
#include <cstdio>

#include "link/CommDefs.h"
#include "link/ErrorRecord.h"
#include "platform/FileErrors.h"
#include "platform/OutputFile.h"
#include "state/ErrorState.h"
#include "store/Store.h"

namespace {

const char* const Source = "Reports";

const char* const PassedColor = "#2e7d32";
const char* const FailedColor = "#c62828";

bool Digits(const std::string& text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    if (text[i] < '0' || text[i] > '9') return false;
  }
  return true;
}

// The rows with the most runs, the rest added up in "Other", in key order
// with "Other" last.
std::vector<YieldRow> MostRun(std::vector<YieldRow> rows) {
  if (rows.size() > ReportMaxBars) {
    std::stable_sort(rows.begin(), rows.end(), [](const YieldRow& a, const YieldRow& b) {
      return a.passed + a.failed > b.passed + b.failed;
    });
    YieldRow other{"Other", 0, 0};
    for (size_t i = ReportMaxBars - 1; i < rows.size(); ++i) {
      other.passed += rows[i].passed;
      other.failed += rows[i].failed;
    }
    rows.resize(ReportMaxBars - 1);
    std::sort(rows.begin(), rows.end(), [](const YieldRow& a, const YieldRow& b) { return a.key < b.key; });
    rows.push_back(other);
  } else {
    std::sort(rows.begin(), rows.end(), [](const YieldRow& a, const YieldRow& b) { return a.key < b.key; });
  }
  return rows;
}

BarChart YieldChart(const char* title, const std::vector<YieldRow>& rows) {
  BarChart chart;
  chart.title = title;
  chart.valueTitle = "Yield (%)";
  chart.maximum = 100;
  BarSeries yield{"Yield (%)", {}, PassedColor};
  for (const YieldRow& row : rows) {
    chart.categories.push_back(row.key.empty() ? "(none)" : row.key);
    yield.values.push_back(YieldPercent(row));
  }
  chart.series.push_back(yield);
  return chart;
}

}  // namespace

bool IsIsoDate(const std::string& text) {
  if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
  if (!Digits(text, 0, 4) || !Digits(text, 5, 2) || !Digits(text, 8, 2)) return false;
  const int year = std::stoi(text.substr(0, 4)), month = std::stoi(text.substr(5, 2)),
            day = std::stoi(text.substr(8, 2));
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return false;
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return day <= days[month - 1] + (month == 2 && leap ? 1 : 0);
}

double YieldPercent(const YieldRow& row) {
  const int64_t runs = row.passed + row.failed;
  return runs > 0 ? 100.0 * static_cast<double>(row.passed) / static_cast<double>(runs) : 0.0;
}

std::vector<BarChart> ReportCharts(const YieldReport& report) {
  std::vector<YieldRow> days = report.byDay;
  std::sort(days.begin(), days.end(), [](const YieldRow& a, const YieldRow& b) { return a.key < b.key; });
  if (days.size() > ReportMaxDays) days.erase(days.begin(), days.end() - ReportMaxDays);

  // Days of one month are named by their day, days of one year by month and
  // day: the axis names the first and the last day in full.
  const std::string firstDay = days.empty() ? std::string() : days.front().key;
  const std::string lastDay = days.empty() ? std::string() : days.back().key;
  const size_t same = firstDay.compare(0, 7, lastDay, 0, 7) == 0 ? 8 : firstDay.compare(0, 4, lastDay, 0, 4) == 0 ? 5 : 0;
  for (YieldRow& day : days) day.key = day.key.size() > same ? day.key.substr(same) : day.key;
  std::vector<BarChart> charts;
  charts.push_back(YieldChart("Yield per Day", days));
  // Many days leave no room for their names under the bars.
  if (!days.empty()) charts.back().categoryTitle = firstDay == lastDay ? firstDay : firstDay + " to " + lastDay;
  charts.push_back(YieldChart("Yield per Image", MostRun(report.byImage)));
  charts.push_back(YieldChart("Yield per Station", MostRun(report.byStation)));

  BarChart failures;
  failures.title = "Failures by Cause";
  failures.valueTitle = "Failures";
  failures.counts = true;
  BarSeries counts{"Failures", {}, FailedColor};
  int64_t other = 0;
  for (size_t i = 0; i < report.failures.size(); ++i) {
    if (i + 1 >= ReportMaxBars && report.failures.size() > ReportMaxBars) {
      other += report.failures[i].count;
      continue;
    }
    failures.categories.push_back(report.failures[i].cause.empty() ? "(none)" : report.failures[i].cause);
    counts.values.push_back(static_cast<double>(report.failures[i].count));
  }
  if (report.failures.size() > ReportMaxBars) {
    failures.categories.push_back("Other");
    counts.values.push_back(static_cast<double>(other));
  }
  failures.series.push_back(counts);
  charts.push_back(failures);
  return charts;
}

std::string ReportTitle(const YieldReport& report, const std::string& since) {
  YieldRow all;
  for (const YieldRow& row : report.byDay) {
    all.passed += row.passed;
    all.failed += row.failed;
  }
  std::string title = since.empty() ? "Yield of all runs: " : "Yield since " + since + ": ";
  if (all.passed + all.failed == 0) return title + "no runs";
  char percent[32];
  std::snprintf(percent, sizeof percent, "%.1f", YieldPercent(all));
  return title + std::to_string(all.passed) + " of " + std::to_string(all.passed + all.failed) + " passed (" +
         percent + " %)";
}

bool ReadReport(Store& store, const std::string& since, YieldReport& report) {
  ClearError();
  ErrorTitle = "Read Report";
  LastFunction = "Read Report";
  std::string reason;
  report = YieldReport();
  if (store.Report(since, report, reason)) return true;
  RaiseError(ErrStore, Source, reason);
  SetErrorContext("reading the report from the store", store.Description());
  CaptureError();
  return false;
}

bool SaveReportPng(const ChartPainter& painter, const YieldReport& report, const std::string& since,
                   const std::string& path) {
  ClearError();
  ErrorTitle = "Save Report";
  LastFunction = "Save Report";
  std::string png, reason;
  // Checked before drawing, so that an unwritable place fails at once.
  OutputFile file;
  if (!file.Begin(path, reason)) {
    if (file.Refused()) RaiseError(ErrFileAccess, Source, reason);
    else RaiseError(ErrFileNotFound, Source, "Cannot create " + path);
    CaptureError();
    return false;
  }
  if (!painter.RenderPng(ReportTitle(report, since), ReportCharts(report), ReportPngWidth, ReportPngHeight, png,
                         reason)) {
    RaiseError(ErrFileFormat, Source, reason);
    CaptureError();
    return false;
  }
  if (!file.Commit(png, reason)) {
    RaiseError(ErrFileNotFound, Source, reason);
    CaptureError();
    return false;
  }
  return true;
}
