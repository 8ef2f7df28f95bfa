// The reports of the traceability store: the numbers a store filled with
// known runs gives, in SQLite and on a PostgreSQL server, the charts made of
// them, the PNG picture (whole or not at all) and kestrin-cli report.
#include <gtest/gtest.h>

#include <QColor>
#include <QImage>
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <set>

#include "link/CommDefs.h"
#include "operations/Reports.h"
#include "platform/FileErrors.h"
#include "platform/QtBarChart.h"
#include "state/ErrorState.h"
#include "store/Store.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/PostgresServer.h"
#include "tests/support/PortRun.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/TempDir.h"

namespace {

// Ten counted port results from 2026-12-10 on, and records the report leaves
// out: a whole operation (port 0), a load, a read, and a run before the day.
std::vector<RunRecord> KnownRuns() {
  return {
      PortRun("2026-12-01T07:00:00.000Z", "line-c", "Old", "program", 1, 18, "Verify Failed"),
      PortRun("2026-12-10T08:00:00.000Z", "line-a", "Board", "program", 1, 0, "Done"),
      PortRun("2026-12-10T08:00:00.000Z", "line-a", "Board", "program", 2, 0, "Done"),
      PortRun("2026-12-10T08:00:00.000Z", "line-a", "Board", "program", 3, 18, "Verify Failed"),
      PortRun("2026-12-10T08:00:00.000Z", "line-a", "Board", "program", 4, 0, "Done"),
      PortRun("2026-12-11T09:00:00.000Z", "line-a", "Board", "program", 1, 18, "Verify Failed"),
      PortRun("2026-12-11T09:00:00.000Z", "line-a", "Board", "program", 2, 0, "Done"),
      PortRun("2026-12-11T10:00:00.000Z", "line-b", "Sensor", "verify", 1, 0, "Done"),
      PortRun("2026-12-11T10:00:00.000Z", "line-b", "Sensor", "verify", 2, 0, "Done"),
      PortRun("2026-12-11T10:00:00.000Z", "line-b", "Sensor", "verify", 3, 3, "Not Connected"),
      PortRun("2026-12-11T10:00:00.000Z", "line-b", "Sensor", "verify", 4, 0, "Done"),
      PortRun("2026-12-11T11:00:00.000Z", "line-b", "Sensor", "load", 0, 0, "OK"),
      PortRun("2026-12-11T11:05:00.000Z", "line-b", "Sensor", "read", 1, 0, "OK"),
      PortRun("2026-12-11T12:00:00.000Z", "line-a", "Board", "program", 0, 1514, "1514"),
  };
}

struct Row {
  std::string key;
  int64_t passed, failed;
};
void ExpectRows(const std::vector<YieldRow>& rows, const std::vector<Row>& expected, const char* what) {
  ASSERT_EQ(rows.size(), expected.size()) << what;
  for (size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(rows[i].key, expected[i].key) << what;
    EXPECT_EQ(rows[i].passed, expected[i].passed) << what << " " << rows[i].key;
    EXPECT_EQ(rows[i].failed, expected[i].failed) << what << " " << rows[i].key;
  }
}

// The report of KnownRuns from 2026-12-10 on, and of all of them.
void ExpectKnownReport(const YieldReport& report) {
  ExpectRows(report.byDay, {{"2026-12-10", 3, 1}, {"2026-12-11", 4, 2}}, "day");
  ExpectRows(report.byImage, {{"Board", 4, 2}, {"Sensor", 3, 1}}, "image");
  ExpectRows(report.byStation, {{"line-a", 4, 2}, {"line-b", 3, 1}}, "station");
  ASSERT_EQ(report.failures.size(), 2u);
  EXPECT_EQ(report.failures[0].cause, "Verify Failed");   // most frequent first
  EXPECT_EQ(report.failures[0].count, 2);
  EXPECT_EQ(report.failures[1].cause, "Not Connected");
  EXPECT_EQ(report.failures[1].count, 1);
}
void ExpectWholeReport(const YieldReport& report) {
  ExpectRows(report.byDay, {{"2026-12-01", 0, 1}, {"2026-12-10", 3, 1}, {"2026-12-11", 4, 2}}, "day");
  ExpectRows(report.byImage, {{"Board", 4, 2}, {"Old", 0, 1}, {"Sensor", 3, 1}}, "image");
  ExpectRows(report.byStation, {{"line-a", 4, 2}, {"line-b", 3, 1}, {"line-c", 0, 1}}, "station");
  ASSERT_EQ(report.failures.size(), 2u);
  EXPECT_EQ(report.failures[0].cause, "Verify Failed");
  EXPECT_EQ(report.failures[0].count, 3);
}

// The program's kestrin-cli with its data (and so its local store) in `home`.
ProcessResult RunCli(const TempDir& home, const std::vector<std::string>& args) {
  return RunProcess(KESTRIN_CLI_PATH, args, home.path(),
                    "XDG_DATA_HOME='" + home.path() + "' XDG_CONFIG_HOME='" + home.path() + "' KESTRIN_STORE=");
}

// Width and height from a PNG file's header; false when it is no PNG.
bool PngSize(const std::string& bytes, uint32_t& width, uint32_t& height) {
  static const char signature[] = "\x89PNG\r\n\x1a\n";
  if (bytes.size() < 24 || bytes.compare(0, 8, signature, 8) != 0 || bytes.compare(12, 4, "IHDR") != 0) return false;
  auto word = [&](size_t at) {
    return static_cast<uint32_t>(static_cast<uint8_t>(bytes[at])) << 24 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 1])) << 16 |
           static_cast<uint32_t>(static_cast<uint8_t>(bytes[at + 2])) << 8 | static_cast<uint8_t>(bytes[at + 3]);
  };
  width = word(16);
  height = word(20);
  return true;
}

// Pixels of a colour in the picture: the bars drawn in it.
int PixelsOf(const QImage& image, const QColor& colour) {
  int n = 0;
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y).rgb() == colour.rgb() ? 1 : 0;
  }
  return n;
}
const QColor Passed(QStringLiteral("#2e7d32"));
const QColor Failed(QStringLiteral("#c62828"));

std::vector<std::string> FilesIn(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// A painter that cannot draw: the file must stay as it was.
class FailingPainter : public ChartPainter {
 public:
  bool RenderPng(const std::string&, const std::vector<BarChart>&, int, int, std::string& png,
                 std::string& reason) const override {
    png = "half a picture";
    reason = "no fonts";
    return false;
  }
};

class ReportsTest : public ::testing::Test {
 protected:
  // The local store of `home`, filled with KnownRuns.
  std::unique_ptr<Store> FilledStore(const std::string& url = {}) {
    std::string reason;
    std::unique_ptr<Store> store = Store::Open(url, LocalStorePath(home.path()), reason);
    EXPECT_NE(store, nullptr) << reason;
    if (store) {
      EXPECT_TRUE(store->AddRecords(KnownRuns(), reason)) << reason;
    }
    return store;
  }

  FakePlatform platform;   // program state reset, settings in memory
  TempDir home;
};

TEST_F(ReportsTest, AFilledLocalStoreGivesTheYieldPerDayImageAndStationAndTheFailuresByCause) {
  std::unique_ptr<Store> store = FilledStore();
  ASSERT_NE(store, nullptr);
  YieldReport report;
  ASSERT_TRUE(ReadReport(*store, "2026-12-10", report)) << LastErrorText;
  EXPECT_EQ(LastErrorNumber, 0);
  ExpectKnownReport(report);
  EXPECT_EQ(ReportTitle(report, "2026-12-10"), "Yield since 2026-12-10: 7 of 10 passed (70.0 %)");

  ASSERT_TRUE(ReadReport(*store, "", report));
  ExpectWholeReport(report);
  EXPECT_EQ(ReportTitle(report, ""), "Yield of all runs: 7 of 11 passed (63.6 %)");

  ASSERT_TRUE(ReadReport(*store, "2026-12-12", report));
  EXPECT_TRUE(report.byDay.empty() && report.byImage.empty() && report.failures.empty());
  EXPECT_EQ(ReportTitle(report, "2026-12-12"), "Yield since 2026-12-12: no runs");
}

TEST_F(ReportsTest, APostgreSqlStoreGivesTheSameReportAndKestrinCliReportReadsItThroughStore) {
  PostgresServer server;
  std::string reason;
  ASSERT_TRUE(server.Start(reason)) << reason;
  std::unique_ptr<Store> store = FilledStore(server.Url());
  ASSERT_NE(store, nullptr);
  EXPECT_EQ(store->WaitingRecords(), 0u);
  YieldReport report;
  ASSERT_TRUE(ReadReport(*store, "2026-12-10", report)) << LastErrorText;
  ExpectKnownReport(report);
  ASSERT_TRUE(ReadReport(*store, "", report));
  ExpectWholeReport(report);

  // Nothing of the report is in the local file of `home`: the numbers come from the server.
  const std::string png = home.path() + "/line.png";
  const ProcessResult cli = RunCli(home, {"report", "--since", "2026-12-10", "--store", server.Url(), "--png", png});
  ASSERT_EQ(cli.status, 0) << cli.err;
  EXPECT_EQ(cli.out.substr(0, cli.out.find('\n')), "Yield since 2026-12-10: 7 of 10 passed (70.0 %)");
  EXPECT_NE(cli.out.find("station\tline-b\t3\t1\t75.0\n"), std::string::npos) << cli.out;
  uint32_t width = 0, height = 0;
  EXPECT_TRUE(PngSize(ReadWholeFile(png), width, height));
}

TEST_F(ReportsTest, AServerThatDoesNotAnswerFailsTheReportWithTheStoreError) {
  std::string reason;
  std::unique_ptr<Store> store =
      Store::Open("postgresql://kestrin@/kestrin?host=" + home.path() + "/no-server", home.path() + "/queue.db", reason);
  ASSERT_NE(store, nullptr) << reason;   // records would queue
  YieldReport report;
  report.byDay.push_back({"2026-12-10", 1, 0});
  EXPECT_FALSE(ReadReport(*store, "2026-12-10", report));
  EXPECT_EQ(LastErrorNumber, ErrStore);
  EXPECT_EQ(ErrorTitle, "Read Report");
  EXPECT_NE(LastErrorText.find("no-server"), std::string::npos) << LastErrorText;
  EXPECT_TRUE(report.byDay.empty());   // nothing half-read is shown
}

TEST(ReportChartsTest, TheFourChartsShowTheYieldInPercentAndTheFailureCounts) {
  YieldReport report;
  report.byDay = {{"2026-12-11", 4, 2}, {"2026-12-10", 3, 1}};   // days in order whatever the store's order
  report.byImage = {{"Board", 4, 2}, {"Idle", 0, 0}};
  report.byStation = {{"", 1, 0}};
  report.failures = {{"Verify Failed", 2}, {"Not Connected", 1}};
  const std::vector<BarChart> charts = ReportCharts(report);
  ASSERT_EQ(charts.size(), 4u);
  const char* titles[] = {"Yield per Day", "Yield per Image", "Yield per Station", "Failures by Cause"};
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(charts[i].title, titles[i]);
    ASSERT_EQ(charts[i].series.size(), 1u);
    EXPECT_EQ(charts[i].series[0].values.size(), charts[i].categories.size());
  }
  EXPECT_EQ(charts[0].categories, (std::vector<std::string>{"10", "11"}));   // the axis title says the month
  EXPECT_EQ(charts[0].categoryTitle, "2026-12-10 to 2026-12-11");
  EXPECT_DOUBLE_EQ(charts[0].series[0].values[0], 75.0);
  EXPECT_NEAR(charts[0].series[0].values[1], 66.667, 0.001);
  EXPECT_EQ(charts[0].valueTitle, "Yield (%)");
  EXPECT_EQ(charts[0].maximum, 100);
  EXPECT_DOUBLE_EQ(charts[1].series[0].values[1], 0.0);   // nothing ran: no division by zero
  EXPECT_EQ(charts[2].categories, (std::vector<std::string>{"(none)"}));
  EXPECT_EQ(charts[3].categories, (std::vector<std::string>{"Verify Failed", "Not Connected"}));
  EXPECT_EQ(charts[3].series[0].values, (std::vector<double>{2, 1}));
  EXPECT_TRUE(charts[3].counts);
  EXPECT_FALSE(charts[0].counts);
}

TEST(ReportChartsTest, ManyImagesStationsAndCausesEndInOneBarOtherAndOnlyTheLatestDaysAreShown) {
  YieldReport report;
  for (int i = 0; i < 25; ++i) {
    const std::string key = "image-" + std::string(1, static_cast<char>('a' + i));
    report.byImage.push_back({key, 100 + i, i});   // image-y has the most runs, image-a the fewest
    report.byStation.push_back({key, 1, 0});
    report.failures.push_back({key, 100 - i});
  }
  for (int day = 0; day < 70; ++day) {
    char key[16];
    std::snprintf(key, sizeof key, "2026-%02d-%02d", 1 + day / 28, 1 + day % 28);
    report.byDay.push_back({key, 1, 0});
  }
  const std::vector<BarChart> charts = ReportCharts(report);
  const BarChart& images = charts[1];
  ASSERT_EQ(images.categories.size(), ReportMaxBars);
  EXPECT_EQ(images.categories.front(), "image-g");   // the six with the fewest runs went into Other
  EXPECT_EQ(images.categories[ReportMaxBars - 2], "image-y");
  EXPECT_EQ(images.categories.back(), "Other");
  int64_t passed = 0, failed = 0;
  for (int i = 0; i < 6; ++i) passed += 100 + i, failed += i;
  EXPECT_DOUBLE_EQ(images.series[0].values.back(), 100.0 * passed / (passed + failed));
  EXPECT_EQ(charts[2].categories.size(), ReportMaxBars);

  const BarChart& failures = charts[3];
  ASSERT_EQ(failures.categories.size(), ReportMaxBars);
  EXPECT_EQ(failures.categories.front(), "image-a");   // most frequent first, as the store gives them
  EXPECT_EQ(failures.categories.back(), "Other");
  double other = 0;
  for (int i = static_cast<int>(ReportMaxBars) - 1; i < 25; ++i) other += 100 - i;
  EXPECT_DOUBLE_EQ(failures.series[0].values.back(), other);

  const BarChart& days = charts[0];
  ASSERT_EQ(days.categories.size(), ReportMaxDays);
  EXPECT_EQ(days.categories.back(), report.byDay.back().key.substr(5));
  EXPECT_EQ(days.categories.front(), report.byDay[70 - ReportMaxDays].key.substr(5));
  EXPECT_EQ(days.categoryTitle, report.byDay[70 - ReportMaxDays].key + " to " + report.byDay.back().key);

  // Across a new year each day says its year.
  report.byDay = {{"2027-01-02", 1, 0}, {"2026-12-31", 1, 1}};
  EXPECT_EQ(ReportCharts(report)[0].categories, (std::vector<std::string>{"2026-12-31", "2027-01-02"}));
  report.byDay = {{"2026-12-31", 1, 1}};
  EXPECT_EQ(ReportCharts(report)[0].categories, (std::vector<std::string>{"31"}));
  EXPECT_EQ(ReportCharts(report)[0].categoryTitle, "2026-12-31");
  report.byDay.clear();
  EXPECT_EQ(ReportCharts(report)[0].categoryTitle, "");
}

TEST(ReportChartsTest, OnlyRealCalendarDaysAreDates) {
  const struct {
    const char* text;
    bool date;
  } cases[] = {{"2026-12-01", true},  {"2024-02-29", true},  {"2000-02-29", true},   {"2026-02-29", false},
               {"1900-02-29", false}, {"2026-04-31", false}, {"2026-13-01", false},  {"2026-00-10", false},
               {"2026-12-00", false}, {"2026-1-01", false},  {"2026-12-01x", false}, {"2026/12/01", false},
               {"", false},           {"abcd-ef-gh", false}, {"2026-12-01T10:00", false}};
  for (const auto& c : cases) EXPECT_EQ(IsIsoDate(c.text), c.date) << c.text;
}

TEST_F(ReportsTest, ThePictureIsAPngOfTheReportsSizeWithTheBarsOfTheReport) {
  std::unique_ptr<Store> store = FilledStore();
  ASSERT_NE(store, nullptr);
  YieldReport report;
  ASSERT_TRUE(ReadReport(*store, "2026-12-10", report));
  const std::string path = home.path() + "/report.png";
  ASSERT_TRUE(SaveReportPng(QtChartPainter(), report, "2026-12-10", path)) << LastErrorText;
  EXPECT_EQ(LastErrorNumber, 0);
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(PngSize(ReadWholeFile(path), width, height));
  EXPECT_EQ(width, static_cast<uint32_t>(ReportPngWidth));
  EXPECT_EQ(height, static_cast<uint32_t>(ReportPngHeight));
  QImage image(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  EXPECT_GT(PixelsOf(image, Passed), 2000);   // the yield bars
  EXPECT_GT(PixelsOf(image, Failed), 200);    // the failure bars
  EXPECT_EQ(FilesIn(home.path()), (std::vector<std::string>{"Kestrin", "report.png"}));   // nothing left beside

  // A report without runs draws the axes, and no bar.
  ASSERT_TRUE(SaveReportPng(QtChartPainter(), YieldReport(), "2030-01-01", path));
  image = QImage(QString::fromStdString(path));
  ASSERT_FALSE(image.isNull());
  EXPECT_EQ(PixelsOf(image, Passed), 0);
  EXPECT_EQ(PixelsOf(image, Failed), 0);
}

TEST_F(ReportsTest, APictureThatCannotBeMadeOrWrittenLeavesTheFileAsItWas) {
  YieldReport report;
  report.byDay = {{"2026-12-10", 3, 1}};
  const std::string path = home.Write("report.png", "the report of yesterday");

  EXPECT_FALSE(SaveReportPng(FailingPainter(), report, "", path));
  EXPECT_EQ(LastErrorNumber, ErrFileFormat);
  EXPECT_EQ(ErrorTitle, "Save Report");
  EXPECT_NE(LastErrorText.find("no fonts"), std::string::npos) << LastErrorText;
  EXPECT_EQ(home.Read("report.png"), "the report of yesterday");
  EXPECT_EQ(FilesIn(home.path()), (std::vector<std::string>{"report.png"}));

  EXPECT_FALSE(SaveReportPng(QtChartPainter(), report, "", home.path() + "/no-such-folder/report.png"));
  EXPECT_EQ(LastErrorNumber, ErrFileNotFound);
  EXPECT_NE(LastErrorText.find("no-such-folder"), std::string::npos) << LastErrorText;

  std::filesystem::create_directory(home.path() + "/folder.png");
  EXPECT_FALSE(SaveReportPng(QtChartPainter(), report, "", home.path() + "/folder.png"));
  EXPECT_EQ(LastErrorNumber, ErrFileAccess);
  EXPECT_TRUE(std::filesystem::is_directory(home.path() + "/folder.png"));
  EXPECT_EQ(FilesIn(home.path()), (std::vector<std::string>{"folder.png", "report.png"}));

  // Drawn over the old file, it is replaced whole.
  ASSERT_TRUE(SaveReportPng(QtChartPainter(), report, "", path));
  uint32_t width = 0, height = 0;
  EXPECT_TRUE(PngSize(home.Read("report.png"), width, height));
}

TEST(QtChartPainterTest, PicturesOfNoSizeOrOfMoreMemoryThanAReportNeedsAreRefused) {
  const std::vector<BarChart> charts(1);
  const struct {
    int width, height;
  } sizes[] = {{0, 0}, {-1200, 900}, {1200, 99}, {8001, 900}, {1200, 2000000000}};
  for (const auto& size : sizes) {
    std::string png, reason;
    EXPECT_FALSE(QtChartPainter().RenderPng("title", charts, size.width, size.height, png, reason))
        << size.width << "x" << size.height;
    EXPECT_TRUE(png.empty());
    EXPECT_FALSE(reason.empty());
  }
  std::string png, reason;
  ASSERT_TRUE(QtChartPainter().RenderPng("title", charts, 300, 200, png, reason)) << reason;
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(PngSize(png, width, height));
  EXPECT_EQ(width, 300u);
  EXPECT_EQ(height, 200u);
}

TEST_F(ReportsTest, KestrinCliReportPrintsTheNumbersAndDrawsThePictureWithoutADisplay) {
  { std::unique_ptr<Store> store = FilledStore(); }   // closed before the command opens it
  const std::string png = home.path() + "/report.png";
  const ProcessResult cli = RunProcess(KESTRIN_CLI_PATH, {"report", "--since", "2026-12-10", "--png", png},
                                       home.path(),
                                       "env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM XDG_DATA_HOME='" +
                                           home.path() + "' XDG_CONFIG_HOME='" + home.path() + "' KESTRIN_STORE=");
  ASSERT_EQ(cli.status, 0) << cli.err;
  EXPECT_EQ(cli.out,
            "Yield since 2026-12-10: 7 of 10 passed (70.0 %)\n"
            "day\t2026-12-10\t3\t1\t75.0\n"
            "day\t2026-12-11\t4\t2\t66.7\n"
            "image\tBoard\t4\t2\t66.7\n"
            "image\tSensor\t3\t1\t75.0\n"
            "station\tline-a\t4\t2\t66.7\n"
            "station\tline-b\t3\t1\t75.0\n"
            "failure\tVerify Failed\t2\n"
            "failure\tNot Connected\t1\n");
  uint32_t width = 0, height = 0;
  ASSERT_TRUE(PngSize(ReadWholeFile(png), width, height));
  EXPECT_EQ(width, static_cast<uint32_t>(ReportPngWidth));
  EXPECT_EQ(height, static_cast<uint32_t>(ReportPngHeight));
  // The picture is the one the window saves for the same report.
  QImage drawn(QString::fromStdString(png));
  EXPECT_GT(PixelsOf(drawn, Passed), 2000);
}

TEST_F(ReportsTest, KestrinCliReportRefusesABadDateAndAStoreThatDoesNotAnswerWritesNoPicture) {
  const std::string png = home.path() + "/report.png";
  const struct {
    std::vector<std::string> args;
    int status;
    const char* said;
  } cases[] = {
      {{"report", "--since", "2026-02-30", "--png", png}, 2, "--since takes a date YYYY-MM-DD"},
      {{"report", "--since", "2026-12-10; DROP TABLE records", "--png", png}, 2, "--since takes a date YYYY-MM-DD"},
      {{"report", "stray", "--png", png}, 2, "not stray"},
      {{"report", "--store", "postgresql://kestrin@/kestrin?host=" + home.path() + "/no-server", "--png", png}, 3,
       "1523"},
      {{"report", "--store", "mysql://kestrin@dbhost/line", "--png", png}, 3, "store URL"},
  };
  for (const auto& c : cases) {
    const ProcessResult cli = RunCli(home, c.args);
    EXPECT_EQ(cli.status, c.status) << c.args[1] << ": " << cli.err;
    EXPECT_NE(cli.err.find(c.said), std::string::npos) << c.args[1] << ": " << cli.err;
    EXPECT_FALSE(std::filesystem::exists(png)) << c.args[1];
  }
}

}  // namespace
