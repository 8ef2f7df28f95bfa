// Releasing a job and loading one. A load re-reads every input file and
// compares it with the release before anything is sent, and the image the
// files convert to must have the released checksum. The Load Image dialog,
// the automation interface and the command line all go through here.
#pragma once

#include <string>

#include "operations/LoadImage.h"
#include "production/JobFile.h"

// A job file read and checked as a job: its settings, and the reference
// records name it by, "NAME.kjob SHA256" (the SHA-256 of the file's bytes).
struct JobOnFile {
  std::string path;
  std::string reference;
  ReleasedJob job;
};
// A file name that names a job ("*.kjob"): where an entry point takes build
// files or a job alike (automation LoadImage), this tells a job.
bool IsJobFileName(const std::string& path);
// Reads a job file; false with the last-error record set (a missing file,
// one too long, or text that is no job).
bool ReadJobFile(const std::string& path, JobOnFile& out);

// The job of a load's settings as the Load Image dialog or a project gives
// them: the device options (fuses, calibration, JTAG ID, AVR32 security) are
// the live ones where the programmer type has fuses, the serialization is
// the settings' record or pool; the mode word is what settings.modeWord
// answers now (call it after the files were converted where the mode depends
// on the memories they fill). Hashes, checksums and the release are left empty.
ReleasedJob JobFromLoadSettings(const ImageLoadSettings& settings, const std::string& family,
                                const std::string& device);

// Releases `job` (its settings and files filled in, hashes and checksums
// not): reads and hashes each file, converts them for job.device on the
// current programmer type as a load would, and writes the job file whole or
// not at all, with the user, station and time. The run log records the
// release. False with the last-error record set.
bool ReleaseJob(ReleasedJob job, const std::string& jobPath);
// The same for a project file's settings (kestrin-cli job create), without a
// programmer: the device is looked up in every programmer type of the
// current device database, or in `programmerType` only (0: every one).
bool ReleaseProjectJob(const std::string& projectPath, const std::string& jobPath, const std::string& note,
                       int programmerType = 0);

// Loads a released job into image slot `slot` of the selected programmer:
// every file compared with the release (a changed, missing or resized file is
// refused with ErrJobFileChanged, naming the file and both hashes), then
// converted, its entire image checksum compared with the released one
// (ErrJobChecksum), and only then downloaded. Nothing is sent before both
// checks pass. The run log records the load with the job; the slot's program
// and verify records name the job from then on.
bool LoadReleasedJob(const std::string& jobPath, int slot);
