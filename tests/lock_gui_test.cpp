// The windows under the production lock, against vrx-sim over a
// pseudo-terminal on the offscreen platform: what each entry asks, what runs
// once the engineer password is given, and released jobs in the Load Image
// dialog.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QFile>
#include <QInputDialog>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QMdiArea>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QTableWidget>
#include <QTimer>
#include <QToolBar>
#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <memory>
#include <optional>
#include <set>

#include "devices/ui/LoadImageDialog.h"
#include "devices/ui/ReadImageDialog.h"
#include "images/ProjectState.h"
#include "link/CommDefs.h"
#include "operations/ImageDirectory.h"
#include "operations/RunLog.h"
#include "operations/ui/ProgramManagerWindow.h"
#include "options/SerialState.h"
#include "options/ui/SerializeDialog.h"
#include "platform/FileDialogs.h"
#include "platform/PasswordPrompt.h"
#include "platform/PortMap.h"
#include "platform/QtGuiPlatform.h"
#include "platform/QtEventLoop.h"
#include "platform/QtSerialPort.h"
#include "platform/SoundPlayer.h"
#include "production/JobFile.h"
#include "production/ProductionLock.h"
#include "production/ReleasedJobs.h"
#include "production/ui/ProductionLockDialog.h"
#include "programmers/Discovery.h"
#include "programmers/UnitState.h"
#include "programmers/ui/FactoryWindow.h"
#include "programmers/ui/SetAddressDialog.h"
#include "shell/MainWindow.h"
#include "state/Bindings.h"
#include "state/ErrorState.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/SimAcquire.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"
#include "tests/support/WindowLine.h"

namespace {

const char* Unit1 = "address=1,type=6,fw=3.010,slots=4,slotsize=256,baud=115200";
const std::string Engineer = "bench-engineer-7";

class SilentSound : public SoundPlayer {
 public:
  void PlayAsync(const std::string&) override {}
};

// Answers each password prompt with the next prepared password; none left cancels.
class ScriptedPasswords : public PasswordPrompt {
 public:
  bool Ask(const std::string& title, const std::string& text, std::string& password) override {
    titles.push_back(title);
    asked.push_back(text);
    if (answers.empty()) return false;
    password = answers.front();
    answers.erase(answers.begin());
    return true;
  }
  std::vector<std::string> answers, asked, titles;
};

// Every modal window that opens is noted and closed at once, so that an
// entry that should have been refused shows up instead of blocking the test.
class ModalWatch {
 public:
  ModalWatch() {
    timer_.setInterval(10);
    QObject::connect(&timer_, &QTimer::timeout, [this] {
      auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
      if (!dialog) return;
      if (handler_ && handler_(dialog)) return;
      opened.push_back(dialog->objectName().toStdString());
      dialog->reject();
    });
    timer_.start();
  }
  // Runs `check` on the next modal window instead (true: it was handled).
  void OnNext(std::function<bool(QDialog*)> check) { handler_ = std::move(check); }
  std::vector<std::string> opened;

 private:
  QTimer timer_;
  std::function<bool(QDialog*)> handler_;
};

std::string FileText(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
}

class LockGuiTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Sound = &sound;
    Passwords = &prompt;
    FileDial1 = &dialogs;
    OpenProjectRequest = false;
    RunLogFolder = home.path() + "/Kestrin";
    portMap.SetUseSystemPorts(false);
    MSComm1 = &serial;
    Events = &events;
    // The lock's clock stands still unless a test moves it.
    LockClock = [this] { return now; };
  }

  void TearDown() override {
    if (window) window->close();
    window.reset();
    Sound = nullptr;
    Passwords = nullptr;
    FileDial1 = nullptr;
  }

  void Start(const std::vector<std::string>& simOptions) {
    sim = std::make_unique<SimProcess>(simOptions);
    ASSERT_TRUE(sim->ready());
    BindSimulatedLines(portMap, serial, events, {{1, sim->linkPath()}});
    window = std::make_unique<MainWindow>(portMap);
    window->SetAutomation(QStringLiteral("kestrin-lock-test-%1").arg(QCoreApplication::applicationPid()), false);
    frmMain = window.get();
  }

  // The main window with no programmer line, on the delivered data files.
  void StartWithoutLine() {
    AppPath = QDir(QString::fromStdString(SimProgramPath())).absolutePath().section('/', 0, -2).toStdString();
    window = std::make_unique<MainWindow>(portMap);
    window->Form_Load();
    ASSERT_TRUE(recorders.messages.boxes.empty()) << recorders.messages.boxes.front().text;
  }

  void FindAndOpenImageManager() {
    window->Form_Load();
    ASSERT_TRUE(AcquireSimulatedProgrammer(1));
    window->ShowImageManager();
    ASSERT_NE(window->ImageManager(), nullptr);
    SettleEvents();
  }

  // The engineer password set, and the program locked again.
  void LockWithPassword() {
    std::string reason;
    ASSERT_TRUE(SetEngineerPassword(Engineer, reason)) << reason;
    Relock();
    ASSERT_TRUE(Locked());
  }

  QAction* Entry(const std::string& name) const {
    return window->findChild<QAction*>(QString::fromStdString(name));
  }

  int Writes() const { return sim->framesWithCode("01"); }
  size_t AllFrames() const { return sim->loggedFrames().size(); }

  // The delivered data files in a folder of the test's own, with an AVR fuse
  // file that knows every device code, as AppPath.
  void UseDataFolder() {
    const QDir delivered(QDir(QString::fromStdString(SimProgramPath())).absolutePath().section('/', 0, -2));
    for (const QString& name : delivered.entryList({QStringLiteral("*.inf"), QStringLiteral("*.txt")}, QDir::Files)) {
      if (name.compare(QStringLiteral("AVRFuses.inf"), Qt::CaseInsensitive) == 0) continue;
      QFile::copy(delivered.filePath(name), QString::fromStdString(data.path() + "/") + name);
    }
    std::string fuses;
    for (int id = 1; id <= 64; ++id) {
      fuses += "ID%" + std::to_string(id) + "%device%0%0\r\nBYTE%0%LOW%%\r\nFIELD%CKSEL%Clock source%&H0F%&H02\r\n"
               "OPTION%Internal RC%&H02%%\r\nOPTION%External%&H0F%%\r\nENDID%%%%\r\n";
    }
    data.Write("AVRFuses.inf", fuses + "EOF%%%%\r\n");
    AppPath = data.path();
  }

  // A Load Image dialog over the image manager with one HEX file, an
  // ATmega328P, and the name given.
  std::unique_ptr<LoadImageDialog> DialogWithFile(const std::string& hex, const std::string& name) {
    dialogs.answers = {hex};
    auto dialog = std::make_unique<LoadImageDialog>(*window, window->ImageManager());
    dialog->Form_Load();   // the file dialog opens at once
    auto choose = [](QComboBox* list, const char* text) {
      const int at = list->findText(QString::fromLatin1(text));
      EXPECT_GE(at, 0) << text;
      list->setCurrentIndex(at);
    };
    choose(dialog->lstDevFamily(), "ATmega");
    dialog->lstDevFamily_Click();
    choose(dialog->lstDevType(), "ATmega328P");
    dialog->lstDevType_Click();
    dialog->tbImageName()->setText(QString::fromStdString(name));
    recorders.messages.boxes.clear();   // the default fuses' note
    return dialog;
  }

  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + std::chrono::hours(500000);
  FakePlatform recorders;   // message boxes, settings; program state reset
  PortMap portMap{&recorders.settings};
  QtSerialPort serial{portMap};
  QtEventLoop events;
  SilentSound sound;
  ScriptedPasswords prompt;
  ScriptedFileDialogs dialogs;
  TempDir data, files, home;
  std::unique_ptr<SimProcess> sim;
  std::unique_ptr<MainWindow> window;
};

// The prompt of the windows hides what is typed, gives it back as typed
// (spaces included), and tells a cancel.
TEST_F(LockGuiTest, ThePromptHidesThePasswordAndTellsACancel) {
  QtPasswordPrompt passwords;
  for (const bool accept : {true, false}) {
    SCOPED_TRACE(accept);
    QLineEdit::EchoMode echo = QLineEdit::Normal;
    QString label;
    QTimer::singleShot(0, [&] {
      auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
      ASSERT_NE(dialog, nullptr);
      echo = dialog->textEchoMode();
      label = dialog->labelText();
      dialog->setTextValue(QStringLiteral(" two words "));
      if (accept) dialog->accept();
      else dialog->reject();
    });
    std::string password = "unchanged";
    EXPECT_EQ(passwords.Ask(LockSource, "Delete Image needs the engineer password.\r\n\r\nWrong password.", password),
              accept);
    EXPECT_EQ(echo, QLineEdit::Password);
    EXPECT_EQ(label, QStringLiteral("Delete Image needs the engineer password.\n\nWrong password."));
    EXPECT_EQ(password, accept ? " two words " : "unchanged");
  }
}

// Every entry of the menu bar, the toolbar, the image grid's pop-up menu and
// the window's own keys has a row; an entry that starts nothing is one of the
// free ones, and an entry runs without the password exactly when it is an
// operator's.
TEST_F(LockGuiTest, EveryEntryOfTheMenusToolbarAndPopUpNamesItsOperation) {
  StartWithoutLine();
  window->mnuViewRunLog_Click();   // a child window, listed in the Window menu
  QMenu* windows = window->Menu("mnuWindow")->menu();
  emit windows->aboutToShow();

  std::vector<QAction*> entries;
  std::function<void(QMenu*)> walk = [&](QMenu* menu) {
    for (QAction* a : menu->actions()) {
      if (a->isSeparator()) continue;
      if (a->menu()) walk(a->menu());
      else entries.push_back(a);
    }
  };
  for (QAction* top : window->menuBar()->actions()) walk(top->menu());
  walk(window->Menu("mnuImageAction")->menu());
  for (QAction* a : window->findChild<QToolBar*>(QStringLiteral("tbToolBar"))->actions()) {
    if (!a->isSeparator()) entries.push_back(a);
  }
  for (QAction* a : window->actions()) entries.push_back(a);

  const std::set<std::string> free = {
      "mnuFileClose",     "mnuFileExit",          "mnuEditCut",          "mnuEditCopy",   "mnuEditPaste",
      "ButtonCut",        "ButtonCopy",           "ButtonPaste",         "mnuViewVerdictTiles",
      "mnuWindowCascade", "mnuWindowTileHorizontal", "mnuWindowTileVertical", "mnuWindowEntry",
      "mnuHelpManual",    "mnuHelpVRXArray",      "mnuHelpDDE",          "mnuHelpAbout"};
  const std::set<std::string> operators = {
      "mnuViewProgScan", "RescanKey",        "ButtonProgScan",     "mnuViewImageMan",       "ButtonImageMan",
      "mnuViewProgMan",  "ButtonProgram",    "mnuImageActionProgram", "mnuViewMultiMan",   "ButtonArrayMan",
      "mnuProgramStart", "mnuProgramVerify", "mnuProgramCancel",   "mnuViewRunLog",         "mnuViewReports",
      "mnuFileOpenJob",  "mnuSettingsLockNow", "mnuImageSerialization", "mnuImageActionSerial",
      "mnuConfigViewDefaults", "mnuConfigViewATEOPT0", "mnuConfigViewATEOPT1", "mnuConfigViewATEOPT2",
      "mnuConfigViewATEOPT3"};
  std::set<std::string> seen;
  for (QAction* a : entries) {
    const std::string name = a->objectName().toStdString();
    ASSERT_FALSE(name.empty()) << a->text().toStdString();
    seen.insert(name);
    std::optional<GuardedOperation> operation;
    ASSERT_TRUE(MainWindow::EntryOperation(name, operation)) << name << " has no row";
    if (!operation) {
      EXPECT_EQ(free.count(name), 1u) << name << " starts nothing but is not a free entry";
      continue;
    }
    EXPECT_EQ(RuleOf(*operation).whileLocked, operators.count(name) == 1) << name;
  }
  // Each place was walked: the menus, the Window menu's list, the window's keys, the toolbar, the pop-up menu.
  for (const char* name : {"mnuWindowEntry", "RescanKey", "ButtonDelete", "mnuImageActionDelete", "mnuSettingsLock",
                           "mnuSettingsLockNow", "mnuFileOpenJob", "mnuDDEenable"}) {
    EXPECT_EQ(seen.count(name), 1u) << name;
  }
  std::optional<GuardedOperation> none;
  EXPECT_FALSE(MainWindow::EntryOperation("mnuNoSuchEntry", none));
}

// Locked, each engineer's entry asks for the password; cancelled or wrong,
// it does nothing: no frame to the line, no window, no question.
TEST_F(LockGuiTest, LockedEngineerEntriesAskAndDoNothingWhenRefused) {
  Start({"--programmer", Unit1, "--image", "slot=2,name=Keep me,device=9,family=0"});
  FindAndOpenImageManager();
  window->SelectImageRow(2);
  LockWithPassword();
  ModalWatch watch;
  const struct {
    const char* entry;
    GuardedOperation operation;
  } cases[] = {
      {"mnuFileOpen", GuardedOperation::LoadFromFiles},
      {"mnuFileProject", GuardedOperation::LoadFromFiles},
      {"mnuImageNew", GuardedOperation::LoadFromFiles},
      {"ButtonLoad", GuardedOperation::LoadFromFiles},
      {"mnuImageActionLoad", GuardedOperation::LoadFromFiles},
      {"mnuImageRead", GuardedOperation::ReadImage},
      {"mnuImageDelete", GuardedOperation::DeleteImage},
      {"ButtonDelete", GuardedOperation::DeleteImage},
      {"mnuImageActionDelete", GuardedOperation::DeleteImage},
      {"mnuImageUpload", GuardedOperation::SaveImage},
      {"mnuIMageActionSave", GuardedOperation::SaveImage},
      {"mnuConfigSetDefaults", GuardedOperation::Configure},
      {"mnuConfigSetATEOption1", GuardedOperation::Configure},
      {"mnuConfigSetAddress", GuardedOperation::Configure},
      {"mnuConfigResetSecurity", GuardedOperation::Configure},
      {"mnuUpgradeFirmware", GuardedOperation::UpgradeFirmware},
      {"mnuSelectFirmware", GuardedOperation::UpgradeFirmware},
      {"mnuDDEenable", GuardedOperation::AutomationSettings},
      {"mnuViewResetCounters", GuardedOperation::ResetCounters},
      {"mnuSettingsLock", GuardedOperation::LockSettings},
  };
  bool wrong = false;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.entry);
    QAction* action = Entry(c.entry);
    ASSERT_NE(action, nullptr);
    // The gate is tested, not when the windows show and enable the entry.
    action->setVisible(true);
    action->setEnabled(true);
    const size_t frames = AllFrames();
    const int children = window->MdiArea()->subWindowList().size();
    prompt.asked.clear();
    // Every other entry is given a wrong password first, then cancelled.
    wrong = !wrong;
    now += std::chrono::minutes(10);   // past any wait after the last wrong one
    prompt.answers = wrong ? std::vector<std::string>{"not-the-password"} : std::vector<std::string>{};
    action->trigger();
    SettleEvents();
    ASSERT_EQ(prompt.asked.size(), wrong ? 2u : 1u);
    EXPECT_EQ(prompt.asked[0].rfind(std::string(RuleOf(c.operation).name) + " needs the engineer password", 0), 0u)
        << prompt.asked[0];
    if (wrong) {
      EXPECT_NE(prompt.asked[1].find("Wrong password."), std::string::npos) << prompt.asked[1];
    }
    EXPECT_EQ(AllFrames(), frames);
    EXPECT_TRUE(watch.opened.empty()) << watch.opened.front();
    EXPECT_TRUE(recorders.messages.boxes.empty()) << recorders.messages.boxes.front().text;
    EXPECT_EQ(window->MdiArea()->subWindowList().size(), children);
    EXPECT_FALSE(window->DdeInterfaceEnabled());
    EXPECT_FALSE(window->Menu("mnuDDEenable")->isChecked());
    EXPECT_TRUE(Locked());
    EXPECT_EQ(window->LockStateLabel()->text(), "Locked");
    EXPECT_EQ(window->StatusPanelText("Status").toStdString(),
              std::string(LockedText) + " (" + RuleOf(c.operation).name + ")");
  }
  ShowImageDirectory();
  EXPECT_EQ(fgImages.TextMatrix(2, ColName), "Keep me             ");
}

// With the right password the entry runs, and the program stays unlocked for
// the next; Lock Now locks it again and the entry asks anew.
TEST_F(LockGuiTest, RightPasswordRunsTheEntryUntilLockNow) {
  Start({"--programmer", Unit1, "--image", "slot=2,name=First,device=9,family=0", "--image",
         "slot=3,name=Second,device=9,family=0"});
  FindAndOpenImageManager();
  window->SelectImageRow(2);
  LockWithPassword();
  recorders.messages.answer = vbYes;

  prompt.answers = {Engineer};
  const int before = Writes();
  window->Menu("mnuImageDelete")->trigger();
  ASSERT_EQ(prompt.asked.size(), 1u);
  ASSERT_FALSE(recorders.messages.boxes.empty());
  EXPECT_EQ(recorders.messages.boxes[0].title, "Delete Stored Image");
  EXPECT_GT(Writes(), before);
  ShowImageDirectory();
  EXPECT_FALSE(SlotHoldsImage(2));
  EXPECT_FALSE(Locked());
  EXPECT_EQ(window->LockStateLabel()->text(), "Unlocked");
  EXPECT_FALSE(window->LockStateLabel()->isHidden());

  // Unlocked: the next engineer's entry runs without asking.
  recorders.messages.boxes.clear();
  recorders.messages.answer = vbNo;
  window->Menu("mnuViewResetCounters")->trigger();
  EXPECT_EQ(prompt.asked.size(), 1u);
  ASSERT_EQ(recorders.messages.boxes.size(), 1u);
  EXPECT_EQ(recorders.messages.boxes[0].title, "Reset Counters");

  window->Menu("mnuSettingsLockNow")->trigger();
  EXPECT_TRUE(Locked());
  EXPECT_EQ(window->LockStateLabel()->text(), "Locked");
  window->SelectImageRow(3);
  recorders.messages.boxes.clear();
  recorders.messages.answer = vbYes;
  const int afterFirst = Writes();
  window->Menu("mnuImageDelete")->trigger();   // no answer prepared: cancelled
  EXPECT_EQ(prompt.asked.size(), 2u);
  EXPECT_TRUE(recorders.messages.boxes.empty());
  EXPECT_EQ(Writes(), afterFirst);
  ShowImageDirectory();
  EXPECT_TRUE(SlotHoldsImage(3));
}

// A wrong password is said and waited out: the prompt tells how long, a try
// before the wait has passed is not checked, and only then the right one opens.
TEST_F(LockGuiTest, WrongPasswordIsSaidAndSlowedDown) {
  Start({"--programmer", Unit1, "--image", "slot=2,name=Keep me,device=9,family=0"});
  FindAndOpenImageManager();
  window->SelectImageRow(2);
  LockWithPassword();
  recorders.messages.answer = vbYes;

  prompt.answers = {"not-the-password", Engineer};   // the right one, but too soon
  window->Menu("mnuImageDelete")->trigger();
  ASSERT_EQ(prompt.asked.size(), 3u);
  EXPECT_EQ(prompt.titles[0], LockSource);
  EXPECT_NE(prompt.asked[1].find("Wrong password. Wait 1 second before the next try."), std::string::npos)
      << prompt.asked[1];
  EXPECT_NE(prompt.asked[2].find("Too soon"), std::string::npos) << prompt.asked[2];
  EXPECT_TRUE(Locked());
  EXPECT_TRUE(recorders.messages.boxes.empty());
  ShowImageDirectory();
  EXPECT_TRUE(SlotHoldsImage(2));

  now += std::chrono::seconds(1);
  prompt.answers = {Engineer};
  window->Menu("mnuImageDelete")->trigger();
  EXPECT_EQ(prompt.asked.size(), 4u);
  EXPECT_FALSE(Locked());
  ShowImageDirectory();
  EXPECT_FALSE(SlotHoldsImage(2));
}

// A lock setting that is no hash this program writes holds the program
// locked: the status bar says so, and no password opens it.
TEST_F(LockGuiTest, DamagedLockSettingStaysLockedWhateverIsTyped) {
  Start({"--programmer", Unit1, "--image", "slot=2,name=Keep me,device=9,family=0"});
  FindAndOpenImageManager();
  window->SelectImageRow(2);
  recorders.settings.values[std::string(LockSettingsSection) + "/" + LockPasswordKey] = Engineer;   // in clear
  window->ShowLockState();
  EXPECT_EQ(window->LockStateLabel()->text(), "Locked");

  prompt.answers = {Engineer};
  const int writes = Writes();
  window->Menu("mnuImageDelete")->trigger();
  EXPECT_EQ(prompt.asked.size(), 1u);   // not asked again: nothing would open it
  ASSERT_EQ(recorders.messages.boxes.size(), 1u);
  EXPECT_NE(recorders.messages.boxes[0].text.find("Production Lock Setting Damaged"), std::string::npos)
      << recorders.messages.boxes[0].text;
  EXPECT_EQ(Writes(), writes);
  EXPECT_TRUE(Locked());
  ShowImageDirectory();
  EXPECT_TRUE(SlotHoldsImage(2));
}

// Locked, the operator's entries never ask: scan, the programming manager
// and its Program and Verify, the run log and the reports.
TEST_F(LockGuiTest, OperatorEntriesRunWithoutThePassword) {
  Start({"--programmer", Unit1, "--image", "slot=1,name=Board,device=9,family=0"});
  FindAndOpenImageManager();
  LockWithPassword();
  ModalWatch watch;

  const size_t beforeScan = AllFrames();
  window->Menu("mnuViewProgScan")->trigger();
  SettleEvents();
  EXPECT_GT(AllFrames(), beforeScan);
  ASSERT_EQ(window->lstAllProgs()->count(), 1);

  window->ShowImageManager();
  SettleEvents();
  window->SelectImageRow(1);
  window->Button("Program")->trigger();
  SettleEvents();
  ProgramManagerWindow* pm = window->ProgramManager();
  ASSERT_NE(pm, nullptr);
  const size_t beforeRun = AllFrames();
  pm->btStart()->click();
  EXPECT_EQ(pm->valPortSts(0)->text(), "Done");
  EXPECT_GT(AllFrames(), beforeRun);
  pm->btVerify()->click();
  EXPECT_EQ(pm->valPortSts(0)->text(), "Done");

  window->Menu("mnuViewRunLog")->trigger();
  window->Menu("mnuViewReports")->trigger();
  SettleEvents();
  EXPECT_NE(window->RunLog(), nullptr);
  EXPECT_NE(window->Reports(), nullptr);
  EXPECT_TRUE(prompt.asked.empty()) << prompt.asked.front();
  EXPECT_TRUE(watch.opened.empty()) << watch.opened.front();
  EXPECT_TRUE(Locked());
}

// The status bar tells the lock's state and follows the idle limit: a key
// press keeps it open, fifteen minutes without one lock it again.
TEST_F(LockGuiTest, StatusBarFollowsTheIdleLimitAndActivity) {
  StartWithoutLine();
  EXPECT_TRUE(window->LockStateLabel()->isHidden());   // no password: no word on the lock

  LockWithPassword();
  PauseEvents(120);   // the 50 ms tick shows it
  EXPECT_FALSE(window->LockStateLabel()->isHidden());
  EXPECT_EQ(window->LockStateLabel()->text(), "Locked");

  std::chrono::milliseconds wait{0};
  ASSERT_EQ(Unlock(Engineer, wait), UnlockOutcome::Unlocked);
  PauseEvents(120);
  EXPECT_EQ(window->LockStateLabel()->text(), "Unlocked");

  now += std::chrono::minutes(14);
  QKeyEvent press(QEvent::KeyPress, Qt::Key_Shift, Qt::NoModifier);
  QApplication::sendEvent(window.get(), &press);
  now += std::chrono::minutes(14);   // 28 minutes since the unlock, 14 since the key
  PauseEvents(120);
  EXPECT_EQ(window->LockStateLabel()->text(), "Unlocked");

  now += std::chrono::minutes(1);   // 15 without a key or a click
  PauseEvents(120);
  EXPECT_EQ(window->LockStateLabel()->text(), "Locked");
  window->Menu("mnuViewResetCounters")->trigger();   // asks again; cancelled
  EXPECT_EQ(prompt.asked.size(), 1u);
  EXPECT_TRUE(recorders.messages.boxes.empty());
}

// Settings > Production Lock: the two fields must agree; what is kept is a
// hash, not the password; locked, changing it asks first; removing it turns
// the lock off.
TEST_F(LockGuiTest, ProductionLockDialogSetsChangesAndRemovesThePassword) {
  StartWithoutLine();
  const std::string key = std::string(LockSettingsSection) + "/" + LockPasswordKey;
  ProductionLockDialog dialog([this](GuardedOperation operation) { return window->Permit(operation); }, window.get());
  EXPECT_FALSE(dialog.btRemove()->isEnabled());

  dialog.tbPassword()->setText(QString::fromStdString(Engineer));
  dialog.tbRepeat()->setText(QStringLiteral("bench-engineer-8"));
  dialog.btSet()->click();
  ASSERT_EQ(recorders.messages.boxes.size(), 1u);
  EXPECT_EQ(recorders.messages.boxes[0].text, "The two passwords differ. Type the same password in both fields.");
  EXPECT_EQ(ReadLockSetting(), LockSetting::Off);
  EXPECT_EQ(recorders.settings.values.count(key), 0u);

  dialog.tbPassword()->setText(QString::fromStdString(Engineer));
  dialog.tbRepeat()->setText(QString::fromStdString(Engineer));
  dialog.btSet()->click();
  EXPECT_EQ(ReadLockSetting(), LockSetting::On);
  const std::string stored = recorders.settings.values[key];
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  EXPECT_EQ(stored.find(Engineer), std::string::npos);
  EXPECT_TRUE(dialog.tbPassword()->text().isEmpty());
  EXPECT_TRUE(dialog.btRemove()->isEnabled());
  window->ShowLockState();
  EXPECT_EQ(window->LockStateLabel()->text(), "Unlocked");

  // Locked, a change asks for the password; cancelled, the password stays.
  Relock();
  dialog.tbPassword()->setText(QStringLiteral("someone-else-9"));
  dialog.tbRepeat()->setText(QStringLiteral("someone-else-9"));
  dialog.btSet()->click();
  EXPECT_EQ(prompt.asked.size(), 1u);
  EXPECT_EQ(recorders.settings.values[key], stored);

  prompt.answers = {Engineer};
  dialog.btSet()->click();
  EXPECT_EQ(prompt.asked.size(), 2u);
  EXPECT_NE(recorders.settings.values[key], stored);
  Relock();
  std::chrono::milliseconds wait{0};
  EXPECT_EQ(Unlock("someone-else-9", wait), UnlockOutcome::Unlocked);

  recorders.messages.answer = vbYes;
  dialog.btRemove()->click();
  EXPECT_EQ(ReadLockSetting(), LockSetting::Off);
  EXPECT_EQ(recorders.settings.values.count(key), 0u);
  window->ShowLockState();
  EXPECT_TRUE(window->LockStateLabel()->isHidden());
  EXPECT_FALSE(dialog.btRemove()->isEnabled());
}

// The windows' own buttons that change what the line produces ask first;
// refused, they do nothing.
TEST_F(LockGuiTest, WindowButtonsAskBeforeTheyStart) {
  Start({"--programmer", Unit1});
  UseDataFolder();
  FindAndOpenImageManager();
  const std::string hex = files.Write("board.hex", ":020000000102FB\r\n:00000001FF\r\n");
  std::unique_ptr<LoadImageDialog> load = DialogWithFile(hex, "Board");
  LockWithPassword();
  ModalWatch watch;
  const auto permit = [this](GuardedOperation operation) { return window->Permit(operation); };
  ReadImageDialog read(window.get());
  read.SetPermit(permit);
  read.Form_Load();
  SetAddressDialog address(window.get());
  address.SetPermit(permit);
  address.Form_Activate();
  address.lstAddress()->setCurrentRow(3);
  FactoryWindow factory(window.get());
  factory.SetPermit(permit);
  factory.Form_Load();
  factory.lstProgType()->setCurrentRow(0);
  SerialEditable = true;
  SerializeDialog serial(6, "ATmega", 1024, window.get());
  serial.SetPermit(permit);
  serial.Form_Load();
  const uint8_t memory = SerialMemory;

  const struct {
    const char* what;
    GuardedOperation operation;
    std::function<void()> click;
  } cases[] = {
      {"Load Image: Options", GuardedOperation::Options, [&] { load->btOptions_Click(); }},
      {"Load Image: Serialization", GuardedOperation::SerializationSettings, [&] { load->btSerialDetails_Click(); }},
      {"Load Image: Save Project", GuardedOperation::LoadFromFiles, [&] { load->btSaveProject_Click(); }},
      {"Load Image: Release Job", GuardedOperation::ReleaseJob, [&] { load->mnuReleaseJob()->trigger(); }},
      {"Load Image: Load", GuardedOperation::LoadFromFiles, [&] { load->btLoad_Click(); }},
      {"Read Image: Read", GuardedOperation::ReadImage, [&] { read.btRead_Click(); }},
      {"Set Address: OK", GuardedOperation::Configure, [&] { address.btOK()->click(); }},
      {"Select Firmware: OK", GuardedOperation::UpgradeFirmware, [&] { factory.btOK()->click(); }},
      {"Serialization: memory", GuardedOperation::SerializationSettings, [&] { serial.optFlash()->click(); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    prompt.asked.clear();
    dialogs.requests.clear();
    recorders.messages.boxes.clear();   // what the windows said as they opened
    const size_t frames = AllFrames();
    c.click();
    SettleEvents();
    ASSERT_EQ(prompt.asked.size(), 1u);
    EXPECT_EQ(prompt.asked[0].rfind(RuleOf(c.operation).name, 0), 0u) << prompt.asked[0];
    EXPECT_EQ(AllFrames(), frames);
    EXPECT_TRUE(dialogs.requests.empty());
    EXPECT_TRUE(dialogs.questions.empty());
    EXPECT_TRUE(watch.opened.empty()) << watch.opened.front();
    EXPECT_TRUE(recorders.messages.boxes.empty()) << recorders.messages.boxes.front().text;
  }
  EXPECT_FALSE(address.Moved());
  EXPECT_EQ(factory.result(), 0);
  EXPECT_EQ(memory, SerialOff);
  EXPECT_EQ(SerialMemory, SerialOff);
  EXPECT_TRUE(serial.optDisabled()->isChecked());
  EXPECT_FALSE(serial.optFlash()->isChecked());
}

// File > Release Job writes the job of what Load would load: the file with
// its size and hash, the device, the note and who released it, and the
// checksum the conversion gives; nothing goes to the programmer.
TEST_F(LockGuiTest, ReleaseJobWritesTheJobOfTheDialog) {
  Start({"--programmer", Unit1});
  UseDataFolder();
  FindAndOpenImageManager();
  const std::string bytes = ":020000000102FB\r\n:00000001FF\r\n";
  const std::string hex = files.Write("board.hex", bytes);
  std::unique_ptr<LoadImageDialog> dialog = DialogWithFile(hex, "Line image");
  const std::string job = files.path() + "/line.kjob";
  const int writes = Writes();

  dialogs.texts = {"Line 3, board rev B"};
  dialogs.answers = {job};
  dialog->mnuReleaseJob()->trigger();
  ASSERT_EQ(dialogs.questions.size(), 1u);
  ASSERT_EQ(dialogs.requests.size(), 2u);   // the HEX file, then where the job goes
  EXPECT_TRUE(dialogs.requests[1].save);
  EXPECT_EQ(dialogs.requests[1].filter, "Released Jobs|*.kjob");
  EXPECT_EQ(dialogs.requests[1].initialName, "Line image.kjob");
  ASSERT_FALSE(recorders.messages.boxes.empty());
  const auto& said = recorders.messages.boxes.back();
  EXPECT_EQ(said.title, "Release Job");

  JobOnFile written;
  ASSERT_TRUE(ReadJobFile(job, written)) << LastErrorText;
  EXPECT_EQ(said.text, "Job Released\r\n  " + job + "\r\n  Entire Image Checksum = " +
                           written.job.entireImageChecksum + "\r\n  " + written.reference);
  EXPECT_EQ(written.reference, "line.kjob " + Sha256Hex(FileText(job)));
  const ReleasedJob& r = written.job;
  EXPECT_EQ(r.name, "Line image");
  EXPECT_EQ(r.family, "ATmega");
  EXPECT_EQ(r.device, "ATmega328P");
  ASSERT_EQ(r.files.size(), 1u);
  EXPECT_EQ(r.files[0].path, hex);
  EXPECT_EQ(r.files[0].size, bytes.size());
  EXPECT_EQ(r.files[0].sha256, Sha256Hex(bytes));
  EXPECT_EQ(r.note, "Line 3, board rev B");
  EXPECT_FALSE(r.releasedBy.empty());
  EXPECT_EQ(r.entireImageChecksum.size(), 8u);
  EXPECT_TRUE(r.hasFuses);
  EXPECT_EQ(Writes(), writes);
  EXPECT_TRUE(prompt.asked.empty());   // the lock is off
}

class JobModeTest : public LockGuiTest {
 protected:
  // A job released through the Load Image dialog from one HEX file for an
  // ATmega328P on the selected programmer, with its default fuses.
  void ReleaseBoardJob() {
    hex = files.Write("board.hex", ":0400000001020304F2\r\n:00000001FF\r\n");
    jobPath = files.path() + "/board.kjob";
    {
      std::unique_ptr<LoadImageDialog> dialog = DialogWithFile(hex, "Released board");
      dialog->lstVoltage()->setCurrentIndex(dialog->lstVoltage()->findText(QStringLiteral("3.3")));
      dialog->tbTgtFreq()->setText(QStringLiteral("4.000"));
      dialog->lstFreq()->setCurrentText(QStringLiteral("MHz"));
      dialog->cbRestricted()->setChecked(true);
      dialog->cbRestricted_Click();
      dialog->tbCount()->setText(QStringLiteral("500"));
      dialogs.texts = {"Week 12"};
      dialogs.answers = {jobPath};
      dialog->mnuReleaseJob_Click();
    }
    recorders.messages.boxes.clear();
    dialogs.requests.clear();
    ASSERT_TRUE(ReadJobFile(jobPath, released)) << LastErrorText;
    ASSERT_EQ(released.job.fuses, std::vector<uint8_t>{0xF2});
  }
  std::string hex, jobPath;
  JobOnFile released;
};

// Locked, File > Open Job opens the dialog on the job without asking: every
// field shows the job and only the slot can be chosen; Load loads it into
// that slot.
TEST_F(JobModeTest, OpenJobShowsTheJobReadOnlyAndLoadLoadsIt) {
  Start({"--programmer", Unit1});
  UseDataFolder();
  FindAndOpenImageManager();
  ReleaseBoardJob();
  LockWithPassword();
  ModalWatch watch;
  const int writes = Writes();

  bool seen = false;
  watch.OnNext([&](QDialog* modal) {
    auto* dialog = qobject_cast<LoadImageDialog*>(modal);
    if (!dialog || seen) return false;
    seen = true;
    EXPECT_TRUE(dialog->JobMode());
    EXPECT_EQ(dialog->windowTitle(), "Load Released Job");
    EXPECT_EQ(dialog->tbImageName()->text(), "Released board");
    EXPECT_EQ(dialog->lstDevFamily()->currentText(), "ATmega");
    EXPECT_EQ(dialog->lstDevType()->currentText(), "ATmega328P");
    EXPECT_EQ(dialog->lstVoltage()->currentText(), "3.3");
    EXPECT_EQ(dialog->tbTgtFreq()->text(), "4.000");
    EXPECT_EQ(dialog->tbCount()->text(), "500");
    EXPECT_TRUE(dialog->cbRestricted()->isChecked());
    EXPECT_TRUE(dialog->cbReadProtect()->isChecked());
    EXPECT_EQ(dialog->lblFile(0)->text().toStdString(), hex);
    EXPECT_TRUE(dialog->lblFile(1)->text().isEmpty());
    const std::string about = dialog->lblJob()->text().toStdString();
    const std::string sha = released.reference.substr(released.reference.rfind(' ') + 1);
    EXPECT_NE(about.find("Released job board.kjob\nSHA-256 " + sha.substr(0, 16) + " " + sha.substr(16, 16) + " " +
                         sha.substr(32, 16) + " " + sha.substr(48)),
              std::string::npos)
        << about;
    EXPECT_NE(about.find("Entire Image Checksum = " + released.job.entireImageChecksum), std::string::npos) << about;
    EXPECT_NE(about.find("Released by " + released.job.releasedBy), std::string::npos) << about;
    EXPECT_NE(about.find("Week 12"), std::string::npos) << about;
    EXPECT_NE(about.find("Fuses: F2"), std::string::npos) << about;
    for (QWidget* w : dialog->findChildren<QWidget*>()) {
      const bool input = qobject_cast<QComboBox*>(w) || qobject_cast<QLineEdit*>(w) || qobject_cast<QCheckBox*>(w) ||
                         qobject_cast<QRadioButton*>(w) || qobject_cast<QPushButton*>(w);
      if (!input || w == dialog->btLoad() || w == dialog->btCancel() || w == dialog->cbImageNum()) continue;
      EXPECT_FALSE(w->isEnabled()) << w->metaObject()->className() << " " << w->objectName().toStdString();
    }
    for (QWidget* w : {static_cast<QWidget*>(dialog->btOptions()), static_cast<QWidget*>(dialog->btSerialDetails()),
                       static_cast<QWidget*>(dialog->btSaveProject()), static_cast<QWidget*>(dialog->btFileAdd(0)),
                       static_cast<QWidget*>(dialog->btFileDelete(0))}) {
      EXPECT_TRUE(w->isHidden());
    }
    EXPECT_FALSE(dialog->mnuReleaseJob()->isEnabled());
    EXPECT_TRUE(dialog->cbImageNum()->isEnabled());
    EXPECT_TRUE(dialog->btLoad()->isEnabled());
    dialog->cbImageNum()->setCurrentIndex(2);
    emit dialog->cbImageNum()->activated(2);
    dialog->btLoad()->click();
    return true;
  });
  dialogs.answers = {jobPath};
  window->Menu("mnuFileOpenJob")->trigger();
  SettleEvents();
  ASSERT_TRUE(seen);
  ASSERT_EQ(dialogs.requests.size(), 1u);
  EXPECT_EQ(dialogs.requests[0].filter, "Released Jobs|*.kjob");
  EXPECT_TRUE(prompt.asked.empty()) << prompt.asked.front();
  ASSERT_FALSE(recorders.messages.boxes.empty());
  const auto& said = recorders.messages.boxes.back();
  EXPECT_EQ(said.title, "Load New Image to Programmer");
  EXPECT_NE(said.text.find("Entire Image Checksum = " + released.job.entireImageChecksum), std::string::npos)
      << said.text;
  EXPECT_GT(Writes(), writes);
  ShowImageDirectory();
  EXPECT_EQ(fgImages.TextMatrix(3, ColName), "Released board      ");
  EXPECT_EQ(fgImages.TextMatrix(3, ColRemaining), "500");
  EXPECT_TRUE(watch.opened.empty()) << watch.opened.front();
  EXPECT_TRUE(Locked());

  // The Run Log window shows who loaded the slot and under which job.
  window->Menu("mnuViewRunLog")->trigger();
  ASSERT_NE(window->RunLog(), nullptr);
  auto* grid = window->RunLog()->findChild<QTableWidget*>(QStringLiteral("fgRuns"));
  ASSERT_NE(grid, nullptr);
  ASSERT_EQ(grid->columnCount(), static_cast<int>(RunLogColumns().size()));
  std::map<QString, int> column;
  for (int c = 0; c < grid->columnCount(); ++c) column[grid->horizontalHeaderItem(c)->text()] = c;
  int loads = 0;
  for (int row = 0; row < grid->rowCount(); ++row) {
    if (grid->item(row, column.at(QStringLiteral("Operation")))->text() != QStringLiteral("load")) continue;
    ++loads;
    EXPECT_EQ(grid->item(row, column.at(QStringLiteral("Job")))->text().toStdString(), released.reference);
    EXPECT_EQ(grid->item(row, column.at(QStringLiteral("User")))->text().toStdString(), RunLogUser());
  }
  EXPECT_EQ(loads, 1);
}

// A file rebuilt since the release, with the same size: Load in job mode
// shows the refusal with the file and both hashes, and writes nothing.
TEST_F(JobModeTest, ChangedFileIsRefusedInTheDialogAndNothingIsWritten) {
  Start({"--programmer", Unit1});
  UseDataFolder();
  FindAndOpenImageManager();
  ReleaseBoardJob();
  const std::string rebuilt = ":0400000001020305F1\r\n:00000001FF\r\n";
  ASSERT_EQ(rebuilt.size(), FileText(hex).size());
  files.Write("board.hex", rebuilt);
  LockWithPassword();
  const int writes = Writes();

  LoadImageDialog dialog(*window, window->ImageManager());
  ASSERT_TRUE(dialog.OpenJob(jobPath));
  ImageNumber = 2;
  dialog.btLoad_Click();
  ASSERT_FALSE(recorders.messages.boxes.empty());
  const std::string report = recorders.messages.boxes.back().text;
  EXPECT_NE(report.find(hex), std::string::npos) << report;
  EXPECT_NE(report.find(released.job.files[0].sha256), std::string::npos) << report;
  EXPECT_NE(report.find(Sha256Hex(rebuilt)), std::string::npos) << report;
  EXPECT_EQ(Writes(), writes);
  EXPECT_TRUE(prompt.asked.empty());
  ShowImageDirectory();
  EXPECT_FALSE(SlotHoldsImage(2));
}

// A file that is no job: said, and the dialog does not open.
TEST_F(JobModeTest, AFileThatIsNoJobIsSaidAndNothingOpens) {
  Start({"--programmer", Unit1});
  FindAndOpenImageManager();
  ModalWatch watch;
  dialogs.answers = {files.Write("broken.kjob", "{\"name\": ")};
  window->Menu("mnuFileOpenJob")->trigger();
  SettleEvents();
  ASSERT_EQ(recorders.messages.boxes.size(), 1u);
  EXPECT_NE(recorders.messages.boxes[0].text.find("broken.kjob"), std::string::npos)
      << recorders.messages.boxes[0].text;
  EXPECT_TRUE(watch.opened.empty()) << watch.opened.front();
}

}  // namespace
