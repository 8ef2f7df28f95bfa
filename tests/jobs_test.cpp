// Released jobs: the job file's text, its release and its load against the
// in-process simulated line and, end to end, kestrin-cli against vrx-sim.
// A load whose files are not the released ones sends nothing.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <sstream>

#include "automation/DdeLink.h"
#include "devices/DeviceDatabase.h"
#include "devices/DeviceState.h"
#include "devices/ImageState.h"
#include "images/ProjectState.h"
#include "link/CommDefs.h"
#include "link/LineState.h"
#include "operations/ImageDirectory.h"
#include "operations/LoadImage.h"
#include "operations/RunLog.h"
#include "options/AvrOptions.h"
#include "options/FuseState.h"
#include "options/Serialization.h"
#include "production/JobFile.h"
#include "production/ReleasedJobs.h"
#include "programmers/UnitState.h"
#include "sim/Line.h"
#include "sim/StoredImages.h"
#include "state/Bindings.h"
#include "state/ErrorState.h"
#include "tests/support/FakePlatform.h"
#include "tests/support/HexText.h"
#include "tests/support/MegaFuses.h"
#include "tests/support/ProcessRun.h"
#include "tests/support/SimLine.h"
#include "tests/support/SimProcess.h"
#include "tests/support/TempDir.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Json = nlohmann::ordered_json;

// A job with every part set, as a release would write it.
ReleasedJob FullJob() {
  ReleasedJob job;
  job.name = "Board rev C";
  job.family = "ATmega";
  job.device = "ATmega328P";
  job.programmerType = 6;
  job.mode = 17;
  job.freq = 16000;
  job.voltage = 165;
  job.files = {{"/srv/build/app.hex", 1234, std::string(64, 'a')}, {"boot.bin@0x7000", 512, std::string(64, '0')}};
  job.secondFile = JobInput{"ee.hex", 40, std::string(64, 'f')};
  job.secondName = "Calibration";
  job.readProtect = true;
  job.count = 5000;
  job.hasFuses = true;
  job.fuses = {0xFF, 0x62, 0xD9, 0xFD};
  job.osccalOpt = 0x21;
  job.osccalAddress = 0x3FF;
  job.jtagId = true;
  job.jtagPart = 0x9514;
  job.jtagVersion = 3;
  SerialRecord serial;
  serial.memory = 2;
  serial.format = 4;
  serial.address = 0x1F0;
  serial.number = {0x20, 0xA1, 0x07, 0, 0, 0, 0};
  job.serial = serial;
  job.serialPool = "line-a";
  job.fileChecksum = "0001A2F3";
  job.entireImageChecksum = "007F7E05";
  job.releasedBy = "engineer";
  job.releasedAt = "2026-12-12T08:00:00.000Z";
  job.station = "bench-1";
  job.note = "First release, \"quoted\" and ünïcode";
  return job;
}

TEST(JobFileTest, EveryPartReadsBackAsWritten) {
  const ReleasedJob job = FullJob();
  ReleasedJob read;
  std::string reason;
  ASSERT_TRUE(ParseJobText(JobText(job), read, reason)) << reason;
  EXPECT_EQ(JobText(read), JobText(job));
  EXPECT_EQ(read.files.size(), 2u);
  EXPECT_EQ(read.files[1].path, "boot.bin@0x7000");
  EXPECT_EQ(read.files[0].size, 1234u);
  ASSERT_TRUE(read.secondFile);
  EXPECT_EQ(read.secondFile->sha256, std::string(64, 'f'));
  EXPECT_EQ(read.fuses, (Bytes{0xFF, 0x62, 0xD9, 0xFD}));
  EXPECT_EQ(read.jtagPart, 0x9514);
  ASSERT_TRUE(read.serial);
  EXPECT_EQ(read.serial->number, job.serial->number);
  EXPECT_EQ(read.serial->address, 0x1F0);
  EXPECT_EQ(read.serialPool, "line-a");
  EXPECT_EQ(read.mode, 17);
  EXPECT_EQ(read.count, 5000);
  EXPECT_EQ(read.note, job.note);

  // A job without the optional parts has none after reading.
  ReleasedJob plain = FullJob();
  plain.secondFile.reset();
  plain.secondName.clear();
  plain.hasFuses = false;
  plain.fuses.clear();
  plain.serial.reset();
  plain.serialPool.clear();
  plain.optionKind = OptionBitsKind::Zneo;
  plain.optionBytes = {0xFF, 0xFE, 0xFD, 0xFC};
  ASSERT_TRUE(ParseJobText(JobText(plain), read, reason)) << reason;
  EXPECT_FALSE(read.secondFile);
  EXPECT_FALSE(read.hasFuses);
  EXPECT_FALSE(read.serial);
  EXPECT_EQ(read.optionKind, OptionBitsKind::Zneo);
  EXPECT_EQ(read.optionBytes, (Bytes{0xFF, 0xFE, 0xFD, 0xFC}));
  // Readable by a person: the format first, one value a line.
  EXPECT_EQ(JobText(plain).rfind("{\n  \"format\": \"kestrin-job\",\n  \"version\": 1,\n", 0), 0u);
}

TEST(JobFileTest, AnythingThatIsNoJobIsRefusedWithItsReason) {
  const std::string good = JobText(FullJob());
  struct Case {
    const char* name;
    std::function<void(Json&)> change;
    const char* reason;
  };
  const std::vector<Case> cases = {
      {"OtherFormat", [](Json& j) { j["format"] = "kestrin-project"; }, "job.format"},
      {"LaterVersion", [](Json& j) { j["version"] = 2; }, "job.version"},
      {"NoFiles", [](Json& j) { j["files"] = Json::array(); }, "one to four"},
      {"FiveFiles", [](Json& j) { for (int i = 0; i < 3; ++i) j["files"].push_back(j["files"][0]); }, "one to four"},
      {"ShortHash", [](Json& j) { j["files"][0]["sha256"] = std::string(63, 'a'); }, "files[0].sha256"},
      {"UpperCaseHash", [](Json& j) { j["files"][0]["sha256"] = std::string(64, 'A'); }, "files[0].sha256"},
      {"NegativeSize", [](Json& j) { j["files"][1]["size"] = -1; }, "files[1].size"},
      {"SizeAsText", [](Json& j) { j["files"][1]["size"] = "512"; }, "files[1].size"},
      {"EmptyPath", [](Json& j) { j["files"][0]["path"] = ""; }, "files[0].path"},
      {"ModeTooLarge", [](Json& j) { j["image"]["mode"] = 40000; }, "image.mode"},
      {"VoltageTooLarge", [](Json& j) { j["image"]["voltage"] = 256; }, "image.voltage"},
      {"FreqNegative", [](Json& j) { j["image"]["freq"] = -1; }, "image.freq"},
      {"FractionalFreq", [](Json& j) { j["image"]["freq"] = 16000.5; }, "image.freq"},
      {"CountZero", [](Json& j) { j["image"]["count"] = 0; }, "image.count"},
      {"TypeOutOfRange", [](Json& j) { j["image"]["programmerType"] = 32; }, "image.programmerType"},
      {"NoDevice", [](Json& j) { j["image"].erase("device"); }, "\"device\""},
      {"TenFuseBytes", [](Json& j) { j["deviceOptions"]["fuses"] = Json::array({"FF","FF","FF","FF","FF","FF","FF","FF","FF","FF"}); }, "deviceOptions.fuses"},
      {"FuseNotHex", [](Json& j) { j["deviceOptions"]["fuses"][0] = "G1"; }, "deviceOptions.fuses"},
      {"ThreeZneoOptionBytes", [](Json& j) { j["optionBytes"] = Json{{"kind", "ZNEO"}, {"bytes", {"FF", "FF", "FF"}}}; }, "optionBytes.bytes"},
      {"UnknownOptionKind", [](Json& j) { j["optionBytes"] = Json{{"kind", "PIC"}, {"bytes", {"FF", "FF"}}}; }, "optionBytes.kind"},
      {"SerialNumberTooShort", [](Json& j) { j["serialization"]["number"] = "0001"; }, "serialization.number"},
      {"ChecksumLowerCase", [](Json& j) { j["checksums"]["entireImage"] = "007f7e05"; }, "checksums.entireImage"},
      {"LongName", [](Json& j) { j["image"]["name"] = std::string(300, 'x'); }, "image.name"},
      {"NoRelease", [](Json& j) { j.erase("release"); }, "\"release\""},
      {"NotAnObject", [](Json& j) { j = Json::array({1, 2}); }, "no JSON object"},
  };
  for (const Case& c : cases) {
    Json doc = Json::parse(good);
    c.change(doc);
    ReleasedJob job;
    std::string reason;
    EXPECT_FALSE(ParseJobText(doc.dump(), job, reason)) << c.name;
    EXPECT_NE(reason.find(c.reason), std::string::npos) << c.name << ": " << reason;
  }
  // Texts that are no JSON, too deep, or too long for a job.
  for (const std::string& text :
       {std::string("{\"format\": \"kestrin-job\""), good + "x", std::string(5000, '['), std::string("\xFF\xFE"),
        std::string(MaxJobFileBytes + 1, ' '), std::string()}) {
    ReleasedJob job;
    std::string reason;
    EXPECT_FALSE(ParseJobText(text, job, reason)) << text.substr(0, 40);
    EXPECT_FALSE(reason.empty());
  }
}

TEST(JobFileTest, Sha256OfKnownTexts) {
  EXPECT_EQ(Sha256Hex(""), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_EQ(Sha256Hex("abc"), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(JobFileTest, ReadingAJobFileNamesItByNameAndHash) {
  FakePlatform platform;
  TempDir dir;
  const std::string text = JobText(FullJob());
  const std::string path = dir.Write("board.kjob", text);
  JobOnFile read;
  ASSERT_TRUE(ReadJobFile(path, read)) << LastErrorText;
  EXPECT_EQ(read.reference, "board.kjob " + Sha256Hex(text));
  EXPECT_EQ(read.job.name, "Board rev C");

  struct Case {
    std::string path;
    int32_t error;
  };
  const std::string big = dir.Write("big.kjob", std::string(MaxJobFileBytes + 10, ' '));
  const std::string broken = dir.Write("broken.kjob", text.substr(0, text.size() / 2));
  std::filesystem::create_directory(dir.path() + "/folder.kjob");
  for (const Case& c : {Case{dir.path() + "/none.kjob", ErrFileNotFound}, Case{big, ErrFileFormat},
                        Case{broken, ErrFileFormat}, Case{dir.path() + "/folder.kjob", ErrFileAccess},
                        Case{"/dev/zero", ErrFileAccess}}) {
    EXPECT_FALSE(ReadJobFile(c.path, read)) << c.path;
    EXPECT_EQ(LastErrorNumber, c.error) << c.path << ": " << LastErrorText;
    EXPECT_NE(LastErrorText.find(c.path), std::string::npos) << LastErrorText;
  }
}

class ReleasedJobTest : public ::testing::Test {
 protected:
  ReleasedJobTest() {
    ConnectSimLine(platform.port, line);
    platform.events.OnTick = [this] { line.advance(platform.port.nowMs); };
    AppPath = dir.path();
    dir.Write("device.inf", "Type,Family,Device,Flash,Blank,DevId,FileType,VMin,VMax,Flags\r\n"
                            "6,ATmega,mega,4096,255,&H312,HEX,1.8,5.5,1040\r\n"
                            "9,STM32,stm,8192,255,11,HEX,2.0,3.6,0\r\n");
    dir.Write("AVRFuses.inf", MegaFuses);
    RunLogFolder = dir.path() + "/log";
    vrxsim::UnitConfig c;
    c.address = 3;
    c.images.push_back(vrxsim::StoredImage{1, 4096, 9, 0, 165, "Stored", 0, 4000, -1, false, ""});
    unit = &line.addUnit(c);
    link.Execute("FindProgrammers");
    EXPECT_EQ(link.Execute("Select|3"), "Select|Success|\r\n");
    hex = dir.Write("app.hex", DataRecord(0, {1, 2, 3, 4}) + DataRecord(0x100, {0xA5, 0x5A}) + EndRecord());
  }

  // The settings a load of app.hex into `slot` takes, with fuses as chosen in the Options window.
  ImageLoadSettings Settings(int slot) {
    ImageLoadSettings s;
    s.image = slot;
    s.files = {hex};
    s.name = "Released";
    s.modeWord = [] { return int16_t{1}; };
    s.freq = 4000;
    s.voltage = 165;
    s.keepSecondMemory = false;
    s.serialRecord = SerialRecord{};
    return s;
  }
  // Releases the job of Settings() as the Load Image dialog does.
  std::string Release(const std::string& name = "board.kjob") {
    EXPECT_TRUE(FindDeviceByName("mega"));
    EXPECT_TRUE(LoadDeviceFuses()) << LastErrorText;
    FuseValues[1] = 0xFF;   // crystal, no divider
    const std::string path = dir.path() + "/" + name;
    EXPECT_TRUE(ReleaseJob(JobFromLoadSettings(Settings(1), "ATmega", "mega"), path)) << LastErrorText;
    return path;
  }
  Bytes Flash(uint32_t address, size_t n) {
    unit->advance(platform.port.nowMs);
    return Bytes(unit->flash() + address, unit->flash() + address + n);
  }
  Bytes Slot(int slot) { return Flash(unit->imageBase() + (slot - 1) * unit->imageSlotSize(), 4096); }
  Bytes Entry(int slot) { return Flash(0x40 + (slot - 1) * 32, 32); }
  Bytes OptionRecord(int slot) { return Flash(slot * 256, 13); }
  size_t WritesSent() const {
    size_t n = 0;
    for (const auto& frame : line.log()) {
      if (!frame.payload.empty() && (frame.payload[0] == 0x01 || frame.payload[0] == 0x0C)) ++n;
    }
    return n;
  }
  std::vector<RunRecord> Records() {
    std::vector<RunRecord> records;
    for (const std::string& file : RunLogFiles(RunLogFolder)) {
      ReadRunLogFile(file, [&](const RunRecord& r) { records.push_back(r); });
    }
    return records;
  }

  FakePlatform platform;
  vrxsim::Line line;
  TempDir dir;
  DdeLink link;
  vrxsim::Unit* unit = nullptr;
  std::string hex;
};

TEST_F(ReleasedJobTest, UnchangedJobLoadsByteForByteAsItsFilesAndTheSlotNamesIt) {
  const std::string path = Release();
  JobOnFile job;
  ASSERT_TRUE(ReadJobFile(path, job)) << LastErrorText;
  EXPECT_EQ(job.job.fuses, (Bytes{0xFF, 0xFF, 0xFF, 0xFF}));
  EXPECT_EQ(job.job.files[0].sha256, Sha256Hex(dir.Read("app.hex")));
  EXPECT_EQ(job.job.files[0].size, dir.Read("app.hex").size());

  // The same files and settings loaded as files into slot 1, as the job into slot 2.
  FuseValues[1] = 0xFF;
  ASSERT_TRUE(LoadImageFromFiles(Settings(1))) << LastErrorText;
  const int32_t plainChecksum = EntireImageChecksum;
  FuseValues.fill(0);   // the job brings its own
  ASSERT_TRUE(LoadReleasedJob(path, 2)) << LastErrorText;
  EXPECT_EQ(ImageChecksumText(EntireImageChecksum), job.job.entireImageChecksum);
  EXPECT_EQ(EntireImageChecksum, plainChecksum);
  EXPECT_EQ(Slot(2), Slot(1));
  EXPECT_EQ(Entry(2), Entry(1));
  EXPECT_EQ(OptionRecord(2), OptionRecord(1));
  EXPECT_EQ(Slot(2)[0], 1);

  // Program and verify records of slot 2 name the job, and its load record did.
  EXPECT_EQ(SlotJob(platform.port.PortPath(), 3, 2, SlotChecksumText(2)), job.reference);
  EXPECT_EQ(SlotJob(platform.port.PortPath(), 3, 1, SlotChecksumText(1)), "");
  const std::vector<RunRecord> records = Records();
  ASSERT_EQ(records.size(), 3u);
  EXPECT_EQ(records[0].operation, "release job");
  EXPECT_EQ(records[0].job, job.reference);
  EXPECT_EQ(records[0].user, RunLogUser());
  EXPECT_EQ(records[0].checksum, job.job.entireImageChecksum);
  EXPECT_EQ(records[1].operation, "load");
  EXPECT_EQ(records[1].job, "");
  EXPECT_EQ(records[2].operation, "load");
  EXPECT_EQ(records[2].slot, 2);
  EXPECT_EQ(records[2].result, "OK");
  EXPECT_EQ(records[2].job, job.reference);
  EXPECT_FALSE(records[2].user.empty());

  // The same files loaded into slot 2 as files, with the same checksum: no job names the slot any more.
  FuseValues.fill(0xFF);
  ASSERT_TRUE(LoadImageFromFiles(Settings(2))) << LastErrorText;
  RefreshImageDirectory();
  EXPECT_EQ(Slot(2), Slot(1));
  EXPECT_EQ(SlotJob(platform.port.PortPath(), 3, 2, SlotChecksumText(2)), "");
}

TEST_F(ReleasedJobTest, ChangedMissingOrMisreleasedFilesAreRefusedBeforeAnythingIsSent) {
  const std::string original = dir.Read("app.hex");
  const std::string releasedHash = Sha256Hex(original);
  struct Case {
    const char* name;
    std::function<void(const std::string& job)> change;   // after the release
    int32_t error;
    std::string nowHash;   // named in the refusal beside the released one; empty: not a file's
  };
  // Rebuilt with one data byte changed: the same size, another hash.
  const std::string rebuilt = DataRecord(0, {1, 2, 3, 5}) + DataRecord(0x100, {0xA5, 0x5A}) + EndRecord();
  // Another file of the same size.
  std::string other = original;
  other[1] = 'X';
  const std::string longer = original + "\r\n";
  const std::vector<Case> cases = {
      {"OneByteRebuilt", [&](const std::string&) { dir.Write("app.hex", rebuilt); }, ErrJobFileChanged,
       Sha256Hex(rebuilt)},
      {"SameSizeReplaced", [&](const std::string&) { dir.Write("app.hex", other); }, ErrJobFileChanged,
       Sha256Hex(other)},
      {"Grown", [&](const std::string&) { dir.Write("app.hex", longer); }, ErrJobFileChanged, Sha256Hex(longer)},
      {"Missing", [&](const std::string&) { std::filesystem::remove(hex); }, ErrJobFileChanged, "none"},
      {"ReleasedChecksumDiffers",
       [&](const std::string& job) {
         Json doc = Json::parse(dir.Read(std::filesystem::path(job).filename()));
         doc["checksums"]["entireImage"] = "12345678";
         dir.Write(std::filesystem::path(job).filename(), doc.dump(2));
       },
       ErrJobChecksum, ""},
      {"OtherProgrammerType",
       [&](const std::string& job) {
         Json doc = Json::parse(dir.Read(std::filesystem::path(job).filename()));
         doc["image"]["programmerType"] = 9;
         dir.Write(std::filesystem::path(job).filename(), doc.dump(2));
       },
       ErrFileFormat, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    dir.Write("app.hex", original);
    const std::string job = Release(std::string(c.name) + ".kjob");
    JobOnFile released;
    ASSERT_TRUE(ReadJobFile(job, released));
    c.change(job);
    const Bytes slotBefore = Slot(1), entryBefore = Entry(1);
    const size_t writesBefore = WritesSent();
    EXPECT_FALSE(LoadReleasedJob(job, 1));
    EXPECT_EQ(LastErrorNumber, c.error) << LastErrorText;
    EXPECT_EQ(LastErrorSource, JobSource);
    if (!c.nowHash.empty()) {
      EXPECT_NE(LastErrorText.find(hex), std::string::npos) << LastErrorText;
      EXPECT_NE(LastErrorText.find("released SHA-256 " + releasedHash), std::string::npos) << LastErrorText;
      EXPECT_NE(LastErrorText.find("now " + c.nowHash), std::string::npos) << LastErrorText;
    }
    if (c.error == ErrJobChecksum) {
      EXPECT_NE(LastErrorText.find("12345678"), std::string::npos) << LastErrorText;
      EXPECT_NE(LastErrorText.find(released.job.entireImageChecksum), std::string::npos) << LastErrorText;
    }
    EXPECT_EQ(WritesSent(), writesBefore);
    EXPECT_EQ(Slot(1), slotBefore);
    EXPECT_EQ(Entry(1), entryBefore);
    // The refusal is recorded as a failed load under the job.
    const std::vector<RunRecord> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().operation, "load");
    EXPECT_EQ(records.back().code, c.error);
    EXPECT_EQ(records.back().job.rfind(std::string(c.name) + ".kjob ", 0), 0u) << records.back().job;
  }
}

TEST_F(ReleasedJobTest, ARefusedReleaseLeavesTheJobFileAsItWasAndIsRecorded) {
  ASSERT_TRUE(FindDeviceByName("mega"));
  ASSERT_TRUE(LoadDeviceFuses()) << LastErrorText;
  const ReleasedJob good = JobFromLoadSettings(Settings(1), "ATmega", "mega");
  const std::string garbage = dir.Write("garbage.hex", ":10000000zz\r\n");
  struct Case {
    const char* name;
    std::function<void(ReleasedJob&)> change;
    int32_t error;   // 0: the conversion's own
  };
  const std::vector<Case> cases = {
      {"MissingFile", [&](ReleasedJob& j) { j.files[0].path = dir.path() + "/none.hex"; }, ErrFileNotFound},
      {"NameNotUtf8", [](ReleasedJob& j) { j.name = "Caf\xE9"; }, ErrFileFormat},
      {"UnknownDevice", [](ReleasedJob& j) { j.device = "tiny"; }, ErrFileFormat},
      {"FuseBytesMissing", [](ReleasedJob& j) { j.fuses.resize(2); }, ErrFileFormat},
      {"FuseValueFitsNoOption", [](ReleasedJob& j) { j.fuses[1] = 0x00; }, ErrFileFormat},
      {"FileDoesNotConvert", [&](ReleasedJob& j) { j.files[0].path = garbage; }, 0},
  };
  const std::string path = dir.Write("kept.kjob", "the job released before\n");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ReleasedJob job = good;
    c.change(job);
    EXPECT_FALSE(ReleaseJob(job, path));
    if (c.error != 0) {
      EXPECT_EQ(LastErrorNumber, c.error) << LastErrorText;
    }
    EXPECT_NE(LastErrorNumber, 0);
    EXPECT_EQ(dir.Read("kept.kjob"), "the job released before\n");
    const std::vector<RunRecord> records = Records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records.back().operation, "release job");
    EXPECT_EQ(records.back().code, LastErrorNumber);
    EXPECT_EQ(records.back().job, "");
  }
  // A folder where the job should go is refused before anything is written.
  std::filesystem::create_directory(dir.path() + "/folder.kjob");
  EXPECT_FALSE(ReleaseJob(good, dir.path() + "/folder.kjob"));
  EXPECT_TRUE(std::filesystem::is_directory(dir.path() + "/folder.kjob"));
  EXPECT_TRUE(ReleaseJob(good, path)) << LastErrorText;
  EXPECT_NE(dir.Read("kept.kjob"), "the job released before\n");
}

TEST_F(ReleasedJobTest, AutomationLoadImageTakesAJobInItsFileField) {
  const std::string job = Release();
  JobOnFile released;
  ASSERT_TRUE(ReadJobFile(job, released));
  // Name, device, voltage, mode and frequency fields are not used with a job.
  EXPECT_EQ(link.Execute("LoadImage|2|Ignored|" + job + "|nosuch|99|300|0||"), "LoadImage|Success|\r\n");
  const std::string info = link.Execute("ImageInfo|2");
  EXPECT_EQ(info.rfind("ImageInfo|Success||Unrestricted|Released ", 0), 0u) << info;
  EXPECT_EQ(Slot(2)[0], 1);
  EXPECT_EQ(ImageChecksumText(EntireImageChecksum), released.job.entireImageChecksum);
  EXPECT_EQ(SlotJob(platform.port.PortPath(), 3, 2, SlotChecksumText(2)), released.reference);

  dir.Write("app.hex", DataRecord(0, {9, 2, 3, 4}) + DataRecord(0x100, {0xA5, 0x5A}) + EndRecord());
  const size_t writesBefore = WritesSent();
  const std::string reply = link.Execute("LoadImage|1|Ignored|" + job + "|mega|3.3|0|0||");
  EXPECT_EQ(reply.rfind("LoadImage| 1528|" + hex + " changed since the job was released", 0), 0u) << reply;
  EXPECT_EQ(WritesSent(), writesBefore);
  EXPECT_EQ(link.Execute("ImageInfo|1").rfind("ImageInfo|Success||Unrestricted|Stored ", 0), 0u);
}

// kestrin-cli: a project released with job create and loaded with load --job.
class JobCliTest : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("XDG_CONFIG_HOME", dir.path().c_str(), 1);   // no settings of the user's
    setenv("XDG_DATA_HOME", (dir.path() + "/data").c_str(), 1);
  }
  ProcessResult Run(const std::vector<std::string>& args) { return RunProcess(KESTRIN_CLI_PATH, args, dir.path()); }
  std::vector<RunRecord> Records() {
    std::vector<RunRecord> records;
    for (const std::string& file : RunLogFiles(dir.path() + "/data/Kestrin")) {
      ReadRunLogFile(file, [&](const RunRecord& r) { records.push_back(r); });
    }
    return records;
  }
  TempDir dir;
};

TEST_F(JobCliTest, JobCreateThenLoadJobProgramsWhatTheProjectLoads) {
  SimProcess sim({"--programmer", "address=2,type=6,fw=3.010,slots=4,slotsize=256,baud=115200", "--target",
                  "port=1,step=50"});
  ASSERT_TRUE(sim.ready());
  const std::string hex = dir.Write("p.hex", DataRecord(0, {0x01, 0x02}) + DataRecord(0x200, {0x33}) + EndRecord());
  const std::string project = dir.Write(
      "p.vrx", "\"Name: From project\"\r\n\"Family: ATmega\"\r\n\"Device: ATmega328P\"\r\n\"Mode: 1\"\r\n"
               "\"Freq: 16000\"\r\n\"Voltage: 250\"\r\n\"FUSE1: 255\"\r\n\"File0: " + hex + "\"\r\n");
  const std::string job = dir.path() + "/p.kjob";
  ProcessResult r = Run({"job", "create", "--project", project, "--out", job, "--note", "week 50"});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string reference = "p.kjob " + Sha256Hex(dir.Read("p.kjob"));
  EXPECT_EQ(r.out, "Job Released: " + job + "\n  ATmega328P (ATmega, programmer type 6)\n  File Checksum = 00000036\n"
                   "  Entire Image Checksum = " + [&] {
                     ReleasedJob read;
                     std::string reason;
                     ParseJobText(dir.Read("p.kjob"), read, reason);
                     return read.entireImageChecksum;
                   }() + "\n  Job = " + reference + "\n");
  ReleasedJob released;
  std::string reason;
  ASSERT_TRUE(ParseJobText(dir.Read("p.kjob"), released, reason)) << reason;
  EXPECT_EQ(released.note, "week 50");
  EXPECT_EQ(released.fuses[1], 0xFF);   // the project's FUSE line
  EXPECT_EQ(released.voltage, 250);

  const std::vector<std::string> line{"--device", sim.linkPath(), "--address", "2"};
  auto with = [&](std::vector<std::string> args) {
    args.insert(args.begin() + 1, line.begin(), line.end());
    return Run(args);
  };
  r = with({"load", "--project", project, "--image", "1"});
  ASSERT_EQ(r.status, 0) << r.err;
  r = with({"load", "--job", job, "--image", "2"});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Entire Image Checksum = " + released.entireImageChecksum), std::string::npos) << r.out;
  EXPECT_NE(r.out.find("  Job = " + reference + "\n"), std::string::npos) << r.out;
  // Both slots hold the same image, byte for byte.
  ASSERT_EQ(with({"save", "--image", "1", "--out", dir.path() + "/1.hex"}).status, 0);
  ASSERT_EQ(with({"save", "--image", "2", "--out", dir.path() + "/2.hex"}).status, 0);
  EXPECT_EQ(dir.Read("2.hex"), dir.Read("1.hex"));
  EXPECT_GT(dir.Read("2.hex").size(), 100u);
  r = with({"images"});
  EXPECT_NE(r.out.find("\n2\t\tUnrestricted\tFrom project        \tATmega\tATmega328P\t5.00\tSPI 16 MHz"),
            std::string::npos)
      << r.out;
  r = with({"program", "--image", "2", "--ports", "1"});
  EXPECT_EQ(r.status, 0) << r.err;

  // Another option beside --job is a usage error, and nothing is loaded.
  const int writes = sim.framesWithCode("01");
  r = with({"load", "--job", job, "--image", "3", "--name", "Other"});
  EXPECT_EQ(r.status, 2);
  EXPECT_NE(r.err.find("--job brings its own"), std::string::npos) << r.err;
  // The file rebuilt: refused with both hashes, not a frame written.
  const std::string releasedHash = Sha256Hex(dir.Read("p.hex"));
  dir.Write("p.hex", DataRecord(0, {0x01, 0x03}) + DataRecord(0x200, {0x33}) + EndRecord());
  r = with({"load", "--job", job, "--image", "3"});
  EXPECT_EQ(r.status, 3);
  EXPECT_NE(r.err.find("Error Code:  1528"), std::string::npos) << r.err;
  EXPECT_NE(r.err.find("released SHA-256 " + releasedHash + ", now " + Sha256Hex(dir.Read("p.hex"))),
            std::string::npos)
      << r.err;
  EXPECT_EQ(sim.framesWithCode("01"), writes);

  // Who released and loaded what, and the run under the job.
  std::vector<std::string> seen;
  for (const RunRecord& record : Records()) {
    seen.push_back(record.operation + " " + std::to_string(record.slot) + " " + record.job);
    EXPECT_EQ(record.user, RunLogUser()) << record.operation;
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"release job 0 " + reference, "load 1 ", "load 2 " + reference,
                                            "save 1 ", "save 2 " + reference, "program 2 " + reference,
                                            "load 3 " + reference}));
}

// A job's serialization, a record or a pool of the store, is what its load writes.
TEST_F(JobCliTest, AJobsSerialRecordOrPoolGoesIntoTheSlot) {
  SimProcess sim({"--programmer", "address=2,type=6,fw=3.010,slots=4,slotsize=256,baud=115200"});
  ASSERT_TRUE(sim.ready());
  const std::string hex = dir.Write("s.hex", DataRecord(0, {0x10, 0x20}) + EndRecord());
  const std::string project = dir.Write("s.vrx", "\"Name: Serial\"\r\n\"Device: ATmega328P\"\r\n\"Mode: 1\"\r\n"
                                                  "\"File0: " + hex + "\"\r\n");
  ASSERT_EQ(Run({"job", "create", "--project", project, "--out", dir.path() + "/s.kjob"}).status, 0);
  ASSERT_EQ(Run({"pool", "create", "jobpool", "--first", "100", "--size", "4"}).status, 0);
  const int format = SerialFormatWithOrder(SerialFormatWith(0, 4), true);
  struct Case {
    const char* name;
    Json serialization;
    int count;
    std::string printed;    // in load's output
    std::string record;     // the start of serial's output
  };
  const std::vector<Case> cases = {
      {"Record", Json{{"memory", 1}, {"format", format}, {"address", 16}, {"number", "000000000003FE"}}, -1, "",
       "memory\tflash\naddress\t0x10\nsize\t4\norder\tmsb\nnext\t0000001022\t0x000003FE\n"},
      {"Pool",
       Json{{"memory", 1}, {"format", format}, {"address", 16}, {"number", "00000000000000"}, {"pool", "jobpool"}}, 5,
       "  Serial Numbers = 100 to 104 from pool jobpool\n",
       "memory\tflash\naddress\t0x10\nsize\t4\norder\tmsb\nnext\t0000000100\t0x00000064\n"},
  };
  int slot = 1;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Json doc = Json::parse(dir.Read("s.kjob"));
    doc["serialization"] = c.serialization;
    doc["image"]["count"] = c.count;
    const std::string job = dir.Write(std::string(c.name) + ".kjob", doc.dump(2));
    const std::vector<std::string> line{"--device", sim.linkPath(), "--address", "2", "--image", std::to_string(slot)};
    std::vector<std::string> args{"load", "--job", job};
    args.insert(args.end(), line.begin(), line.end());
    ProcessResult r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    if (!c.printed.empty()) {
      EXPECT_NE(r.out.find(c.printed), std::string::npos) << r.out;
    }
    args = {"serial"};
    args.insert(args.end(), line.begin(), line.end());
    r = Run(args);
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(r.out.substr(0, c.record.size()), c.record);
    ++slot;
  }
}

}  // namespace
