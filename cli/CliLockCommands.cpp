// kestrin-cli and the production lock: which operation each command is, the
// gate in front of every command, the password read from a file or the
// terminal, and `lock set|off|status`.
#include <fcntl.h>
#include <termios.h>
#include <unistd.h>

#include <sodium.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>
#include <thread>

#include "cli/CliLock.h"
#include "cli/CliStore.h"
#include "cli/CliSupport.h"
#include "link/ErrorRecord.h"
#include "operations/RunLog.h"
#include "platform/InputFile.h"
#include "production/ProductionLock.h"
#include "state/ErrorState.h"

namespace {

// The operation a command line is. `free`: the command touches neither a
// unit nor a setting (offline conversion, the database, the lock's status).
struct CliGate {
  bool listed = false;
  bool free = false;
  GuardedOperation operation = GuardedOperation::LockSettings;
  std::string named;   // how a refusal names the command: "pool create"
};

// True when the option's value differs from the command's start value: the
// command line gave it.
bool OptionGiven(const CliOption& option, const CliCommonValues& values, CliCommonValues& defaults) {
  if (!option.value.at) return false;
  void* given = option.value.at(const_cast<CliCommonValues&>(values));
  void* start = option.value.at(defaults);
  switch (option.value.kind) {
    case CliValue::Switch: return *static_cast<bool*>(given) != *static_cast<bool*>(start);
    case CliValue::Text: return *static_cast<std::string*>(given) != *static_cast<std::string*>(start);
    case CliValue::List:
      return *static_cast<std::vector<std::string>*>(given) != *static_cast<std::vector<std::string>*>(start);
    case CliValue::Number: return *static_cast<int*>(given) != *static_cast<int*>(start);
    case CliValue::Volts: return *static_cast<double*>(given) != *static_cast<double*>(start);
  }
  return true;
}

bool Given(const CliCommand& command, const CliCommonValues& values, const char* name) {
  const CliOption* option = FindCliOption(command.options(), name);
  if (!option) return false;
  const std::unique_ptr<CliCommonValues> defaults = command.body.values();
  return OptionGiven(*option, values, *defaults);
}

// A load is a released job's only when the job and where it goes are all
// the command line says: any file, device or setting beside it makes it a
// load from files.
bool ReleasedJobLoad(const CliCommand& command, const CliCommonValues& values) {
  if (!Given(command, values, "job")) return false;
  const std::unique_ptr<CliCommonValues> defaults = command.body.values();
  for (const CliOption& option : command.options()) {
    const std::string name = option.name;
    if (name == "job" || name == "address" || name == "image" || name == "json" || name == "store") continue;
    if (OptionGiven(option, values, *defaults)) return false;
  }
  return true;
}

CliGate GateOf(const CliCommand& command, const CliCommonValues& values) {
  using Op = GuardedOperation;
  const std::string name = command.name;
  const std::string first = values.arguments.empty() ? std::string() : values.arguments[0];
  CliGate gate;
  gate.listed = true;
  gate.named = name;
  auto is = [&gate](Op operation) {
    gate.operation = operation;
    return gate;
  };
  if (name == "convert" || name == "devices") {
    gate.free = true;
    return gate;
  }
  if (name == "lock") {
    gate.named = name + (first.empty() ? "" : " " + first);
    gate.free = first == "status";
    return is(Op::LockSettings);
  }
  if (name == "pool") {
    gate.named = name + (first.empty() ? "" : " " + first);
    return is(first == "list" ? Op::ViewRunLog : Op::SerializationSettings);
  }
  if (name == "load") return is(ReleasedJobLoad(command, values) ? Op::LoadReleasedJob : Op::LoadFromFiles);
  if (name == "program" || name == "array") return is(Given(command, values, "verify") ? Op::Verify : Op::Program);
  if (name == "defaults" || name == "ate-option") return is(Given(command, values, "set") ? Op::Configure : Op::ViewUnit);
  static const std::pair<const char*, Op> operations[] = {
      {"scan", Op::Scan},           {"images", Op::ViewUnit},           {"serial", Op::ViewUnit},
      {"fuses", Op::ViewUnit},      {"fwrev", Op::ViewUnit},            {"crc", Op::ViewUnit},
      {"save", Op::SaveImage},      {"read-flash", Op::SaveImage},      {"read-target", Op::ReadImage},
      {"delete", Op::DeleteImage},  {"reset-security", Op::Configure},  {"write-flash", Op::Configure},
      {"set-address", Op::Configure}, {"upgrade", Op::UpgradeFirmware}, {"log", Op::ViewRunLog},
      {"report", Op::ViewReports},  {"job", Op::ReleaseJob},
  };
  for (const auto& [listed, operation] : operations) {
    if (name == listed) return is(operation);
  }
  gate.listed = false;   // a command without its row is the engineer's
  return gate;
}

// Set when --unlock took the first line of KESTRIN_UNLOCK_FILE: `lock set`
// then takes the new password from the second.
bool UnlockedFromFile = false;

void Wipe(std::string& text) {
  if (!text.empty()) sodium_memzero(&text[0], text.size());
  text.clear();
}

constexpr int64_t LongestPasswordFile = 64 * 1024;

// Line `index` of the file KESTRIN_UNLOCK_FILE names, without its line end.
bool PasswordFromFile(const char* path, size_t index, std::string& password, std::string& reason) {
  int fd = -1;
  int64_t size = 0;
  std::string why;
  if (OpenInputFile(path, fd, size, why) != 0) {
    reason = std::string("KESTRIN_UNLOCK_FILE ") + path + ": " + why;
    return false;
  }
  if (size > LongestPasswordFile) {
    ::close(fd);
    reason = std::string("KESTRIN_UNLOCK_FILE ") + path + ": longer than a password file";
    return false;
  }
  std::string text(static_cast<size_t>(size), '\0');
  size_t got = 0;
  while (got < text.size()) {
    const ssize_t n = ::read(fd, &text[got], text.size() - got);
    if (n <= 0) break;
    got += static_cast<size_t>(n);
  }
  ::close(fd);
  text.resize(got);
  size_t from = 0;
  for (size_t line = 0; line < index && from != std::string::npos; ++line) {
    from = text.find('\n', from);
    if (from != std::string::npos) ++from;
  }
  if (from == std::string::npos || from >= text.size()) {
    Wipe(text);
    reason = std::string("KESTRIN_UNLOCK_FILE ") + path + " has no line " + std::to_string(index + 1);
    return false;
  }
  size_t end = text.find('\n', from);
  if (end == std::string::npos) end = text.size();
  if (end > from && text[end - 1] == '\r') --end;
  password.assign(text, from, end - from);
  Wipe(text);
  return true;
}

// A line typed on the terminal without echo.
bool PasswordFromTerminal(const char* prompt, std::string& password, std::string& reason) {
  const int tty = ::open("/dev/tty", O_RDWR | O_NOCTTY | O_CLOEXEC);
  if (tty < 0) {
    reason = "no terminal to ask for the password on (or set KESTRIN_UNLOCK_FILE)";
    return false;
  }
  termios before{};
  const bool terminal = ::tcgetattr(tty, &before) == 0;
  if (terminal) {
    termios quiet = before;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    quiet.c_lflag |= ECHONL;
    ::tcsetattr(tty, TCSAFLUSH, &quiet);
  }
  (void)!::write(tty, prompt, std::strlen(prompt));
  password.clear();
  bool ended = false;
  char c = 0;
  while (password.size() <= 1024) {
    const ssize_t n = ::read(tty, &c, 1);
    if (n != 1) break;
    if (c == '\n') {
      ended = true;
      break;
    }
    password += c;
  }
  sodium_memzero(&c, sizeof c);
  if (terminal) ::tcsetattr(tty, TCSAFLUSH, &before);
  ::close(tty);
  if (!password.empty() && password.back() == '\r') password.pop_back();
  if (!ended) {
    Wipe(password);
    reason = "no password was typed";
    return false;
  }
  return true;
}

int Refused(const std::string& message) {
  std::fprintf(stderr, "kestrin-cli: %s\n", message.c_str());
  return ExitFailed;
}

// Unlocks with the engineer password; a wait after wrong ones is slept out.
bool UnlockFromUser(int& status) {
  std::string password, reason;
  const char* file = std::getenv("KESTRIN_UNLOCK_FILE");
  const bool fromFile = file && *file;
  if (!(fromFile ? PasswordFromFile(file, 0, password, reason)
                 : PasswordFromTerminal("Engineer password: ", password, reason))) {
    status = Refused("--unlock: " + reason);
    return false;
  }
  for (int round = 0; round < 8; ++round) {
    std::chrono::milliseconds wait{0};
    const UnlockOutcome outcome = Unlock(password, wait);
    if (outcome == UnlockOutcome::Unlocked || outcome == UnlockOutcome::Off) {
      Wipe(password);
      UnlockedFromFile = fromFile;
      return true;
    }
    if (outcome != UnlockOutcome::TooSoon) break;
    std::fprintf(stderr, "kestrin-cli: waiting %lld s after a wrong password\n",
                 static_cast<long long>((wait.count() + 999) / 1000));
    std::this_thread::sleep_for(wait);
  }
  Wipe(password);
  ErrorTitle = "Unlock";
  ReportLastError();
  status = ExitFailed;
  return false;
}

struct LockValues : CliCommonValues {};

int RunLock(const LockValues& values) {
  const std::string what = values.arguments.size() == 1 ? values.arguments[0] : std::string();
  if (what != "set" && what != "off" && what != "status") {
    return UsageError("lock", "lock takes one of set, off or status");
  }
  std::string reason;
  if (what == "status") {
    const LockSetting setting = ReadLockSetting();
    std::printf("%s\n", setting == LockSetting::Off ? "off" : setting == LockSetting::On ? "on" : "damaged");
    const std::chrono::milliseconds wait = UnlockWait();
    if (wait.count() > 0) {
      std::printf("next unlock checked in %lld s\n", static_cast<long long>((wait.count() + 999) / 1000));
    }
    return ExitOk;
  }
  if (what == "off") {
    if (!RemoveEngineerPassword(reason)) return Refused("lock off: " + reason);
    std::printf("off\n");
    return ExitOk;
  }
  std::string password, again;
  const char* file = std::getenv("KESTRIN_UNLOCK_FILE");
  if (file && *file) {
    if (!PasswordFromFile(file, UnlockedFromFile ? 1 : 0, password, reason)) return Refused("lock set: " + reason);
  } else {
    if (!PasswordFromTerminal("New engineer password: ", password, reason) ||
        !PasswordFromTerminal("Again: ", again, reason)) {
      Wipe(password);
      return Refused("lock set: " + reason);
    }
    const bool same = password == again;
    Wipe(again);
    if (!same) {
      Wipe(password);
      return Refused("lock set: the two passwords differ");
    }
  }
  const bool set = SetEngineerPassword(password, reason);
  Wipe(password);
  if (!set) return Refused("lock set: " + reason);
  std::printf("on\n");
  return ExitOk;
}

}  // namespace

bool PassCliLock(const CliCommonValues& values, int& status) {
  const CliCommand* command = FindCliCommand(values.command);
  if (!command) return true;   // refused as unknown before it gets here
  const CliGate gate = GateOf(*command, values);
  if (gate.free) return true;
  if (gate.listed ? MayRun(gate.operation, "kestrin-cli") : !Locked()) return true;
  if (!values.unlock) {
    status = Refused("locked: " + gate.named + " needs the engineer password (--unlock)");
    return false;
  }
  // The unlock, failed or not, is recorded in the store too, whatever the command.
  std::string reason;
  if (!CommandStore(values, reason)) RunLogStoreMissing = reason;
  if (!UnlockFromUser(status)) return false;
  ClearError();   // the refusal before the unlock is no outcome of the command
  return true;
}

const CliOptionList& LockOptions() {
  static const CliOptionList list = {};
  return list;
}

CliBody LockEntry() { return BodyOf<LockValues, RunLock>(); }

const char* const LockDetails =
    "  Operator mode. set stores a new engineer password (at least 8 characters,\n"
    "  typed twice on the terminal, or the first line of the file KESTRIN_UNLOCK_FILE\n"
    "  names; the second line when --unlock took the first); from then on the\n"
    "  commands that change a unit or a setting need --unlock. Changing a password\n"
    "  and off need --unlock with the current one. status prints off, on or damaged\n"
    "  (a setting this program did not write: locked, and no password opens it),\n"
    "  and how long until the next unlock is checked after wrong passwords.\n";
