#include "production/OperationRules.h"

#include <cstdlib>

const std::vector<OperationRule>& OperationRules() {
  using Op = GuardedOperation;
  static const std::vector<OperationRule> rules = {
      {Op::Scan, "Scan for Programmers", true},
      {Op::SelectProgrammer, "Select Programmer", true},
      {Op::ChooseImage, "Choose Image", true},
      {Op::LoadReleasedJob, "Load Released Job", true},
      {Op::Program, "Program", true},
      {Op::Verify, "Verify", true},
      {Op::Cancel, "Cancel", true},
      {Op::ViewUnit, "View Programmer", true},
      {Op::ViewRunLog, "View Run Log", true},
      {Op::ViewReports, "View Reports", true},
      {Op::Relock, "Lock Now", true},
      {Op::LoadFromFiles, "Load Image from Files", false},
      {Op::ReleaseJob, "Release Job", false},
      {Op::Options, "Options", false},
      {Op::DeleteImage, "Delete Image", false},
      {Op::ReadImage, "Read Image", false},
      {Op::SaveImage, "Save Image", false},
      {Op::Configure, "Configuration", false},
      {Op::UpgradeFirmware, "Upgrade Firmware", false},
      {Op::SerializationSettings, "Serialization Settings", false},
      {Op::ResetCounters, "Reset Counters", false},
      {Op::AutomationSettings, "DDE Settings", false},
      {Op::LockSettings, "Production Lock Settings", false},
  };
  return rules;
}

const OperationRule& RuleOf(GuardedOperation operation) {
  for (const OperationRule& rule : OperationRules()) {
    if (rule.operation == operation) return rule;
  }
  // An operation without its row would have no answer; the table test names it.
  std::abort();
}
