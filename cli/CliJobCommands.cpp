// Released jobs: a project's image released as a job file.
#include <cstdio>
#include <string>

#include "cli/CliCommandTable.h"
#include "cli/CliCommands.h"
#include "cli/CliSupport.h"
#include "production/ReleasedJobs.h"

namespace {

struct JobValues : CliCommonValues {
  std::string project;
  std::string out;
  std::string note;
  int programmerType = 0;   // 0: every type
};

int JobCommand(const JobValues& options) {
  if (options.arguments.size() != 1 || options.arguments[0] != "create") {
    return UsageError("job", "job takes create");
  }
  if (!ReleaseProjectJob(options.project, options.out, options.note, options.programmerType)) {
    ReportLastError();
    return ExitFailed;
  }
  // Read back as a load reads it: what was written is what the line gets.
  JobOnFile written;
  if (!ReadJobFile(options.out, written)) {
    ReportLastError();
    return ExitFailed;
  }
  const ReleasedJob& job = written.job;
  std::printf("Job Released: %s\n  %s (%s, programmer type %d)\n  File Checksum = %s\n"
              "  Entire Image Checksum = %s\n  Job = %s\n",
              options.out.c_str(), job.device.c_str(), job.family.c_str(), job.programmerType,
              job.fileChecksum.c_str(), job.entireImageChecksum.c_str(), written.reference.c_str());
  return ExitOk;
}

}  // namespace

const CliOptionList& JobOptions() {
  static const CliOptionList list = {
      {"project", "FILE.vrx", "the project released: its files, device type and settings",
       ValueOf(&JobValues::project)},
      SharedCliOption("out", &JobValues::out, "the job file written (FILE.kjob), whole or not at all"),
      {"note", "TEXT", "why the job is released, kept in the job", ValueOf(&JobValues::note)},
      {"type", "N", "look the device type up in programmer type code N only", ValueOf(&JobValues::programmerType), 1,
       31},
      SharedCliOption("store", &CliCommonValues::store),
  };
  return list;
}

CliBody JobEntry() { return BodyOf<JobValues, JobCommand>(); }
