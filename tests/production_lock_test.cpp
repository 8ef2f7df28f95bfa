// Operator mode: what runs while locked, the engineer password and its
// hash, the waits after wrong passwords, damaged settings, and the gate of
// the automation interface.
#include <gtest/gtest.h>
#include <sodium.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>

#include "automation/DdeLink.h"
#include "link/CommDefs.h"
#include "link/ErrorRecord.h"
#include "operations/RunLog.h"
#include "options/FuseState.h"
#include "production/OperationRules.h"
#include "production/ProductionLock.h"
#include "sim/Line.h"
#include "sim/StoredImages.h"
#include "state/Bindings.h"
#include "state/ErrorState.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/HexText.h"
#include "tests/support/SimLine.h"
#include "tests/support/TempDir.h"

namespace {

using std::chrono::milliseconds;
using std::chrono::minutes;
using std::chrono::seconds;

constexpr const char* Password = "engineer-7731";

// What each operation must answer while locked. This file is built with
// -Werror=switch-enum: an operation added without its answer here does not
// build, and one without its row in OperationRules fails below.
std::optional<bool> ExpectedWhileLocked(int value) {
  switch (static_cast<GuardedOperation>(value)) {
    case GuardedOperation::Scan: return true;
    case GuardedOperation::SelectProgrammer: return true;
    case GuardedOperation::ChooseImage: return true;
    case GuardedOperation::LoadReleasedJob: return true;
    case GuardedOperation::Program: return true;
    case GuardedOperation::Verify: return true;
    case GuardedOperation::Cancel: return true;
    case GuardedOperation::ViewUnit: return true;
    case GuardedOperation::ViewRunLog: return true;
    case GuardedOperation::ViewReports: return true;
    case GuardedOperation::Relock: return true;
    case GuardedOperation::LoadFromFiles: return false;
    case GuardedOperation::ReleaseJob: return false;
    case GuardedOperation::Options: return false;
    case GuardedOperation::DeleteImage: return false;
    case GuardedOperation::ReadImage: return false;
    case GuardedOperation::SaveImage: return false;
    case GuardedOperation::Configure: return false;
    case GuardedOperation::UpgradeFirmware: return false;
    case GuardedOperation::SerializationSettings: return false;
    case GuardedOperation::ResetCounters: return false;
    case GuardedOperation::AutomationSettings: return false;
    case GuardedOperation::LockSettings: return false;
    default: return std::nullopt;   // past the last operation
  }
}

class LockTest : public ::testing::Test {
 protected:
  LockTest() {
    RunLogFolder = dir.path() + "/log";
    LockClock = [this] { return now; };
  }

  std::vector<RunRecord> Records() const {
    std::vector<RunRecord> records;
    for (const std::string& file : RunLogFiles(RunLogFolder)) {
      ReadRunLogFile(file, [&](const RunRecord& r) { records.push_back(r); });
    }
    return records;
  }
  std::vector<std::string> Operations() const {
    std::vector<std::string> names;
    for (const RunRecord& r : Records()) names.push_back(r.operation);
    return names;
  }
  std::string Stored() { return platform.settings.GetSetting(LockSettingsSection, LockPasswordKey, ""); }
  void SetPassword() {
    std::string reason;
    ASSERT_TRUE(SetEngineerPassword(Password, reason)) << reason;
  }
  UnlockOutcome TryUnlock(const std::string& password) {
    milliseconds wait{0};
    const UnlockOutcome outcome = Unlock(password, wait);
    lastWait = wait;
    return outcome;
  }

  FakePlatform platform;
  TempDir dir;
  std::chrono::system_clock::time_point now = std::chrono::system_clock::time_point{} + std::chrono::hours(500000);
  milliseconds lastWait{0};
};

TEST_F(LockTest, EveryOperationAnswersAsItsRowSaysLockedUnlockedRelockedAndIdle) {
  int operations = 0;
  while (ExpectedWhileLocked(operations)) ++operations;
  const std::vector<OperationRule>& rules = OperationRules();
  ASSERT_EQ(rules.size(), static_cast<size_t>(operations));
  for (int i = 0; i < operations; ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(static_cast<int>(rules[i].operation), i);   // every operation once, in order
    EXPECT_EQ(rules[i].whileLocked, *ExpectedWhileLocked(i)) << rules[i].name;
    EXPECT_NE(std::string(rules[i].name), "");
  }

  // Each state, then every operation in it: true when it may run.
  auto answers = [&](const char* state, std::function<bool(const OperationRule&)> expected) {
    for (const OperationRule& rule : rules) {
      ClearError();
      const bool allowed = MayRun(rule.operation, "Test");
      EXPECT_EQ(allowed, expected(rule)) << state << ": " << rule.name;
      if (!allowed) {
        EXPECT_EQ(LastErrorNumber, ErrLocked) << rule.name;
        EXPECT_EQ(LastErrorText, LockedText) << rule.name;
        EXPECT_EQ(LastErrorSource, "Test") << rule.name;
        EXPECT_EQ(LastErrorTried, rule.name) << rule.name;   // the refusal names the operation
      } else {
        EXPECT_EQ(LastErrorNumber, 0) << rule.name;
      }
    }
  };
  auto always = [](const OperationRule&) { return true; };
  auto whileLocked = [](const OperationRule& rule) { return rule.whileLocked; };

  EXPECT_EQ(ReadLockSetting(), LockSetting::Off);
  answers("lock off", always);
  SetPassword();
  answers("just set", always);
  Relock();
  EXPECT_TRUE(Locked());
  answers("relocked", whileLocked);
  ASSERT_EQ(TryUnlock(Password), UnlockOutcome::Unlocked);
  answers("unlocked", always);
  now += LockIdleLimit;
  answers("idle limit", whileLocked);
  ASSERT_EQ(TryUnlock(Password), UnlockOutcome::Unlocked);
  ResetLockState();   // a new start of the program
  LockClock = [this] { return now; };
  answers("started again", whileLocked);
  EXPECT_EQ(Operations(), (std::vector<std::string>{"lock set", "lock", "unlock", "lock", "unlock"}));
}

TEST_F(LockTest, ActivityKeepsItUnlockedAndTheIdleRelockIsLogged) {
  SetPassword();
  for (int i = 0; i < 4; ++i) {
    now += LockIdleLimit - seconds(1);
    NoteLockActivity();
    EXPECT_FALSE(Locked()) << i;
  }
  now += LockIdleLimit;
  NoteLockActivity();   // too late: activity does not reopen it
  EXPECT_TRUE(Locked());
  EXPECT_FALSE(MayRun(GuardedOperation::DeleteImage, "Test"));
  // A clock put back cannot say how long it was idle: locked.
  ASSERT_EQ(TryUnlock(Password), UnlockOutcome::Unlocked);
  now -= minutes(1);
  EXPECT_TRUE(Locked());
  EXPECT_EQ(Operations(), (std::vector<std::string>{"lock set", "lock", "unlock", "lock"}));
}

TEST_F(LockTest, StoredHashIsArgon2idOfThePasswordAndWrongTriesWaitLongerAndLonger) {
  std::string reason;
  EXPECT_FALSE(SetEngineerPassword("short7!", reason));   // 7 characters
  EXPECT_NE(reason.find("8 characters"), std::string::npos) << reason;
  EXPECT_EQ(ReadLockSetting(), LockSetting::Off);
  EXPECT_FALSE(SetEngineerPassword("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4\xC3\xB6\xC3\xBC\xC3\xA4", reason))
      << "7 characters in 14 bytes";

  SetPassword();
  const std::string stored = Stored();
  EXPECT_EQ(stored.rfind("$argon2id$", 0), 0u) << stored;
  EXPECT_EQ(stored.find(Password), std::string::npos);
  EXPECT_NE(stored, Password);
  EXPECT_EQ(crypto_pwhash_str_verify(stored.c_str(), Password, std::strlen(Password)), 0);
  for (const auto& [key, value] : platform.settings.values) {
    EXPECT_EQ(value.find(Password), std::string::npos) << key;   // nowhere in the settings
  }
  // The same password twice: another salt, another hash.
  SetPassword();
  EXPECT_NE(Stored(), stored);

  Relock();
  EXPECT_EQ(TryUnlock("engineer-7732"), UnlockOutcome::Wrong);
  EXPECT_EQ(LastErrorNumber, ErrWrongPassword);
  EXPECT_EQ(LastErrorSource, LockSource);
  EXPECT_EQ(lastWait, seconds(1));
  EXPECT_EQ(TryUnlock(Password), UnlockOutcome::TooSoon);   // right, but not checked
  EXPECT_EQ(LastErrorNumber, ErrWrongPassword);
  EXPECT_TRUE(Locked());
  now += milliseconds(400);
  EXPECT_EQ(TryUnlock(Password), UnlockOutcome::TooSoon);
  EXPECT_EQ(lastWait, milliseconds(600));
  now += milliseconds(600);
  EXPECT_EQ(TryUnlock(Password), UnlockOutcome::Unlocked);
  EXPECT_FALSE(Locked());

  // Five wrong ones in a row wait a second each; from then on each wait doubles.
  Relock();
  const std::vector<milliseconds> waits{seconds(1), seconds(1), seconds(1), seconds(1), seconds(1),
                                        seconds(2), seconds(4), seconds(8)};
  for (size_t i = 0; i < waits.size(); ++i) {
    EXPECT_EQ(TryUnlock("wrong-password"), UnlockOutcome::Wrong) << i;
    EXPECT_EQ(lastWait, waits[i]) << i;
    EXPECT_EQ(UnlockWait(), waits[i]) << i;
    now += waits[i];
  }
  EXPECT_EQ(TryUnlock("wrong-password"), UnlockOutcome::Wrong);
  EXPECT_EQ(lastWait, seconds(16));
  // Another process (a separate kestrin-cli run) is held back by the same wait.
  ResetLockState();
  LockClock = [this] { return now; };
  now += seconds(15);
  EXPECT_EQ(TryUnlock(Password), UnlockOutcome::TooSoon);
  EXPECT_EQ(lastWait, seconds(1));
  now += seconds(1);
  EXPECT_EQ(TryUnlock(Password), UnlockOutcome::Unlocked);
  // A right one starts the count again.
  Relock();
  EXPECT_EQ(TryUnlock("wrong-password"), UnlockOutcome::Wrong);
  EXPECT_EQ(lastWait, seconds(1));

  // Unlocks and failed ones are logged with the user and the station, and no password.
  const std::vector<RunRecord> records = Records();
  size_t failed = 0, unlocked = 0;
  for (const RunRecord& r : records) {
    EXPECT_EQ(r.user, RunLogUser());
    EXPECT_EQ(r.station, RunLogStation());
    EXPECT_EQ(r.slot, 0);
    EXPECT_EQ(r.errorText.find(Password), std::string::npos);
    if (r.operation == "unlock failed") {
      ++failed;
      EXPECT_EQ(r.code, ErrWrongPassword);
    }
    if (r.operation == "unlock") {
      ++unlocked;
      EXPECT_EQ(r.result, "OK");
    }
  }
  EXPECT_EQ(failed, 1u + 2u + 9u + 1u + 1u);   // wrong and too soon alike
  EXPECT_EQ(unlocked, 2u);
}

TEST_F(LockTest, DamagedSettingIsLockedAndNoPasswordOpensIt) {
  SetPassword();
  const std::string good = Stored();
  char argon2i[crypto_pwhash_STRBYTES];
  ASSERT_GE(sodium_init(), 0);
  ASSERT_EQ(crypto_pwhash_str_alg(argon2i, Password, std::strlen(Password), crypto_pwhash_argon2i_OPSLIMIT_INTERACTIVE,
                                  crypto_pwhash_argon2i_MEMLIMIT_INTERACTIVE, crypto_pwhash_ALG_ARGON2I13),
            0);
  auto replaced = [&good](const std::string& from, const std::string& to) {
    std::string value = good;
    const size_t at = value.find(from);
    if (at != std::string::npos) value.replace(at, from.size(), to);
    EXPECT_NE(value, good) << from;
    return value;
  };
  const struct {
    const char* name;
    std::string value;
  } cases[] = {
      {"garbage", "not a hash at all"},
      {"empty", ""},
      {"cut short", good.substr(0, good.size() - 12)},
      {"argon2i of the right password", argon2i},
      {"huge memory", replaced("m=65536", "m=4194304")},
      {"huge time", replaced("t=2", "t=4294967295")},
      {"more lanes", replaced("p=1", "p=4")},
      {"other version", replaced("v=19", "v=16")},
      {"too long", good + std::string(200, 'A')},
      {"the password itself", Password},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    platform.settings.SaveSetting(LockSettingsSection, LockPasswordKey, c.value);
    ResetLockState();   // the program starts with it
    LockClock = [this] { return now; };
    EXPECT_EQ(ReadLockSetting(), LockSetting::Damaged);
    EXPECT_TRUE(LockIsOn());
    EXPECT_TRUE(Locked());
    EXPECT_EQ(TryUnlock(Password), UnlockOutcome::Damaged);
    EXPECT_EQ(LastErrorNumber, ErrLocked);
    EXPECT_NE(LastErrorAdvice.find("[Production%20Lock]"), std::string::npos) << LastErrorAdvice;
    EXPECT_TRUE(Locked());
    EXPECT_FALSE(MayRun(GuardedOperation::LoadFromFiles, "Test"));
    EXPECT_TRUE(MayRun(GuardedOperation::Program, "Test"));
    std::string reason;
    EXPECT_FALSE(SetEngineerPassword("another-password", reason));
    EXPECT_FALSE(RemoveEngineerPassword(reason));
    EXPECT_EQ(Stored(), c.value);   // left as it was
  }
  // Damaged while unlocked: locked at once.
  platform.settings.SaveSetting(LockSettingsSection, LockPasswordKey, good);
  ASSERT_EQ(TryUnlock(Password), UnlockOutcome::Unlocked);
  platform.settings.SaveSetting(LockSettingsSection, LockPasswordKey, "$argon2id$");
  EXPECT_TRUE(Locked());
  // Removing the group is the engineer's way out: the lock is off.
  platform.settings.RemoveSetting(LockSettingsSection, LockPasswordKey);
  EXPECT_EQ(ReadLockSetting(), LockSetting::Off);
  EXPECT_FALSE(Locked());
}

TEST_F(LockTest, DamagedWaitSettingsHoldBackRatherThanOpen) {
  SetPassword();
  Relock();
  const struct {
    const char* tries;
    const char* next;
    milliseconds wait;   // before the right password is checked
  } cases[] = {
      {"x", "0", seconds(1)},
      {"3", "soon", seconds(1)},
      {"-1", "-1", seconds(1)},
      {"2", "99999999999999999", minutes(5)},   // far ahead: the longest wait from now
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.tries + std::string(" ") + c.next);
    platform.settings.SaveSetting(LockSettingsSection, "Failed Tries", c.tries);
    platform.settings.SaveSetting(LockSettingsSection, "Next Try", c.next);
    EXPECT_EQ(TryUnlock(Password), UnlockOutcome::TooSoon);
    EXPECT_EQ(lastWait, c.wait);
    now += c.wait;
    EXPECT_EQ(TryUnlock(Password), UnlockOutcome::Unlocked);
    Relock();
  }
}

TEST_F(LockTest, TurningTheLockOffNeedsItUnlocked) {
  std::string reason;
  SetPassword();
  Relock();
  EXPECT_FALSE(RemoveEngineerPassword(reason));
  EXPECT_FALSE(SetEngineerPassword("a-new-password", reason));   // changing it too
  EXPECT_EQ(ReadLockSetting(), LockSetting::On);
  ASSERT_EQ(TryUnlock(Password), UnlockOutcome::Unlocked);
  ASSERT_TRUE(RemoveEngineerPassword(reason)) << reason;
  EXPECT_EQ(ReadLockSetting(), LockSetting::Off);
  EXPECT_TRUE(platform.settings.values.empty());   // nothing of the lock is left
  EXPECT_FALSE(Locked());
  EXPECT_EQ(TryUnlock(Password), UnlockOutcome::Off);
  EXPECT_EQ(Operations(), (std::vector<std::string>{"lock set", "lock", "unlock", "lock off"}));
}

// The automation interface against the in-process simulated line.
class AutomationLockTest : public LockTest {
 protected:
  AutomationLockTest() {
    ConnectSimLine(platform.port, line);
    platform.events.OnTick = [this] { line.advance(platform.port.nowMs); };
    AppPath = dir.path();
    dir.Write("device.inf", "Type,Family,Device,Flash,Blank,DevId,FileType,VMin,VMax,Flags\r\n"
                            "6,ATmega,mega,4096,255,9,HEX,1.8,5.5,1040\r\n");
    hexFile = dir.Write("app.hex", DataRecord(0, {1, 2, 3, 4, 5, 6, 7, 8}) + ":00000001FF\r\n");
    vrxsim::UnitConfig c;
    c.address = 3;
    c.images.push_back(vrxsim::StoredImage{1, 4096, 9, 0, 165, "Stored", 0, 4000, -1, false, ""});
    line.addUnit(c);
  }
  std::string Run(const std::string& command) { return link.Execute(command); }

  vrxsim::Line line;
  DdeLink link;
  std::string hexFile;
};

TEST_F(AutomationLockTest, LockedEveryCommandButTheOperatorsIsRefusedBeforeTheLine) {
  const std::string saved = dir.path() + "/saved.hex";
  const struct {
    std::string command;
    bool whileLocked;
    bool sendsFrames;   // when it runs
  } commands[] = {
      {"FindProgrammers", true, true},
      {"Select|3", true, true},
      {"ImageInfo|1", true, false},
      {"PortStatus", true, true},
      {"Program|1|12", true, true},
      {"Verify|1|12", true, true},
      {"LoadImage|2|Job|" + dir.path() + "/line.kjob|mega|5|0|0", true, false},
      {"LoadImage|2|Files|" + hexFile + "|mega|5|0|0", false, true},
      {"ReadDevice|2|Read|mega|5|0|0", false, true},
      {"SaveImage|1|" + saved, false, true},
      {"AVRFuses|62|DF|FF|07", false, false},
      {"OscCal|1|1FFF", false, false},
      {"ImageProtect|1|5", false, false},
      {"Serialize|1|0|2|100|1000", false, false},
      {"CommSelect|1", true, false},
      {"NoSuchCommand|1", false, false},   // a command without its row is refused too
  };
  SetPassword();
  Relock();
  for (const auto& c : commands) {
    const size_t before = line.log().size();
    const std::string reply = Run(c.command);
    const std::string name = c.command.substr(0, c.command.find('|'));
    if (c.whileLocked) {
      EXPECT_EQ(reply.find("|1526|"), std::string::npos) << reply;
      EXPECT_EQ(reply.find(" 1526|"), std::string::npos) << reply;
      if (c.sendsFrames) {
        EXPECT_GT(line.log().size(), before) << c.command;
      }
    } else {
      EXPECT_EQ(reply, name + "| 1526|Locked: Engineer Password Required\r\n") << c.command;
      EXPECT_EQ(line.log().size(), before) << c.command << ": a frame reached the line";
    }
  }
  // Nothing a refused command would have set was set.
  EXPECT_EQ(FuseValues[0], 0);
  EXPECT_FALSE(ImageProtectFlag);
  EXPECT_EQ(ImageCountLimit, -1);
  EXPECT_FALSE(std::filesystem::exists(saved));

  // Unlocked (the interface itself cannot unlock) they run.
  ASSERT_EQ(TryUnlock(Password), UnlockOutcome::Unlocked);
  for (const auto& c : commands) {
    if (c.whileLocked || c.command.rfind("NoSuchCommand", 0) == 0) continue;
    const size_t before = line.log().size();
    const std::string reply = Run(c.command);
    EXPECT_EQ(reply.find(" 1526|"), std::string::npos) << reply;
    if (c.sendsFrames) {
      EXPECT_GT(line.log().size(), before) << c.command;
    }
  }
  EXPECT_EQ(Run("NoSuchCommand|1"), "NoSuchCommand| 1601|Unrecognized Command\r\n");
  EXPECT_EQ(FuseValues[0], 0x62);
  EXPECT_TRUE(ImageProtectFlag);
  EXPECT_EQ(ImageCountLimit, 5);
  EXPECT_TRUE(std::filesystem::exists(saved));

  // Each command is activity; past the idle limit they are refused again.
  now += LockIdleLimit - seconds(1);
  EXPECT_EQ(Run("ImageInfo|1").find(" 1526|"), std::string::npos);
  now += LockIdleLimit - seconds(1);
  EXPECT_EQ(Run("OscCal|2|1000"), "OscCal|Success|\r\n");
  now += LockIdleLimit;
  const size_t before = line.log().size();
  EXPECT_EQ(Run("LoadImage|2|Files|" + hexFile + "|mega|5|0|0"),
            "LoadImage| 1526|Locked: Engineer Password Required\r\n");
  EXPECT_EQ(line.log().size(), before);
  // And after a relock.
  ASSERT_EQ(TryUnlock(Password), UnlockOutcome::Unlocked);
  EXPECT_EQ(Run("OscCal|3|1000"), "OscCal|Success|\r\n");
  Relock();
  EXPECT_EQ(Run("OscCal|4|1000"), "OscCal| 1526|Locked: Engineer Password Required\r\n");
  EXPECT_EQ(OsccalOpt, 3);
}

}  // namespace
