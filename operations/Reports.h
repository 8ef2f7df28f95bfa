// The reports of the traceability store: yield per day, per image and per
// station, and failures by cause, as charts on the screen and in a PNG file.
// The Reports window and kestrin-cli report draw the same picture.
#pragma once

#include <string>
#include <vector>

#include "platform/BarChart.h"

// Declared only: the windows that include this need none of the store.
class Store;
struct YieldReport;
struct YieldRow;

// The picture's size in pixels.
constexpr int ReportPngWidth = 1200;
constexpr int ReportPngHeight = 900;
// The most bars a chart of images, stations or causes shows; the rest are
// added up in one bar "Other". A day chart shows the latest days.
constexpr size_t ReportMaxBars = 20;
constexpr size_t ReportMaxDays = 62;

// A date "2026-12-01" (a real day of the calendar).
bool IsIsoDate(const std::string& text);

// Passed of passed and failed, in percent; 0 when none ran.
double YieldPercent(const YieldRow& row);

// The four charts: "Yield per Day", "Yield per Image", "Yield per Station",
// "Failures by Cause". Days of one month are named "01", of one year
// "12-01", else "2026-12-01"; the day chart's axis says the first and the
// last day shown.
std::vector<BarChart> ReportCharts(const YieldReport& report);
// "Yield since 2026-12-01: 1180 of 1200 passed (98.3 %)"; "Yield of all
// runs: ..." without a date; "... no runs" when none ran.
std::string ReportTitle(const YieldReport& report, const std::string& since);

// Reads the report of the runs from day `since` on (empty: all). False with
// the last-error record set when the store does not answer.
bool ReadReport(Store& store, const std::string& since, YieldReport& report);
// Draws the report's charts and writes them to `path` as a PNG file of
// ReportPngWidth x ReportPngHeight pixels: complete, or the file is left as it
// was. False with the last-error record set.
bool SaveReportPng(const ChartPainter& painter, const YieldReport& report, const std::string& since,
                   const std::string& path);
