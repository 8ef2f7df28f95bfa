// Operator mode. An engineer password, kept in the settings only as its
// Argon2id hash with salt and parameters, turns the lock on: the program then
// starts locked, and what OperationRules does not allow while locked needs
// the password. Unlocked stays unlocked until locked again or until
// LockIdleLimit passes without activity. A lock setting that cannot be read
// as one this program writes counts as locked, and no password opens it.
#pragma once

#include <chrono>
#include <functional>
#include <string>

#include "production/OperationRules.h"

// Settings section "Production Lock", key "Password".
constexpr const char* LockSettingsSection = "Production Lock";
constexpr const char* LockPasswordKey = "Password";
constexpr std::chrono::minutes LockIdleLimit{15};

enum class LockSetting { Off, On, Damaged };
LockSetting ReadLockSetting();
// On or damaged: the lock holds unless unlocked.
bool LockIsOn();
// The lock is on and not unlocked now (the idle limit counts).
bool Locked();

// May `operation` run now? True when the lock is off, unlocked, or the
// operation is allowed while locked; otherwise false with the last-error
// record set (ErrLocked, LockedText naming the operation, `source`).
bool MayRun(GuardedOperation operation, const char* source);

enum class UnlockOutcome {
  Unlocked,
  Wrong,      // the password is not the engineer's
  TooSoon,    // tried before the wait after the last wrong one ended: not checked
  Damaged,    // the setting is damaged: nothing opens it
  Off,        // no password is set: nothing to unlock
};
// Checks the password and unlocks. After a wrong password the next try waits
// a second, and longer after five wrong ones in a row; the wait left is
// given in `wait`. Unlocks and failed unlocks go into the run log with the
// user and the station. Sets the last-error record when Wrong, TooSoon or
// Damaged (ErrWrongPassword, or ErrLocked for a damaged setting).
UnlockOutcome Unlock(const std::string& password, std::chrono::milliseconds& wait);
// How long until the next unlock is checked after wrong ones; 0 when it may be now.
std::chrono::milliseconds UnlockWait();
// Locks again now (the run log says so), when the lock is on.
void Relock();
// Something an operator or a client did: the idle time starts again.
void NoteLockActivity();

// Sets (or changes) the engineer password, at least 8 characters; false
// with the reason, also while locked. The run log records it. The program is
// then unlocked until relocked.
bool SetEngineerPassword(const std::string& password, std::string& reason);
// Removes the password: the lock is off. Refused while locked. The run log records it.
bool RemoveEngineerPassword(std::string& reason);

// The clock the idle limit and the waits run on; tests move it.
extern std::function<std::chrono::system_clock::time_point()> LockClock;
// Puts the unlocked state and the clock back to their start values.
void ResetLockState();
