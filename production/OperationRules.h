// What an operator may do while the production lock is on. Every entry
// point (the windows, the automation interface, the command line) names its
// operation here and asks MayRun (ProductionLock.h) before it starts.
#pragma once

#include <vector>

enum class GuardedOperation {
  // An operator's work: allowed while locked.
  Scan,               // find the programmers, choose the serial line
  SelectProgrammer,
  ChooseImage,        // choose an image slot
  LoadReleasedJob,
  Program,            // a unit's run or an array run
  Verify,
  Cancel,             // stop what runs
  ViewUnit,           // read-only: image directory, port status, serialization, revisions, defaults
  ViewRunLog,
  ViewReports,
  Relock,
  // An engineer's: asks for the password while locked.
  LoadFromFiles,      // build files or a project
  ReleaseJob,
  Options,            // fuses, calibration, JTAG ID, option bytes, read protection and count
  DeleteImage,
  ReadImage,          // a target read into a slot
  SaveImage,
  Configure,          // defaults, ATE options, address, security block, programmer flash
  UpgradeFirmware,
  SerializationSettings,   // serialization records and serial pools
  ResetCounters,
  AutomationSettings,      // turning the automation interface on or off
  LockSettings,            // setting or removing the engineer password
};

struct OperationRule {
  GuardedOperation operation;
  const char* name;     // as refusals name it: "Load Image from Files"
  bool whileLocked;     // allowed without the password while locked
};

// Every operation once, in the order above.
const std::vector<OperationRule>& OperationRules();
const OperationRule& RuleOf(GuardedOperation operation);
