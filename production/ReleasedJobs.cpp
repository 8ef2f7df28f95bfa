#include "production/ReleasedJobs.h"

#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>

#include "devices/DeviceDatabase.h"
#include "devices/DeviceState.h"
#include "devices/ImageState.h"
#include "images/BuildFile.h"
#include "images/ProjectFile.h"
#include "images/ProjectState.h"
#include "link/CommDefs.h"
#include "link/ErrorRecord.h"
#include "link/LineState.h"
#include "operations/ImageDirectory.h"
#include "operations/ImageDownload.h"
#include "operations/RunLog.h"
#include "options/AvrOptions.h"
#include "options/FuseState.h"
#include "options/OptionBits.h"
#include "options/Serialization.h"
#include "platform/InputFile.h"
#include "platform/OutputFile.h"
#include "platform/SerialPort.h"
#include "programmers/ProgrammerTypes.h"
#include "programmers/UnitState.h"
#include "state/Bindings.h"
#include "state/ErrorState.h"

namespace {

std::string FileNameOf(const std::string& path) {
  const size_t slash = path.find_last_of('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

bool Refuse(int32_t number, const std::string& text, const std::string& subject = {}) {
  RaiseError(number, JobSource, text);
  if (!subject.empty()) SetErrorContext("reading " + subject, subject);
  CaptureError();
  return false;
}

bool IsUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    const auto lead = static_cast<uint8_t>(text[i]);
    size_t length = 1;
    if (lead < 0x80) length = 1;
    else if (lead >= 0xC2 && lead <= 0xDF) length = 2;
    else if (lead >= 0xE0 && lead <= 0xEF) length = 3;
    else if (lead >= 0xF0 && lead <= 0xF4) length = 4;
    else return false;
    if (i + length > text.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      if ((static_cast<uint8_t>(text[i + k]) & 0xC0) != 0x80) return false;
    }
    i += length;
  }
  return true;
}

// A build file as a job names it: its size and SHA-256 now. The error
// number and reason when it cannot be read.
int32_t HashInput(const std::string& name, JobInput& input, std::string& reason) {
  std::string bytes;
  const int32_t error = ReadInputFile(SplitBuildFileName(name).path, bytes, reason);
  if (error != 0) return error;
  input.path = name;
  input.size = bytes.size();
  input.sha256 = Sha256Hex(bytes);
  return 0;
}

bool HashForRelease(const std::string& name, JobInput& input) {
  std::string reason;
  const int32_t error = HashInput(name, input, reason);
  if (error == 0) return true;
  return Refuse(error, (error == ErrFileNotFound ? "File Not Found " : "File Not Read ") + name +
                           (reason.empty() ? "" : ": " + reason), SplitBuildFileName(name).path);
}

// The file as it is now against the release: refused when it is missing or
// its size or bytes changed.
bool SameAsReleased(const JobInput& released) {
  JobInput now;
  std::string reason;
  const std::string path = SplitBuildFileName(released.path).path;
  if (HashInput(released.path, now, reason) != 0) {
    return Refuse(ErrJobFileChanged,
                  released.path + " is missing since the job was released: released SHA-256 " + released.sha256 +
                      ", now none (" + reason + ")",
                  path);
  }
  if (now.size == released.size && now.sha256 == released.sha256) return true;
  std::string sizes;
  if (now.size != released.size) {
    sizes = " (released " + std::to_string(released.size) + " bytes, now " + std::to_string(now.size) + ")";
  }
  return Refuse(ErrJobFileChanged,
                released.path + " changed since the job was released: released SHA-256 " + released.sha256 +
                    ", now " + now.sha256 + sizes,
                path);
}

int32_t ChecksumValue(const std::string& hex) { return static_cast<int32_t>(std::stoul(hex, nullptr, 16)); }

// The conversion settings of a job, as a load of its files takes them. The
// second memory follows the files and the option bytes as a project's load
// does: a ZLF645 image without a second file programs its FIB3 page erased.
ImageLoadSettings ConversionOf(const ReleasedJob& job) {
  ImageLoadSettings settings;
  for (const JobInput& f : job.files) settings.files.push_back(f.path);
  if (job.secondFile) {
    settings.secondFile = job.secondFile->path;
    settings.secondName = job.secondName;
  }
  settings.optionKind = job.optionKind;
  settings.optionBytes = job.optionBytes;
  SecondaryEnabled = false;
  if (job.optionKind == OptionBitsKind::Zlf && !job.secondFile) {
    EEBuffer.assign(257, 0xFF);
    SecondaryEnabled = true;
  }
  return settings;
}

// Finds the job's device among the families of the current programmer type.
bool FindJobDevice(const ReleasedJob& job, const std::string& jobPath) {
  if (FindDeviceByName(job.device) && FamilyList[CurFamily] == job.family) return true;
  return Refuse(ErrFileFormat,
                "The selected programmer has no device type " + job.device + " of family " + job.family +
                    " (" + jobPath + ")",
                jobPath);
}

// The job's device options as the live ones: the fuse model of the device,
// every byte checked against it.
bool TakeJobDeviceOptions(const ReleasedJob& job, const std::string& jobPath) {
  if (!SelectedTypeTraits().hasFuses) {
    if (!job.hasFuses) return true;
    return Refuse(ErrFileFormat, jobPath + " holds device options this programmer type has none of", jobPath);
  }
  if (!LoadDeviceFuses()) return false;
  if (!job.hasFuses || static_cast<int>(job.fuses.size()) != NumFuseBytes + 1) {
    return Refuse(ErrFileFormat,
                  jobPath + " holds " + std::to_string(job.hasFuses ? job.fuses.size() : 0) + " fuse bytes, " +
                      job.device + " has " + std::to_string(NumFuseBytes + 1),
                  jobPath);
  }
  for (int b = 0; b <= NumFuseBytes; ++b) {
    const std::string refusal = FuseValueRefusal(b, job.fuses[b], std::to_string(job.fuses[b]));
    if (!refusal.empty()) return Refuse(ErrFileFormat, refusal + " in " + jobPath, jobPath);
  }
  std::copy(job.fuses.begin(), job.fuses.end(), FuseValues.begin());
  OsccalOpt = job.osccalOpt;
  OsccalAddress = job.osccalAddress;
  AVR32SecurityF = job.avr32Security;
  JtagIdCheck = job.jtagId;
  JtagPart = job.jtagPart;
  JtagVersion = job.jtagVersion;
  return true;
}

bool CheckJobOptionBytes(const ReleasedJob& job, const std::string& jobPath) {
  if (job.optionKind == OptionBitsKind::None) return true;
  std::string why;
  if (job.optionKind != OptionBitsKindFor(ProgType, FamilyList[CurFamily])) {
    why = "they are not of this device's kind";
  } else if (OptionBytesAllowed(job.optionKind, Z8Variant(DeviceTable[CurDevice].DevFlags), job.optionBytes, why)) {
    return true;
  }
  return Refuse(ErrFileFormat, "Option bytes of " + jobPath + ": " + why, jobPath);
}

// Looks the device up, as convert does, in every programmer type of the
// current database or in `onlyType`.
bool FindProjectDevice(const std::string& name, int onlyType) {
  DeviceFile = "\\device.inf";
  FwGen2 = FwGen3 = true;
  std::vector<int> types;
  for (int t = onlyType ? onlyType : 1; t <= (onlyType ? onlyType : HighestProgrammerType); ++t) types.push_back(t);
  bool databaseFailed = false;
  if (FindDeviceInTypes(name, types, databaseFailed)) return true;
  if (databaseFailed) return false;
  return Refuse(ErrFileFormat,
                "No device family of " +
                    (onlyType ? "programmer type " + std::to_string(onlyType) : std::string("any programmer type")) +
                    " has the device type \"" + name + "\"");
}

}  // namespace

bool IsJobFileName(const std::string& path) {
  return path.size() > 5 && path.compare(path.size() - 5, 5, ".kjob") == 0;
}

bool ReadJobFile(const std::string& path, JobOnFile& out) {
  std::string reason;
  int fd = -1;
  int64_t size = 0;
  if (const int32_t error = OpenInputFile(path, fd, size, reason)) {
    return Refuse(error, (error == ErrFileNotFound ? "File Not Found " : "File Not Read ") + path +
                             (reason.empty() ? "" : ": " + reason), path);
  }
  // Its size is known before a byte is read: a file far too long is not read at all.
  std::string text;
  bool whole = size <= static_cast<int64_t>(MaxJobFileBytes);
  if (whole) {
    text.resize(static_cast<size_t>(size) + 1);
    size_t got = 0;
    for (ssize_t n = 0; got < text.size(); got += static_cast<size_t>(n)) {
      n = ::read(fd, &text[got], text.size() - got);
      if (n < 0 && errno == EINTR) n = 0;
      else if (n <= 0) {
        whole = n == 0;
        break;
      }
    }
    text.resize(got);
  }
  ::close(fd);
  if (!whole) return Refuse(ErrFileFormat, "Not a Released Job: " + path + ": not read whole, or longer than " +
                                              std::to_string(MaxJobFileBytes) + " bytes", path);
  ReleasedJob job;
  if (!ParseJobText(text, job, reason)) return Refuse(ErrFileFormat, "Not a Released Job: " + path + ": " + reason, path);
  out.path = path;
  out.reference = FileNameOf(path) + " " + Sha256Hex(text);
  out.job = job;
  return true;
}

ReleasedJob JobFromLoadSettings(const ImageLoadSettings& settings, const std::string& family,
                                const std::string& device) {
  ReleasedJob job;
  job.name = settings.name;
  job.family = family;
  job.device = device;
  job.programmerType = ProgType;
  job.mode = settings.modeWord ? settings.modeWord() : 0;
  job.freq = settings.freq;
  job.voltage = settings.voltage;
  for (const std::string& f : settings.files) job.files.push_back(JobInput{f, 0, ""});
  if (!settings.secondFile.empty()) {
    job.secondFile = JobInput{settings.secondFile, 0, ""};
    job.secondName = settings.secondName;
  }
  job.readProtect = settings.readProtect;
  job.count = settings.count;
  if (SelectedTypeTraits().hasFuses) {
    job.hasFuses = true;
    job.fuses.assign(FuseValues.begin(), FuseValues.begin() + std::clamp(NumFuseBytes + 1, 1, 9));
    job.osccalOpt = OsccalOpt;
    job.osccalAddress = OsccalAddress;
    job.avr32Security = AVR32SecurityF;
    job.jtagId = JtagIdCheck;
    job.jtagPart = JtagPart;
    job.jtagVersion = JtagVersion;
  }
  job.optionKind = settings.optionBytes.empty() ? OptionBitsKind::None : settings.optionKind;
  if (job.optionKind != OptionBitsKind::None) job.optionBytes = settings.optionBytes;
  if (settings.serialRecord) {
    job.serial = settings.serialRecord;
  } else if (settings.writeSerialization) {
    job.serial = SerialSettingsRecord();
  }
  if (job.serial && job.serial->memory == SerialOff && settings.serialPool.empty()) job.serial.reset();
  job.serialPool = settings.serialPool;
  return job;
}

bool ReleaseJob(ReleasedJob job, const std::string& jobPath) {
  ClearError();
  ErrorTitle = "Release Job";
  LastFunction = "Release Job";
  RunLogScope log("release job", 0);
  log.SetImage(job.name, job.device, "");
  for (const std::string* text : {&job.name, &job.family, &job.device, &job.secondName, &job.serialPool, &job.note}) {
    if (!IsUtf8(*text)) return Refuse(ErrFileFormat, "A job file keeps UTF-8 text only, not \"" + *text + "\"");
  }
  if (job.files.empty() || job.files.size() > 4) return Refuse(ErrFileFormat, "A job takes one to four build files");
  for (JobInput& f : job.files) {
    if (!IsUtf8(f.path)) return Refuse(ErrFileFormat, "A job file keeps UTF-8 text only, not the file name " + f.path);
    if (!HashForRelease(f.path, f)) return false;
  }
  if (job.secondFile) {
    if (!IsUtf8(job.secondFile->path)) {
      return Refuse(ErrFileFormat, "A job file keeps UTF-8 text only, not the file name " + job.secondFile->path);
    }
    if (!HashForRelease(job.secondFile->path, *job.secondFile)) return false;
  }
  if (!FindJobDevice(job, jobPath)) return false;
  job.programmerType = ProgType;
  // What the line would refuse is not released: fuse bytes against the device's fuse model as loaded now.
  if (job.hasFuses != SelectedTypeTraits().hasFuses ||
      (job.hasFuses && static_cast<int>(job.fuses.size()) != NumFuseBytes + 1)) {
    return Refuse(ErrFileFormat, "The job's device options do not fit " + job.device + "'s fuse model");
  }
  for (size_t b = 0; job.hasFuses && b < job.fuses.size(); ++b) {
    const std::string refusal = FuseValueRefusal(static_cast<int>(b), job.fuses[b], std::to_string(job.fuses[b]));
    if (!refusal.empty()) return Refuse(ErrFileFormat, refusal);
  }
  if (!ConvertImageForLoad(ConversionOf(job))) return false;
  job.fileChecksum = ImageChecksumText(FileChecksum);
  job.entireImageChecksum = ImageChecksumText(DownloadChecksum());
  job.releasedBy = RunLogUser();
  job.station = RunLogStation();
  job.releasedAt = IsoTimeUtc(std::chrono::system_clock::now());
  log.SetImage(job.name, job.device, job.entireImageChecksum);

  const std::string text = JobText(job);
  std::string reason;
  if (!WriteOutputFile(jobPath, text, reason)) return Refuse(ErrFileAccess, "Job Not Written: " + reason, jobPath);
  log.SetJob(FileNameOf(jobPath) + " " + Sha256Hex(text));
  ErrorTitle.clear();
  LastFunction.clear();
  return true;
}

bool ReleaseProjectJob(const std::string& projectPath, const std::string& jobPath, const std::string& note,
                       int programmerType) {
  ClearError();
  if (!ReadProjectForLoad(projectPath)) {
    if (LastErrorNumber == 0) {
      ErrorTitle = "Release Job";
      LastFunction = "Open Project";
      return Refuse(ErrFileFormat, "Project Not Read: " + projectPath, projectPath);
    }
    return false;
  }
  ErrorTitle = "Release Job";
  LastFunction = "Release Job";
  if (!FindProjectDevice(ProjDevice, programmerType)) return false;
  if (SelectedTypeTraits().hasFuses && (!LoadDeviceFuses() || !TakeProjectOptions())) return false;
  const DeviceRecord& device = DeviceTable[CurDevice];
  double volts = ProjVoltage;
  if (volts <= 0) volts = (device.DevVMin <= 3.3f && 3.3f <= device.DevVMax) ? 3.3 : device.DevVMax;

  ImageLoadSettings settings;
  settings.files.assign(FileList.begin(), FileList.begin() + std::clamp(FileCount, 0, 4));
  if (EepromFileChosen) {
    settings.secondFile = EEFilePath;
    settings.secondName = EEFileTitle;
  }
  const auto mode = static_cast<int16_t>(ProjMode);
  settings.modeWord = [mode] { return mode; };
  settings.name = ProjName;
  settings.freq = ProjFreq;
  settings.voltage = static_cast<uint8_t>(std::clamp(std::nearbyint(volts / 0.02), 0.0, 255.0));
  settings.writeSerialization = false;   // a project places no serial numbers
  ReleasedJob job = JobFromLoadSettings(settings, FamilyList[CurFamily], device.DevName);
  job.note = note;
  return ReleaseJob(job, jobPath);
}

bool LoadReleasedJob(const std::string& jobPath, int slot) {
  ClearError();
  ErrorTitle = "Load Released Job";
  LastFunction = "Load Image";
  JobOnFile read;
  // A job refused before the load starts is recorded as a load that failed.
  const auto refused = [&](const std::string& job) {
    RunLogEntry entry("load", slot);
    entry.SetImage(read.job.name, read.job.device, "");
    entry.SetJob(job);
    entry.Write();
    return false;
  };
  if (!ReadJobFile(jobPath, read)) return refused(FileNameOf(jobPath));
  const ReleasedJob& job = read.job;
  // Every file as released before anything else.
  for (const JobInput& f : job.files) {
    if (!SameAsReleased(f)) return refused(read.reference);
  }
  if (job.secondFile && !SameAsReleased(*job.secondFile)) return refused(read.reference);
  if (ProgType != job.programmerType) {
    Refuse(ErrFileFormat,
           jobPath + " was released for programmer type " + std::to_string(job.programmerType) +
               ", the selected programmer is of type " + std::to_string(ProgType),
           jobPath);
    return refused(read.reference);
  }
  if (!FindJobDevice(job, jobPath) || !TakeJobDeviceOptions(job, jobPath) || !CheckJobOptionBytes(job, jobPath)) {
    return refused(read.reference);
  }

  ImageLoadSettings settings = ConversionOf(job);
  settings.image = slot;
  const int16_t mode = job.mode;
  settings.modeWord = [mode] { return mode; };
  settings.name = job.name;
  settings.freq = job.freq;
  settings.voltage = job.voltage;
  settings.readProtect = job.readProtect;
  settings.count = job.count;
  // The job decides the slot's record: without one the slot writes no serial numbers.
  settings.writeSerialization = true;
  settings.serialRecord = job.serial.value_or(SerialRecord{});
  settings.serialPool = job.serialPool;
  settings.entireImageChecksum = ChecksumValue(job.entireImageChecksum);
  settings.job = read.reference;
  if (!LoadImageFromFiles(settings)) return false;

  // The slot's program and verify records name the job while it holds this image.
  RefreshImageDirectory();
  RememberSlotJob(MSComm1 ? MSComm1->PortPath() : std::string(), CurrentAddress, slot, SlotChecksumText(slot),
                  read.reference);
  return true;
}
