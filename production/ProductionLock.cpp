#include "production/ProductionLock.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "link/CommDefs.h"
#include "link/ErrorRecord.h"
#include "operations/RunLog.h"
#include "platform/SettingsStore.h"
#include "state/Bindings.h"
#include "state/ErrorState.h"

std::function<std::chrono::system_clock::time_point()> LockClock = [] { return std::chrono::system_clock::now(); };

namespace {

using Clock = std::chrono::system_clock;
using std::chrono::milliseconds;

// Beside the password: the wrong tries in a row and when the next may be
// checked, so that separate processes are slowed down alike.
const char* const FailedTriesKey = "Failed Tries";
const char* const NextTryKey = "Next Try";   // milliseconds since 1970, UTC

// Only this kind of hash is ever written, and only this kind is read: a
// value with other parameters could make the check allocate gigabytes.
constexpr unsigned long long HashOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
constexpr size_t HashMemory = crypto_pwhash_MEMLIMIT_INTERACTIVE;
constexpr const char* HashPrefix = "$argon2id$";

constexpr size_t ShortestPassword = 8;    // characters
constexpr size_t LongestPassword = 1024;  // bytes: anything longer is no typed password
constexpr int FreeTries = 5;              // wrong tries that wait a second only
constexpr milliseconds FirstWait{1000};
constexpr milliseconds LongestWait{5 * 60 * 1000};

// Two defaults tell a missing value from one present but empty.
const char* const Absent1 = "\x01";
const char* const Absent2 = "\x02";

bool unlocked = false;
Clock::time_point lastActivity{};

bool SodiumReady() {
  static const bool ready = sodium_init() >= 0;
  return ready;
}

// The stored value when there is one; false when the key is missing.
bool StoredValue(const char* key, std::string& value) {
  if (!Settings) return false;
  value = Settings->GetSetting(LockSettingsSection, key, Absent1);
  if (value != Absent1) return true;
  value = Settings->GetSetting(LockSettingsSection, key, Absent2);
  return value != Absent2;
}

// "$argon2id$v=19$m=65536,t=2,p=1$": the parameters of every hash written.
std::string HashHead() {
  return std::string(HashPrefix) + "v=19$m=" + std::to_string(HashMemory / 1024) + ",t=" + std::to_string(HashOps) +
         ",p=1$";
}

bool Base64Text(const std::string& text, size_t from, size_t count) {
  for (size_t i = from; i < from + count; ++i) {
    const char c = text[i];
    if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '/') return false;
  }
  return true;
}

// Exactly what SetEngineerPassword writes: the head, a 16-byte salt and a
// 32-byte hash in unpadded Base64, and nothing else.
bool ValidHash(const std::string& value) {
  constexpr size_t SaltText = 22, HashText = 43;
  const std::string head = HashHead();
  if (value.size() != head.size() + SaltText + 1 + HashText || value.size() >= crypto_pwhash_STRBYTES) return false;
  if (value.compare(0, head.size(), head) != 0 || value[head.size() + SaltText] != '$') return false;
  if (!Base64Text(value, head.size(), SaltText) || !Base64Text(value, head.size() + SaltText + 1, HashText)) return false;
  return SodiumReady() && crypto_pwhash_str_needs_rehash(value.c_str(), HashOps, HashMemory) == 0;
}

size_t Characters(const std::string& text) {
  // UTF-8: continuation bytes do not start a character.
  return static_cast<size_t>(std::count_if(text.begin(), text.end(), [](char c) {
    return (static_cast<unsigned char>(c) & 0xC0) != 0x80;
  }));
}

milliseconds WaitAfter(int wrongTries) {
  if (wrongTries <= FreeTries) return FirstWait;
  const int doublings = std::min(wrongTries - FreeTries, 20);
  return std::min(FirstWait * (int64_t{1} << doublings), LongestWait);
}

bool ParseWhole(const std::string& text, long long& value) {
  if (text.empty() || text.size() > 19 || text.find_first_not_of("0123456789") != std::string::npos) return false;
  errno = 0;
  value = std::strtoll(text.c_str(), nullptr, 10);
  return errno == 0;
}

int64_t SinceEpoch(Clock::time_point when) {
  return std::chrono::duration_cast<milliseconds>(when.time_since_epoch()).count();
}

void SaveTries(int count, Clock::time_point next) {
  if (!Settings) return;
  Settings->SaveSetting(LockSettingsSection, FailedTriesKey, std::to_string(count));
  Settings->SaveSetting(LockSettingsSection, NextTryKey, std::to_string(SinceEpoch(next)));
}

// The wrong tries so far and when the next may be checked. A damaged value
// counts as the free tries used up, and a time further away than the
// longest wait (a clock put back) as the longest wait from now.
void ReadTries(Clock::time_point now, int& count, Clock::time_point& next) {
  std::string countText, nextText;
  const bool haveCount = StoredValue(FailedTriesKey, countText);
  const bool haveNext = StoredValue(NextTryKey, nextText);
  count = 0;
  next = Clock::time_point{};
  if (!haveCount && !haveNext) return;
  long long c = 0, n = 0;
  if (!ParseWhole(countText, c) || !ParseWhole(nextText, n)) {
    count = FreeTries;
    next = now + FirstWait;
    SaveTries(count, next);
    return;
  }
  count = static_cast<int>(std::min<long long>(c, 1000));
  if (n > SinceEpoch(now + LongestWait)) {
    next = now + LongestWait;
    SaveTries(count, next);
    return;
  }
  next = Clock::time_point{} + std::chrono::duration_cast<Clock::duration>(milliseconds{n});
}

void ForgetTries() {
  if (!Settings) return;
  Settings->RemoveSetting(LockSettingsSection, FailedTriesKey);
  Settings->RemoveSetting(LockSettingsSection, NextTryKey);
}

// One record of the lock's own: slot 0, the user and the station. A failure
// carries the error the last-error record holds; otherwise the record is
// written with a clean one, and what the record held before is kept.
void LogLock(const char* operation, bool failed) {
  if (failed) {
    RunLogEntry(operation, 0).Write();
    return;
  }
  const ErrorRecordCopy before;
  ClearError();
  RunLogEntry(operation, 0).Write();
  before.Restore();
}

void Refuse(int32_t number, const std::string& description, const std::string& tried = {}) {
  RaiseError(number, LockSource, description);
  SetErrorContext(tried, "");
  CaptureError();
  ErrorTitle = "Unlock";
  LastFunction = "Unlock";
}

bool IdleTooLong(Clock::time_point now) {
  // A clock put back cannot tell how long it was: locked rather than open.
  return now < lastActivity || now - lastActivity >= LockIdleLimit;
}

void LockAgain() {
  unlocked = false;
  LogLock("lock", false);
}

}  // namespace

LockSetting ReadLockSetting() {
  std::string value;
  if (!StoredValue(LockPasswordKey, value)) return LockSetting::Off;
  return ValidHash(value) ? LockSetting::On : LockSetting::Damaged;
}

bool LockIsOn() { return ReadLockSetting() != LockSetting::Off; }

bool Locked() {
  const LockSetting setting = ReadLockSetting();
  if (setting == LockSetting::Off) return false;
  if (setting == LockSetting::Damaged) return true;   // nothing opens it
  if (!unlocked) return true;
  if (IdleTooLong(LockClock())) {
    LockAgain();
    return true;
  }
  return false;
}

bool MayRun(GuardedOperation operation, const char* source) {
  const OperationRule& rule = RuleOf(operation);
  if (rule.whileLocked || !Locked()) return true;
  RaiseError(ErrLocked, source ? source : LockSource, LockedText);
  SetErrorContext(rule.name, "");
  CaptureError();
  LastFunction = rule.name;
  return false;
}

UnlockOutcome Unlock(const std::string& password, std::chrono::milliseconds& wait) {
  wait = milliseconds{0};
  std::string stored;
  if (!StoredValue(LockPasswordKey, stored)) return UnlockOutcome::Off;
  if (!ValidHash(stored)) {
    Refuse(ErrLocked, "Production Lock Setting Damaged");
    LogLock("unlock failed", true);
    return UnlockOutcome::Damaged;
  }
  const Clock::time_point now = LockClock();
  int count = 0;
  Clock::time_point next;
  ReadTries(now, count, next);
  if (now < next) {
    wait = std::chrono::duration_cast<milliseconds>(next - now);
    Refuse(ErrWrongPassword, "Engineer Password Tried Too Soon", "an unlock before the wait after a wrong password ended");
    LogLock("unlock failed", true);
    return UnlockOutcome::TooSoon;
  }
  if (password.size() > LongestPassword ||
      crypto_pwhash_str_verify(stored.c_str(), password.data(), password.size()) != 0) {
    ++count;
    wait = WaitAfter(count);
    SaveTries(count, now + wait);
    Refuse(ErrWrongPassword, "Wrong Engineer Password");
    LogLock("unlock failed", true);
    return UnlockOutcome::Wrong;
  }
  ForgetTries();
  unlocked = true;
  lastActivity = now;
  LogLock("unlock", false);
  return UnlockOutcome::Unlocked;
}

std::chrono::milliseconds UnlockWait() {
  if (ReadLockSetting() != LockSetting::On) return milliseconds{0};
  const Clock::time_point now = LockClock();
  int count = 0;
  Clock::time_point next;
  ReadTries(now, count, next);
  return now < next ? std::chrono::duration_cast<milliseconds>(next - now) : milliseconds{0};
}

void Relock() {
  if (!LockIsOn() || !unlocked) {
    unlocked = false;
    return;
  }
  LockAgain();
}

void NoteLockActivity() {
  if (!unlocked) return;
  const Clock::time_point now = LockClock();
  if (IdleTooLong(now)) {
    if (LockIsOn()) LockAgain();
    unlocked = false;
    return;
  }
  lastActivity = now;
}

bool SetEngineerPassword(const std::string& password, std::string& reason) {
  if (!Settings) {
    reason = "no settings to keep the password in";
    return false;
  }
  if (Locked()) {
    reason = "locked: the engineer password is needed first";
    return false;
  }
  if (Characters(password) < ShortestPassword) {
    reason = "the password needs at least " + std::to_string(ShortestPassword) + " characters";
    return false;
  }
  if (password.size() > LongestPassword) {
    reason = "the password is longer than " + std::to_string(LongestPassword) + " bytes";
    return false;
  }
  char hash[crypto_pwhash_STRBYTES];
  if (!SodiumReady() || crypto_pwhash_str_alg(hash, password.data(), password.size(), HashOps, HashMemory,
                                              crypto_pwhash_ALG_ARGON2ID13) != 0) {
    reason = "the password could not be hashed (out of memory)";
    return false;
  }
  const std::string value = hash;
  sodium_memzero(hash, sizeof hash);
  Settings->SaveSetting(LockSettingsSection, LockPasswordKey, value);
  ForgetTries();
  if (ReadLockSetting() != LockSetting::On) {
    reason = "the settings did not keep the password";
    return false;
  }
  unlocked = true;   // who set it may go on until relocked
  lastActivity = LockClock();
  LogLock("lock set", false);
  return true;
}

bool RemoveEngineerPassword(std::string& reason) {
  if (!Settings) {
    reason = "no settings to remove the password from";
    return false;
  }
  if (Locked()) {
    reason = "locked: the engineer password is needed first";
    return false;
  }
  Settings->RemoveSetting(LockSettingsSection, LockPasswordKey);
  ForgetTries();
  if (ReadLockSetting() != LockSetting::Off) {
    reason = "the settings kept the password";
    return false;
  }
  unlocked = false;
  LogLock("lock off", false);
  return true;
}

void ResetLockState() {
  unlocked = false;
  lastActivity = {};
  LockClock = [] { return std::chrono::system_clock::now(); };
}
