// The windows that read the traceability store: the Reports window, the Run
// Log window, the serial pool of the serialization dialog and the status
// bar's count of records waiting for the server, on the offscreen platform.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QBarCategoryAxis>
#include <QBarSeries>
#include <QBarSet>
#include <QChartView>
#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMdiArea>
#include <QMdiSubWindow>
#include <QPixmap>
#include <QPushButton>
#include <QTableWidget>
#include <filesystem>
#include <memory>

#include "operations/Reports.h"
#include "operations/RunLog.h"
#include "operations/ui/ReportsWindow.h"
#include "operations/ui/RunLogWindow.h"
#include "options/SerialState.h"
#include "options/Serialization.h"
#include "options/ui/SerializeDialog.h"
#include "platform/PortMap.h"
#include "shell/MainWindow.h"
#include "state/Bindings.h"
#include "state/ErrorState.h"
#include "state/LineGuard.h"
#include "store/Store.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/PortRun.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/TempDir.h"

namespace {

// A store whose server can be away: it counts what waits and what was sent.
class QueueingStore : public Store {
 public:
  std::string Description() const override { return "PostgreSQL kestrin@dbhost/line"; }
  int SchemaVersion() const override { return 1; }
  bool AddRecords(const std::vector<RunRecord>& records, std::string&) override {
    waiting += records.size();
    return true;
  }
  size_t WaitingRecords() override { return waiting; }
  bool SendWaiting(std::string& reason) override {
    ++sendTries;
    if (!serverUp) {
      reason = "does not answer";
      return waiting == 0;
    }
    waiting = 0;
    return true;
  }
  bool Records(const RecordFilter&, std::vector<RunRecord>&, std::string& reason) override { return No(reason); }
  bool LookUpSerial(uint64_t, SerialAnswer&, std::string& reason) override { return No(reason); }
  bool Report(const std::string&, YieldReport&, std::string& reason) override { return No(reason); }
  bool CreatePool(const SerialPoolRecord&, std::string& reason) override { return No(reason); }
  bool Pools(std::vector<SerialPoolRecord>&, std::string& reason) override { return No(reason); }
  bool ReserveBlock(const std::string&, uint64_t, const BlockHolder&, SerialBlock&, std::string& reason) override {
    return No(reason);
  }
  bool VoidSlotBlock(const BlockHolder&, std::optional<uint64_t>, std::string& reason) override { return No(reason); }
  bool VoidBlock(int64_t, std::string& reason) override { return No(reason); }
  bool Blocks(const std::string&, std::vector<SerialBlock>&, std::string& reason) override { return No(reason); }

  size_t waiting = 0;
  bool serverUp = false;
  int sendTries = 0;

 private:
  bool No(std::string& reason) {
    reason = "does not answer";
    return false;
  }
};

class StoreWindowsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    FileDial1 = &dialogs;
    RunLogFolder.clear();
  }
  void TearDown() override {
    if (window) window->close();
    window.reset();
    RunLogStore = nullptr;
    FileDial1 = nullptr;
  }

  // The local store of `home` with `records`, set as the store records go to.
  void OpenStore(const std::vector<RunRecord>& records) {
    std::string reason;
    store = Store::Open("", LocalStorePath(home.path()), reason);
    ASSERT_NE(store, nullptr) << reason;
    ASSERT_TRUE(store->AddRecords(records, reason)) << reason;
    RunLogStore = store.get();
  }

  void OpenWindow() {
    window = std::make_unique<MainWindow>(portMap);
    frmMain = window.get();
  }

  ReportsWindow* OpenReports() {
    window->Menu("mnuViewReports")->trigger();
    return window->Reports();
  }

  static QBarSet* Bars(QChartView* view) {
    auto* series = qobject_cast<QBarSeries*>(view->chart()->series().value(0));
    return series && series->count() > 0 ? series->barSets().value(0) : nullptr;
  }
  static QStringList Categories(QChartView* view) {
    const QList<QAbstractAxis*> axes = view->chart()->axes(Qt::Horizontal);
    auto* axis = axes.isEmpty() ? nullptr : qobject_cast<QBarCategoryAxis*>(axes[0]);
    return axis ? axis->categories() : QStringList();
  }

  FakePlatform recorders;   // message boxes, settings; program state reset
  PortMap portMap{&recorders.settings};
  ScriptedFileDialogs dialogs;
  TempDir home;
  std::unique_ptr<Store> store;
  std::unique_ptr<MainWindow> window;
};

const std::vector<RunRecord> TwoDays = {
    PortRun("2026-12-01T07:00:00.000Z", "line-c", "Old", "program", 1, 18, "Verify Failed"),
    PortRun("2026-12-10T08:00:00.000Z", "line-a", "Board", "program", 1, 0, "Done"),
    PortRun("2026-12-10T08:00:00.000Z", "line-a", "Board", "program", 2, 18, "Verify Failed"),
    PortRun("2026-12-11T09:00:00.000Z", "line-b", "Sensor", "verify", 1, 0, "Done"),
    PortRun("2026-12-11T09:00:00.000Z", "line-b", "Sensor", "verify", 2, 0, "Done"),
    PortRun("2026-12-11T09:30:00.000Z", "line-b", "Sensor", "load", 0, 0, "OK"),
};

TEST_F(StoreWindowsTest, TheReportsWindowShowsTheStoresRunsSinceADayAndSavesThePicture) {
  OpenStore(TwoDays);
  OpenWindow();
  ReportsWindow* reports = OpenReports();
  ASSERT_NE(reports, nullptr);
  EXPECT_EQ(reports->windowTitle(), "Reports");
  ASSERT_EQ(reports->Charts().size(), 4u);

  reports->txtSince()->setText("2026-12-10");
  reports->btRefresh()->click();
  EXPECT_EQ(reports->lblTitle()->text(), "Yield since 2026-12-10: 3 of 4 passed (75.0 %)");
  EXPECT_TRUE(reports->btSave()->isEnabled());
  const std::vector<QChartView*>& charts = reports->Charts();
  EXPECT_EQ(charts[0]->chart()->title(), "Yield per Day");
  EXPECT_EQ(Categories(charts[0]), (QStringList{"10", "11"}));
  QBarSet* days = Bars(charts[0]);
  ASSERT_NE(days, nullptr);
  ASSERT_EQ(days->count(), 2);
  EXPECT_DOUBLE_EQ(days->at(0), 50.0);
  EXPECT_DOUBLE_EQ(days->at(1), 100.0);
  EXPECT_EQ(Categories(charts[1]), (QStringList{"Board", "Sensor"}));
  EXPECT_EQ(Categories(charts[2]), (QStringList{"line-a", "line-b"}));
  EXPECT_EQ(charts[3]->chart()->title(), "Failures by Cause");
  EXPECT_EQ(Categories(charts[3]), (QStringList{"Verify Failed"}));
  ASSERT_NE(Bars(charts[3]), nullptr);
  EXPECT_DOUBLE_EQ(Bars(charts[3])->at(0), 1.0);

  // A run stored meanwhile is there when View > Reports is chosen again.
  std::string reason;
  ASSERT_TRUE(store->AddRecords({PortRun("2026-12-11T10:00:00.000Z", "line-b", "Sensor", "program", 3, 3, "Not Connected")},
                                reason));
  ASSERT_EQ(OpenReports(), reports);
  EXPECT_EQ(reports->lblTitle()->text(), "Yield since 2026-12-10: 3 of 5 passed (60.0 %)");
  EXPECT_EQ(Categories(charts[3]), (QStringList{"Not Connected", "Verify Failed"}));

  // Empty: every run.
  reports->txtSince()->clear();
  reports->btRefresh()->click();
  EXPECT_EQ(reports->lblTitle()->text(), "Yield of all runs: 3 of 6 passed (50.0 %)");
  EXPECT_EQ(Categories(charts[2]), (QStringList{"line-a", "line-b", "line-c"}));

  const std::string path = home.path() + "/yield.png";
  dialogs.answers = {path};
  reports->btSave()->click();
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_TRUE(dialogs.requests[0].save);
  EXPECT_EQ(dialogs.requests[0].filter, "PNG Pictures|*.png");
  const std::string png = ReadWholeFile(path);
  ASSERT_GT(png.size(), 24u);
  EXPECT_EQ(png.compare(0, 8, "\x89PNG\r\n\x1a\n", 8), 0);
  EXPECT_TRUE(recorders.messages.boxes.empty());

  // The README's picture of the window.
  window->resize(1400, 860);
  window->show();
  window->MdiArea()->setActiveSubWindow(qobject_cast<QMdiSubWindow*>(reports->parentWidget()));
  reports->parentWidget()->showMaximized();
  for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 20);
  const QString shot = QStringLiteral(TEST_ARTIFACTS_DIR "/kestrin-reports.png");
  QDir().mkpath(QStringLiteral(TEST_ARTIFACTS_DIR));
  const QPixmap pixels = window->grab();
  ASSERT_FALSE(pixels.isNull());
  EXPECT_TRUE(pixels.save(shot));
  EXPECT_GT(QFileInfo(shot).size(), 1000);
}

TEST_F(StoreWindowsTest, TheReportsWindowSaysWhatItCannotShowAndReportsAPictureNotSaved) {
  OpenWindow();
  ReportsWindow* reports = OpenReports();   // no store
  ASSERT_NE(reports, nullptr);
  EXPECT_EQ(reports->lblTitle()->text(), "No traceability store is open.");
  EXPECT_FALSE(reports->btSave()->isEnabled());
  EXPECT_TRUE(Categories(reports->Charts()[0]).isEmpty());
  window.reset();

  OpenStore(TwoDays);
  OpenWindow();
  reports = OpenReports();
  reports->txtSince()->setText("2026-12-10");
  reports->btRefresh()->click();
  const QString shown = reports->lblTitle()->text();
  reports->txtSince()->setText("2026-12-32");
  reports->btRefresh()->click();
  EXPECT_EQ(reports->lblTitle()->text(), "Since takes a date YYYY-MM-DD, or nothing for all runs.");
  EXPECT_EQ(Categories(reports->Charts()[0]), (QStringList{"10", "11"}));   // the report stays

  dialogs.answers = {home.path() + "/no-such-folder/yield.png"};
  reports->btSave()->click();
  ASSERT_EQ(recorders.messages.boxes.size(), 1u);
  EXPECT_EQ(recorders.messages.boxes[0].title, "Kestrin - Save Report");
  EXPECT_NE(recorders.messages.boxes[0].text.find("no-such-folder"), std::string::npos);
  EXPECT_FALSE(std::filesystem::exists(home.path() + "/no-such-folder"));
  EXPECT_EQ(shown, "Yield since 2026-12-10: 3 of 4 passed (75.0 %)");
}

TEST_F(StoreWindowsTest, TheRunLogWindowShowsTheStoresRecordsAndTheFilesWithoutOne) {
  RunLogFolder = home.path() + "/files";
  AppendRunRecords({PortRun("2026-12-09T06:00:00.000Z", "line-a", "FromFile", "program", 1, 0, "Done")});
  OpenStore({PortRun("2026-12-10T08:00:00.000Z", "line-a", "Board", "program", 1, 0, "Done"),
             PortRun("2026-12-11T09:00:00.000Z", "line-b", "Sensor", "verify", 1, 0, "Done"),
             PortRun("2026-12-11T09:00:00.000Z", "line-b", "Sensor", "verify", 2, 18, "Verify Failed")});
  OpenWindow();
  window->Menu("mnuViewRunLog")->trigger();
  RunLogWindow* log = window->RunLog();
  ASSERT_NE(log, nullptr);
  QTableWidget* grid = log->grid();
  ASSERT_EQ(grid->rowCount(), 3);
  // Newest first; the ports of one run in the order they were written.
  EXPECT_EQ(grid->item(0, 7)->text(), "Sensor");
  EXPECT_EQ(grid->item(0, 11)->text(), "1");
  EXPECT_EQ(grid->item(1, 11)->text(), "2");
  EXPECT_EQ(grid->item(1, 12)->text(), "Verify Failed");
  EXPECT_EQ(grid->item(2, 7)->text(), "Board");
  EXPECT_EQ(log->lblCount()->text(), "3 of 3");

  RunLogStore = nullptr;
  log->btRefresh()->click();
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(grid->item(0, 7)->text(), "FromFile");

  std::string reason;
  std::unique_ptr<Store> away =
      Store::Open("postgresql://kestrin@/kestrin?host=" + home.path() + "/no-server", home.path() + "/queue.db", reason);
  ASSERT_NE(away, nullptr) << reason;
  RunLogStore = away.get();
  log->btRefresh()->click();
  // A store that does not answer: the files are shown, and the status bar says why.
  ASSERT_EQ(grid->rowCount(), 1);
  EXPECT_EQ(grid->item(0, 7)->text(), "FromFile");
  EXPECT_TRUE(window->StatusPanelText("Status").startsWith("Run log not read: "))
      << window->StatusPanelText("Status").toStdString();
  window.reset();   // before the store it reads
}

class PoolChoiceTest : public StoreWindowsTest {
 protected:
  void SetUp() override {
    StoreWindowsTest::SetUp();
    SerialEditable = true;
    SerialMemory = SerialFlash;
    SerialFormat = 0x02;
    SerialAddress = 0x1F00;
    SerialNumber = {0xE8, 0x03, 0, 0, 0, 0, 0};   // 1000
  }
  void OpenPools() {
    OpenStore({});
    std::string reason;
    ASSERT_TRUE(store->CreatePool({"P2", 100, 2, "line 2"}, reason)) << reason;
    ASSERT_TRUE(store->CreatePool({"P6", 5000, 6, ""}, reason)) << reason;
  }
  static QStringList Items(QComboBox* box) {
    QStringList items;
    for (int i = 0; i < box->count(); ++i) items << box->itemText(i);
    return items;
  }
};

TEST_F(PoolChoiceTest, TheSerializationDialogChoosesAPoolOfTheStoreWhichGivesTheSizeAndTheFirstNumber) {
  OpenPools();
  const std::string quoted = "O'Hara \"B\"; DROP TABLE pools; --";
  std::string reason;
  ASSERT_TRUE(store->CreatePool({quoted, 7, 4, ""}, reason)) << reason;
  SerializeDialog dialog(6, "ATxmega AVR", 1024);
  dialog.Form_Load();
  QComboBox* pools = dialog.cbSerialPool();
  ASSERT_NE(pools, nullptr);
  EXPECT_EQ(dialog.findChild<QGroupBox*>("frPool")->title(), "Serial Pool");
  EXPECT_EQ(Items(pools), (QStringList{"(none)", QString::fromStdString(quoted), "P2", "P6"}));
  EXPECT_EQ(pools->currentIndex(), 0);
  EXPECT_EQ(pools->itemData(2, Qt::ToolTipRole).toString(), "Next 100, 2 bytes: line 2");

  EXPECT_TRUE(dialog.findChild<QGroupBox*>("frPool")->isEnabled());
  EXPECT_TRUE(dialog.frNSN()->isEnabled());

  pools->setCurrentIndex(3);
  dialog.cbSerialPool_Click();
  EXPECT_EQ(SerialPool, "P6");
  EXPECT_EQ(SerialSize(SerialFormat), 6);
  EXPECT_EQ(dialog.cbSerialNumBytes()->currentText(), "6");
  EXPECT_FALSE(dialog.frNSN()->isEnabled());   // the block's first number will stand there
  EXPECT_FALSE(dialog.cbSerialNumBytes()->isEnabled());

  pools->setCurrentIndex(0);
  dialog.cbSerialPool_Click();
  EXPECT_EQ(SerialPool, "");
  EXPECT_TRUE(dialog.frNSN()->isEnabled());
  EXPECT_TRUE(dialog.cbSerialNumBytes()->isEnabled());

  pools->setCurrentIndex(1);   // a name is a name, quotes and all
  dialog.cbSerialPool_Click();
  EXPECT_EQ(SerialPool, quoted);
  EXPECT_EQ(SerialSize(SerialFormat), 4);
}

TEST_F(PoolChoiceTest, APoolTheStoreNoLongerNamesStaysShownAndAStoredImageOrNoStoreChoosesNone) {
  OpenPools();
  SerialPool = "Gone";
  {
    SerializeDialog dialog(6, "ATxmega AVR", 1024);
    dialog.Form_Load();
    EXPECT_EQ(Items(dialog.cbSerialPool()), (QStringList{"(none)", "P2", "P6", "Gone"}));
    EXPECT_EQ(dialog.cbSerialPool()->currentText(), "Gone");
  }
  SerialPool = "P2";
  SerialEditable = false;   // a stored image's record: shown only
  {
    SerializeDialog dialog(6, "ATxmega AVR", 1024);
    dialog.Form_Load();
    EXPECT_EQ(dialog.cbSerialPool()->currentText(), "P2");
    EXPECT_FALSE(dialog.findChild<QGroupBox*>("frPool")->isEnabled());
  }
  SerialPool.clear();
  SerialEditable = true;
  RunLogStore = nullptr;
  {
    SerializeDialog dialog(6, "ATxmega AVR", 1024);
    dialog.Form_Load();
    EXPECT_EQ(Items(dialog.cbSerialPool()), (QStringList{"(none)"}));
    EXPECT_FALSE(dialog.findChild<QGroupBox*>("frPool")->isEnabled());
    EXPECT_EQ(dialog.cbSerialPool()->toolTip(), "No traceability store is open");
  }
}

TEST_F(StoreWindowsTest, TheStatusBarCountsTheRecordsWaitingForTheServerUntilTheyAreSent) {
  QueueingStore queue;
  RunLogStore = &queue;
  OpenWindow();
  QLabel* label = window->StoreWaitingLabel();
  ASSERT_NE(label, nullptr);
  window->PollStore();
  EXPECT_TRUE(label->isHidden());
  EXPECT_EQ(queue.sendTries, 0);   // nothing waits: nothing to send

  std::string reason;
  ASSERT_TRUE(queue.AddRecords(std::vector<RunRecord>(3), reason));
  window->PollStore();
  EXPECT_FALSE(label->isHidden());
  EXPECT_EQ(label->text(), "3 records waiting for the store");
  EXPECT_EQ(queue.sendTries, 1);

  // While an operation holds the line nothing is tried: sending may wait for the server.
  queue.serverUp = true;
  {
    const LineOperation operation;
    ASSERT_TRUE(operation.Taken());
    window->PollStore();
    EXPECT_EQ(queue.sendTries, 1);
    EXPECT_EQ(label->text(), "3 records waiting for the store");
  }
  // The failed try is followed by one skipped poll, the next by two, and so on.
  window->PollStore();
  EXPECT_EQ(queue.sendTries, 1);
  queue.serverUp = false;
  window->PollStore();
  EXPECT_EQ(queue.sendTries, 2);
  for (int poll = 0; poll < 2; ++poll) window->PollStore();
  EXPECT_EQ(queue.sendTries, 2);
  queue.serverUp = true;
  window->PollStore();
  EXPECT_EQ(queue.sendTries, 3);
  EXPECT_EQ(queue.waiting, 0u);
  EXPECT_TRUE(label->isHidden());
  // Once sent, every poll may try again.
  ASSERT_TRUE(queue.AddRecords(std::vector<RunRecord>(1), reason));
  window->PollStore();
  EXPECT_EQ(queue.sendTries, 4);
  window.reset();
}

}  // namespace
