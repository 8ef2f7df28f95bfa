// kestrin-cli report: the yield report of the traceability store as text
// lines and, with --png, as the picture the Reports window saves.
#include "cli/CliReportCommands.h"

#include <cstdio>

#include "cli/CliCommandTable.h"
#include "cli/CliCommands.h"
#include "cli/CliStore.h"
#include "cli/CliSupport.h"
#include "operations/Reports.h"
#include "platform/QtBarChart.h"
#include "store/Store.h"

const char* const ReportDetails =
    "  Reads the program and verify runs of the traceability store from day DATE\n"
    "  (UTC) on, or all, and prints the report's title line, then one tab-separated\n"
    "  line per group: day, image or station, its name, passed, failed and the\n"
    "  yield in percent; then one line per cause of failure: failure, the cause\n"
    "  and how many. With --png FILE it also draws the charts the Reports window\n"
    "  shows (yield per day, per image and per station, failures by cause) into\n"
    "  FILE as a PNG picture of 1200 x 900 pixels, without a display; the file is\n"
    "  written whole or not at all. Exits 3 when the store cannot be read or the\n"
    "  picture cannot be written.\n";

namespace {

struct ReportValues : CliCommonValues {
  std::string since;   // the first day, YYYY-MM-DD
  std::string png;
};

void PrintRows(const char* group, const std::vector<YieldRow>& rows) {
  for (const YieldRow& row : rows) {
    std::printf("%s\t%s\t%lld\t%lld\t%.1f\n", group, ListedCell(row.key).c_str(), static_cast<long long>(row.passed),
                static_cast<long long>(row.failed), YieldPercent(row));
  }
}

}  // namespace

const CliOptionList& ReportOptions() {
  static const CliOptionList list = {
      {"since", "YYYY-MM-DD", "only the runs of that day (UTC) on", ValueOf(&ReportValues::since), 0, 0, nullptr,
       IsIsoDate, "--since takes a date YYYY-MM-DD"},
      {"png", "FILE", "also draw the charts into FILE as a PNG picture", ValueOf(&ReportValues::png)},
      SharedCliOption("store", &CliCommonValues::store),
  };
  return list;
}

int ReportCommand(const ReportValues& options) {
  if (!options.arguments.empty()) {
    return UsageError("report", "report takes --since, --png and --store only, not " + options.arguments[0]);
  }
  std::string reason;
  Store* store = CommandStore(options, reason);
  if (!store) {
    std::fprintf(stderr, "kestrin-cli: %s\n", reason.c_str());
    return ExitFailed;
  }
  YieldReport report;
  if (!ReadReport(*store, options.since, report)) {
    ReportLastError();
    return ExitFailed;
  }
  std::printf("%s\n", ReportTitle(report, options.since).c_str());
  PrintRows("day", report.byDay);
  PrintRows("image", report.byImage);
  PrintRows("station", report.byStation);
  for (const FailureRow& row : report.failures) {
    std::printf("failure\t%s\t%lld\n", ListedCell(row.cause).c_str(), static_cast<long long>(row.count));
  }
  std::fflush(stdout);
  if (!options.png.empty() && !SaveReportPng(QtChartPainter(), report, options.since, options.png)) {
    ReportLastError();
    return ExitFailed;
  }
  return ExitOk;
}

CliBody ReportEntry() { return BodyOf<ReportValues, ReportCommand>(); }
