// kestrin-cli in operator mode, against vrx-sim: the lock command, the gate
// in front of every command, --unlock with KESTRIN_UNLOCK_FILE, wrong
// passwords and a damaged setting.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/HexText.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/SimProcess.h"

namespace {

constexpr const char* Password = "floor-engineer-42";

class CliLockTest : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/kestrin-cli-lock-XXXXXX";
    dir = mkdtemp(pattern);
    setenv("XDG_CONFIG_HOME", (dir + "/config").c_str(), 1);
    setenv("XDG_DATA_HOME", (dir + "/data").c_str(), 1);
    WriteFile("right", std::string(Password) + "\n");
    WriteFile("wrong", "not-the-password\n");
  }
  void TearDown() override { std::filesystem::remove_all(dir); }

  std::string WriteFile(const std::string& name, const std::string& text) {
    const std::string path = dir + "/" + name;
    std::ofstream(path, std::ios::binary) << text;
    return path;
  }
  // The command with the password file `file` ("" for none).
  ProcessResult Run(const std::vector<std::string>& args, const std::string& file = {}) {
    return RunProcess(KESTRIN_CLI_PATH, args, dir, file.empty() ? "" : "KESTRIN_UNLOCK_FILE='" + dir + "/" + file + "'");
  }
  std::string Ini() const { return ReadWholeFile(dir + "/config/Kestrin/Kestrin.ini"); }
  std::string RunLog() const {
    std::string text;
    for (const auto& entry : std::filesystem::directory_iterator(dir + "/data/Kestrin")) {
      if (entry.path().extension() == ".csv") text += ReadWholeFile(entry.path().string());
    }
    return text;
  }
  void Lock() {
    const ProcessResult r = Run({"lock", "set"}, "right");
    ASSERT_EQ(r.status, 0) << r.err;
    ASSERT_EQ(r.out, "on\n");
  }

  std::string dir;
};

TEST_F(CliLockTest, LockSetStatusChangeAndOff) {
  ProcessResult r = Run({"lock", "status"});
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "off\n");
  WriteFile("short", "seven77\n");
  r = Run({"lock", "set"}, "short");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("at least 8 characters"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"lock", "status"}).out, "off\n");

  Lock();
  const std::string ini = Ini();
  EXPECT_NE(ini.find("$argon2id$v=19$m=65536,t=2,p=1$"), std::string::npos) << ini;
  EXPECT_EQ(ini.find(Password), std::string::npos) << ini;
  EXPECT_EQ(Run({"lock", "status"}).out, "on\n");

  // Changing it needs the current one: the file's first line unlocks, its second is the new one.
  r = Run({"lock", "set"}, "right");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "kestrin-cli: locked: lock set needs the engineer password (--unlock)\n");
  WriteFile("change", std::string(Password) + "\nsecond-password-99\n");
  r = Run({"lock", "set", "--unlock"}, "change");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(Ini(), ini);
  r = Run({"lock", "off", "--unlock"}, "right");   // the old one opens nothing now
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Wrong Engineer Password"), std::string::npos) << r.err;
  EXPECT_EQ(Run({"lock", "status"}).out.substr(0, 3), "on\n");

  WriteFile("second", "second-password-99\r\n");   // a CR LF line end is no part of it
  r = Run({"lock", "off"}, "second");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(r.err, "kestrin-cli: locked: lock off needs the engineer password (--unlock)\n");
  r = Run({"lock", "off", "--unlock"}, "second");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "off\n");
  EXPECT_EQ(Run({"lock", "status"}).out, "off\n");
  EXPECT_EQ(Ini().find("argon2"), std::string::npos);

  const std::string log = RunLog();
  for (const char* operation : {",lock set,", ",unlock,", ",unlock failed,", ",lock off,"}) {
    EXPECT_NE(log.find(operation), std::string::npos) << operation << "\n" << log;
  }
}

TEST_F(CliLockTest, LockedTheEngineersCommandsSendNothingWithoutUnlock) {
  SimProcess sim({"--programmer", "address=2,type=6,fw=3.010,slots=4,slotsize=256,baud=115200", "--image",
                  "slot=3,name=Old,device=9,family=0"});
  ASSERT_TRUE(sim.ready());
  const std::string hex = WriteFile("board.hex", DataRecord(0, {0x10, 0x20}) + EndRecord());
  const std::string bin = WriteFile("in.bin", std::string(16, '\x5A'));
  const std::string line = sim.linkPath();
  Lock();

  const std::vector<std::vector<std::string>> refused = {
      {"load", "--device", line, "--address", "2", "--image", "2", "--device-type", "ATmega328P", "--file", hex},
      {"load", "--device", line, "--address", "2", "--image", "2", "--project", dir + "/board.vrx"},
      {"delete", "--device", line, "--address", "2", "--image", "3"},
      {"save", "--device", line, "--address", "2", "--image", "3", "--out", dir + "/saved.hex"},
      {"read-target", "--device", line, "--address", "2", "--image", "2", "--target-port", "1", "--device-type",
       "ATmega328P"},
      {"set-address", "--device", line, "--address", "2", "--to", "5"},
      {"defaults", "--device", line, "--address", "2", "--set", "--image", "1"},
      {"ate-option", "--device", line, "--address", "2", "1", "--set", "--image", "1"},
      {"upgrade", "--device", line, "--address", "2", "firmware"},
      {"write-flash", "--device", line, "--address", "2", "0x20000", bin},
      {"read-flash", "--device", line, "--address", "2", "0x20000", "16"},
      {"reset-security", "--device", line, "--address", "2", "--yes"},
      {"pool", "create", "P1", "--first", "1", "--size", "2"},
      {"lock", "off"},
  };
  for (const std::vector<std::string>& args : refused) {
    const ProcessResult r = Run(args);
    const std::string named = args[0] == "pool" || args[0] == "lock" ? args[0] + " " + args[1] : args[0];
    EXPECT_EQ(r.status, 3) << named;
    EXPECT_EQ(r.out, "") << named;
    EXPECT_EQ(r.err, "kestrin-cli: locked: " + named + " needs the engineer password (--unlock)\n") << named;
    EXPECT_TRUE(sim.loggedFrames().empty()) << named << ": a frame reached the line";
  }
  EXPECT_FALSE(std::filesystem::exists(dir + "/saved.hex"));

  // What an operator does runs without the password.
  const std::vector<std::vector<std::string>> allowed = {
      {"scan", "--device", line},
      {"images", "--device", line, "--address", "2"},
      {"fwrev", "--device", line, "--address", "2"},
      {"crc", "--device", line, "--address", "2", "0", "16"},
      {"serial", "--device", line, "--address", "2", "--image", "3"},
      {"defaults", "--device", line, "--address", "2"},
      {"program", "--device", line, "--address", "2", "--image", "3", "--ports", "1"},
      {"program", "--device", line, "--address", "2", "--image", "3", "--ports", "1", "--verify"},
      {"array", "--device", line, "--run", "2:3:1"},
      {"devices", "--type", "6"},
      {"convert", "--device-type", "ATmega328P", "--file", hex},
      {"log"},
      {"lock", "status"},
  };
  for (const std::vector<std::string>& args : allowed) {
    const size_t before = sim.loggedFrames().size();
    const ProcessResult r = Run(args);
    EXPECT_EQ(r.status, 0) << args[0] << ": " << r.err;
    EXPECT_EQ(r.err.find("locked"), std::string::npos) << args[0] << ": " << r.err;
    if (args.size() > 2 && args[2] == line) {
      EXPECT_GT(sim.loggedFrames().size(), before) << args[0];
    }
  }

  // With --unlock and the password from the file they run; the next command is locked again.
  ProcessResult r = Run({"delete", "--device", line, "--address", "2", "--image", "3", "--unlock"}, "right");
  ASSERT_EQ(r.status, 0) << r.err;
  r = Run({"images", "--device", line, "--address", "2"});
  EXPECT_EQ(r.out.find("Old"), std::string::npos) << r.out;
  r = Run({"defaults", "--device", line, "--address", "2", "--set", "--image", "2", "--ports", "1,3", "--unlock"},
          "right");
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_EQ(r.out, "image\t2\nports\t1,3\ncrc-verify\toff\nsequential\toff\n");
  const size_t before = sim.loggedFrames().size();
  r = Run({"defaults", "--device", line, "--address", "2", "--set", "--image", "1"}, "right");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(sim.loggedFrames().size(), before);
}

TEST_F(CliLockTest, WrongPasswordIsRefusedAndTheNextWaitsItsTurn) {
  SimProcess sim({"--programmer", "address=2,type=6,fw=3.010,slots=4,slotsize=256,baud=115200", "--image",
                  "slot=3,name=Old,device=9,family=0"});
  ASSERT_TRUE(sim.ready());
  Lock();
  const std::vector<std::string> del{"delete", "--device", sim.linkPath(), "--address", "2", "--image", "3", "--unlock"};
  ProcessResult r = Run(del, "wrong");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Error Code:  1527"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("Wrong Engineer Password"), std::string::npos) << r.err;
  EXPECT_EQ(r.err.find(Password), std::string::npos);
  EXPECT_TRUE(sim.loggedFrames().empty());
  r = Run(del, "missing-file");
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("kestrin-cli: --unlock: KESTRIN_UNLOCK_FILE"), std::string::npos) << r.err;
  EXPECT_TRUE(sim.loggedFrames().empty());
  // Without a terminal and without a file nothing is asked and nothing runs.
  r = Run(del);
  EXPECT_EQ(r.status, 3);
  EXPECT_TRUE(sim.loggedFrames().empty());

  // A wait another run left behind is slept out, then the right password opens it.
  const auto soon = std::chrono::duration_cast<std::chrono::milliseconds>(
                        (std::chrono::system_clock::now() + std::chrono::seconds(2)).time_since_epoch())
                        .count();
  std::string ini = Ini();
  const size_t at = ini.find("Next%20Try=");
  ASSERT_NE(at, std::string::npos) << ini;
  ini.replace(at, ini.find('\n', at) - at, "Next%20Try=" + std::to_string(soon));
  WriteFile("config/Kestrin/Kestrin.ini", ini);
  r = Run(del, "right");
  EXPECT_EQ(r.status, 0) << r.err;
  EXPECT_GT(sim.loggedFrames().size(), 0u);
  EXPECT_EQ(Run({"lock", "status"}).out, "on\n");   // the right one cleared the wait

  // A command that writes no records of its own still records its unlock in the store.
  const size_t before = sim.loggedFrames().size();
  r = Run({"write-flash", "--device", sim.linkPath(), "--address", "2", "0x20000", dir + "/right", "--unlock"}, "wrong");
  EXPECT_EQ(r.status, 3);
  EXPECT_EQ(sim.loggedFrames().size(), before);
  r = Run({"log"});
  ASSERT_EQ(r.status, 0) << r.err;
  size_t wrong = 0, unlocked = 0;
  std::istringstream lines(r.out);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("\tunlock failed\t") != std::string::npos && line.find("Wrong Engineer Password") != std::string::npos) {
      ++wrong;
    }
    if (line.find("\tunlock\t") != std::string::npos) ++unlocked;
  }
  // The wrong password twice; the missing file and no terminal never tried one.
  EXPECT_EQ(wrong, 2u) << r.out;
  EXPECT_EQ(unlocked, 1u) << r.out;
}

TEST_F(CliLockTest, DamagedSettingFailsClosedUntilItsGroupIsRemoved) {
  SimProcess sim({"--programmer", "address=2,type=6,fw=3.010,slots=4,slotsize=256,baud=115200"});
  ASSERT_TRUE(sim.ready());
  std::filesystem::create_directories(dir + "/config/Kestrin");
  WriteFile("config/Kestrin/Kestrin.ini", "[Production%20Lock]\nPassword=\"$argon2id$v=19$m=999999999,t=1,p=1$AAAA$BBBB\"\n");
  EXPECT_EQ(Run({"lock", "status"}).out, "damaged\n");
  for (const std::vector<std::string>& args :
       {std::vector<std::string>{"delete", "--device", sim.linkPath(), "--address", "2", "--image", "1", "--unlock"},
        {"lock", "off", "--unlock"},
        {"lock", "set", "--unlock"}}) {
    const ProcessResult r = Run(args, "right");
    EXPECT_EQ(r.status, 3) << args[0];
    EXPECT_NE(r.err.find("Production Lock Setting Damaged"), std::string::npos) << r.err;
    EXPECT_NE(r.err.find("remove the [Production%20Lock] group"), std::string::npos) << r.err;
  }
  EXPECT_TRUE(sim.loggedFrames().empty());
  EXPECT_EQ(Run({"lock", "status"}).out, "damaged\n");
  WriteFile("config/Kestrin/Kestrin.ini", "[Settings]\nCommPort=1\n");
  EXPECT_EQ(Run({"lock", "status"}).out, "off\n");
  const ProcessResult r = Run({"fwrev", "--device", sim.linkPath(), "--address", "2"});
  EXPECT_EQ(r.status, 0) << r.err;
}

}  // namespace
