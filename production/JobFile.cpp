#include "production/JobFile.h"

#include <sodium.h>

#include <algorithm>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

namespace {

using Json = nlohmann::ordered_json;

constexpr const char* FormatName = "kestrin-job";
constexpr int FormatVersion = 1;
// A job is a few dozen values, two levels deep: anything deeper or larger is
// refused before the document is built.
constexpr int MaxDepth = 6;
constexpr size_t MaxValues = 4096;
constexpr size_t MaxTextBytes = 4096;   // a path, a name, a note
constexpr uint64_t MaxInputBytes = uint64_t{64} << 20;   // MaxInputFileBytes of the build files

// Checks depth and size while the text is read, so that no input builds a
// large or deep document.
class BoundedSax : public nlohmann::json_sax<Json> {
 public:
  bool null() override { return Value(); }
  bool boolean(bool) override { return Value(); }
  bool number_integer(number_integer_t) override { return Value(); }
  bool number_unsigned(number_unsigned_t) override { return Value(); }
  bool number_float(number_float_t, const string_t&) override { return Value(); }
  bool string(string_t& s) override { return s.size() <= MaxTextBytes && Value(); }
  bool binary(binary_t&) override { return false; }
  bool start_object(std::size_t) override { return Open(); }
  bool key(string_t& k) override { return k.size() <= MaxTextBytes; }
  bool end_object() override { return Close(); }
  bool start_array(std::size_t) override { return Open(); }
  bool end_array() override { return Close(); }
  bool parse_error(std::size_t, const std::string&, const nlohmann::detail::exception&) override { return false; }

 private:
  bool Value() { return ++values_ <= MaxValues; }
  bool Open() { return ++depth_ <= MaxDepth && Value(); }
  bool Close() {
    --depth_;
    return true;
  }
  int depth_ = 0;
  size_t values_ = 0;
};

std::string HexByte(uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

std::string SerialNumberText(const std::array<uint8_t, 7>& number) {
  std::string text;
  for (size_t i = number.size(); i-- > 0;) text += HexByte(number[i]);
  return text;
}

const char* OptionKindName(OptionBitsKind kind) {
  switch (kind) {
    case OptionBitsKind::Z8Encore: return "Z8 Encore!";
    case OptionBitsKind::Zneo: return "ZNEO";
    case OptionBitsKind::Zlf: return "ZLF645";
    case OptionBitsKind::None: break;
  }
  return "";
}

// The bytes each kind of option bytes holds (OptionBits.h).
size_t OptionByteCount(OptionBitsKind kind) { return kind == OptionBitsKind::Zneo ? 4 : 2; }

Json InputJson(const JobInput& input) {
  return Json{{"path", input.path}, {"size", input.size}, {"sha256", input.sha256}};
}

// Reading: each step names what is wrong, the first fault ends it.
class Reader {
 public:
  explicit Reader(std::string& reason) : reason_(reason) {}

  bool Fail(const std::string& why) {
    if (reason_.empty()) reason_ = why;
    return false;
  }
  const Json* Member(const Json& object, const char* key, const std::string& where, bool required = true) {
    const auto it = object.find(key);
    if (it == object.end()) {
      if (required) Fail(where + " has no \"" + key + "\"");
      return nullptr;
    }
    return &*it;
  }
  bool Object(const Json& object, const char* key, const std::string& where, const Json*& out) {
    out = Member(object, key, where);
    if (!out) return false;
    return out->is_object() || Fail(where + "." + key + " is not an object");
  }
  bool Text(const Json& object, const char* key, const std::string& where, std::string& out, size_t maxBytes,
            bool required = true) {
    const Json* v = Member(object, key, where, required);
    if (!v) return !required;
    if (!v->is_string()) return Fail(where + "." + key + " is not a text");
    const std::string& text = v->get_ref<const std::string&>();
    if (text.size() > maxBytes) return Fail(where + "." + key + " is longer than " + std::to_string(maxBytes) + " bytes");
    if (text.find('\0') != std::string::npos) return Fail(where + "." + key + " holds a NUL character");
    out = text;
    return true;
  }
  bool Whole(const Json& object, const char* key, const std::string& where, int64_t low, int64_t high,
             int64_t& out, bool required = true) {
    const Json* v = Member(object, key, where, required);
    if (!v) return !required;
    if (v->is_number_unsigned()) {
      const uint64_t u = v->get<uint64_t>();
      if (u > static_cast<uint64_t>(std::numeric_limits<int64_t>::max())) return OutOfRange(where, key, low, high);
      out = static_cast<int64_t>(u);
    } else if (v->is_number_integer()) {
      out = v->get<int64_t>();
    } else {
      return Fail(where + "." + key + " is not a whole number");
    }
    return (out >= low && out <= high) || OutOfRange(where, key, low, high);
  }
  bool Flag(const Json& object, const char* key, const std::string& where, bool& out, bool required = true) {
    const Json* v = Member(object, key, where, required);
    if (!v) return !required;
    if (!v->is_boolean()) return Fail(where + "." + key + " is not true or false");
    out = v->get<bool>();
    return true;
  }
  // Hex digits, a fixed number of them; upper case where `upper`.
  bool HexText(const Json& object, const char* key, const std::string& where, size_t digits, bool upper,
               std::string& out) {
    if (!Text(object, key, where, out, digits)) return false;
    const bool fits = out.size() == digits && std::all_of(out.begin(), out.end(), [upper](char c) {
                        return (c >= '0' && c <= '9') || (upper ? (c >= 'A' && c <= 'F') : (c >= 'a' && c <= 'f'));
                      });
    return fits || Fail(where + "." + key + " is not " + std::to_string(digits) + (upper ? " upper" : " lower") +
                        "-case hex digits");
  }
  bool HexBytes(const Json& object, const char* key, const std::string& where, size_t low, size_t high,
                std::vector<uint8_t>& out) {
    const Json* v = Member(object, key, where);
    if (!v) return false;
    if (!v->is_array() || v->size() < low || v->size() > high) {
      return Fail(where + "." + key + " is not a list of " + std::to_string(low) + " to " + std::to_string(high) +
                  " bytes");
    }
    out.clear();
    for (const Json& b : *v) {
      const std::string text = b.is_string() ? b.get<std::string>() : std::string();
      unsigned value = 0;
      if (text.size() != 2 || !std::isxdigit(static_cast<unsigned char>(text[0])) ||
          !std::isxdigit(static_cast<unsigned char>(text[1])) || std::sscanf(text.c_str(), "%2x", &value) != 1) {
        return Fail(where + "." + key + " holds something other than a byte in two hex digits");
      }
      out.push_back(static_cast<uint8_t>(value));
    }
    return true;
  }
  bool Input(const Json& v, const std::string& where, JobInput& out) {
    if (!v.is_object()) return Fail(where + " is not an object");
    int64_t size = 0;
    if (!Text(v, "path", where, out.path, MaxTextBytes) ||
        !Whole(v, "size", where, 0, static_cast<int64_t>(MaxInputBytes), size) ||
        !HexText(v, "sha256", where, 64, false, out.sha256)) {
      return false;
    }
    if (out.path.empty()) return Fail(where + ".path is empty");
    out.size = static_cast<uint64_t>(size);
    return true;
  }

 private:
  std::string& reason_;
  bool OutOfRange(const std::string& where, const char* key, int64_t low, int64_t high) {
    return Fail(where + "." + key + " is not between " + std::to_string(low) + " and " + std::to_string(high));
  }
};

bool ReadJob(const Json& doc, ReleasedJob& job, Reader& r) {
  if (!doc.is_object()) return r.Fail("the text is no JSON object");
  std::string format;
  int64_t version = 0;
  if (!r.Text(doc, "format", "job", format, 64)) return false;
  if (format != FormatName) return r.Fail("job.format is not \"" + std::string(FormatName) + "\"");
  if (!r.Whole(doc, "version", "job", FormatVersion, FormatVersion, version)) return false;

  const Json* image = nullptr;
  if (!r.Object(doc, "image", "job", image)) return false;
  int64_t type = 0, mode = 0, freq = 0, voltage = 0, count = 0;
  if (!r.Text(*image, "name", "image", job.name, 256) || !r.Text(*image, "family", "image", job.family, 256) ||
      !r.Text(*image, "device", "image", job.device, 256) ||
      !r.Whole(*image, "programmerType", "image", 1, 31, type) ||
      !r.Whole(*image, "mode", "image", 0, 32767, mode) || !r.Whole(*image, "freq", "image", 0, 32767, freq) ||
      !r.Whole(*image, "voltage", "image", 0, 255, voltage) ||
      !r.Flag(*image, "readProtect", "image", job.readProtect) ||
      !r.Whole(*image, "count", "image", -1, std::numeric_limits<int32_t>::max(), count) ||
      !r.Text(*image, "secondName", "image", job.secondName, 256, false)) {
    return false;
  }
  if (job.family.empty() || job.device.empty()) return r.Fail("image names no family or device");
  if (count == 0) return r.Fail("image.count is 0: -1 is no limit");
  job.programmerType = static_cast<int>(type);
  job.mode = static_cast<int16_t>(mode);
  job.freq = static_cast<int16_t>(freq);
  job.voltage = static_cast<uint8_t>(voltage);
  job.count = static_cast<int32_t>(count);

  const Json* files = r.Member(doc, "files", "job");
  if (!files) return false;
  if (!files->is_array() || files->empty() || files->size() > 4) return r.Fail("job.files is not a list of one to four files");
  job.files.clear();
  for (size_t i = 0; i < files->size(); ++i) {
    JobInput input;
    if (!r.Input((*files)[i], "files[" + std::to_string(i) + "]", input)) return false;
    job.files.push_back(input);
  }
  job.secondFile.reset();
  if (const Json* second = r.Member(doc, "secondFile", "job", false)) {
    JobInput input;
    if (!r.Input(*second, "secondFile", input)) return false;
    job.secondFile = input;
  }

  job.hasFuses = false;
  if (const Json* options = r.Member(doc, "deviceOptions", "job", false)) {
    if (!options->is_object()) return r.Fail("job.deviceOptions is not an object");
    int64_t osccal = 0, osccalAddress = 0, part = 0, jtagVersion = 0;
    if (!r.HexBytes(*options, "fuses", "deviceOptions", 1, 9, job.fuses) ||
        !r.Whole(*options, "osccal", "deviceOptions", 0, 255, osccal) ||
        !r.Whole(*options, "osccalAddress", "deviceOptions", 0, std::numeric_limits<int32_t>::max(), osccalAddress) ||
        !r.Flag(*options, "avr32Security", "deviceOptions", job.avr32Security) ||
        !r.Flag(*options, "jtagId", "deviceOptions", job.jtagId) ||
        !r.Whole(*options, "jtagPart", "deviceOptions", 0, 0xFFFF, part) ||
        !r.Whole(*options, "jtagVersion", "deviceOptions", 0, 15, jtagVersion)) {
      return false;
    }
    job.hasFuses = true;
    job.osccalOpt = static_cast<uint8_t>(osccal);
    job.osccalAddress = static_cast<int32_t>(osccalAddress);
    job.jtagPart = static_cast<int32_t>(part);
    job.jtagVersion = static_cast<int32_t>(jtagVersion);
  }

  job.optionKind = OptionBitsKind::None;
  job.optionBytes.clear();
  if (const Json* option = r.Member(doc, "optionBytes", "job", false)) {
    if (!option->is_object()) return r.Fail("job.optionBytes is not an object");
    std::string kind;
    if (!r.Text(*option, "kind", "optionBytes", kind, 32)) return false;
    for (OptionBitsKind k : {OptionBitsKind::Z8Encore, OptionBitsKind::Zneo, OptionBitsKind::Zlf}) {
      if (kind == OptionKindName(k)) job.optionKind = k;
    }
    if (job.optionKind == OptionBitsKind::None) return r.Fail("optionBytes.kind is not Z8 Encore!, ZNEO or ZLF645");
    const size_t n = OptionByteCount(job.optionKind);
    if (!r.HexBytes(*option, "bytes", "optionBytes", n, n, job.optionBytes)) return false;
  }

  job.serial.reset();
  job.serialPool.clear();
  if (const Json* serial = r.Member(doc, "serialization", "job", false)) {
    if (!serial->is_object()) return r.Fail("job.serialization is not an object");
    SerialRecord record;
    int64_t memory = 0, format = 0, address = 0;
    std::string number;
    if (!r.Whole(*serial, "memory", "serialization", 0, 255, memory) ||
        !r.Whole(*serial, "format", "serialization", 0, 255, format) ||
        !r.Whole(*serial, "address", "serialization", 0, std::numeric_limits<int32_t>::max(), address) ||
        !r.HexText(*serial, "number", "serialization", 14, true, number) ||
        !r.Text(*serial, "pool", "serialization", job.serialPool, 256, false)) {
      return false;
    }
    record.memory = static_cast<uint8_t>(memory);
    record.format = static_cast<uint8_t>(format);
    record.address = static_cast<int32_t>(address);
    for (size_t i = 0; i < record.number.size(); ++i) {
      record.number[record.number.size() - 1 - i] =
          static_cast<uint8_t>(std::stoul(number.substr(i * 2, 2), nullptr, 16));
    }
    job.serial = record;
  }

  const Json* checksums = nullptr;
  if (!r.Object(doc, "checksums", "job", checksums) ||
      !r.HexText(*checksums, "file", "checksums", 8, true, job.fileChecksum) ||
      !r.HexText(*checksums, "entireImage", "checksums", 8, true, job.entireImageChecksum)) {
    return false;
  }
  const Json* release = nullptr;
  return r.Object(doc, "release", "job", release) && r.Text(*release, "user", "release", job.releasedBy, 256) &&
         r.Text(*release, "time", "release", job.releasedAt, 64) &&
         r.Text(*release, "station", "release", job.station, 256) &&
         r.Text(*release, "note", "release", job.note, MaxTextBytes);
}

}  // namespace

std::string JobText(const ReleasedJob& job) {
  Json image{{"name", job.name},       {"programmerType", job.programmerType},
             {"family", job.family},   {"device", job.device},
             {"mode", job.mode},       {"freq", job.freq},
             {"voltage", job.voltage}, {"readProtect", job.readProtect},
             {"count", job.count}};
  if (!job.secondName.empty()) image["secondName"] = job.secondName;
  Json doc{{"format", FormatName}, {"version", FormatVersion}, {"image", image}};
  Json files = Json::array();
  for (const JobInput& f : job.files) files.push_back(InputJson(f));
  doc["files"] = files;
  if (job.secondFile) doc["secondFile"] = InputJson(*job.secondFile);
  if (job.hasFuses) {
    Json fuses = Json::array();
    for (uint8_t b : job.fuses) fuses.push_back(HexByte(b));
    doc["deviceOptions"] = Json{{"fuses", fuses},
                                {"osccal", job.osccalOpt},
                                {"osccalAddress", job.osccalAddress},
                                {"avr32Security", job.avr32Security},
                                {"jtagId", job.jtagId},
                                {"jtagPart", job.jtagPart},
                                {"jtagVersion", job.jtagVersion}};
  }
  if (job.optionKind != OptionBitsKind::None) {
    Json bytes = Json::array();
    for (uint8_t b : job.optionBytes) bytes.push_back(HexByte(b));
    doc["optionBytes"] = Json{{"kind", OptionKindName(job.optionKind)}, {"bytes", bytes}};
  }
  if (job.serial) {
    Json serial{{"memory", job.serial->memory},
                {"format", job.serial->format},
                {"address", job.serial->address},
                {"number", SerialNumberText(job.serial->number)}};
    if (!job.serialPool.empty()) serial["pool"] = job.serialPool;
    doc["serialization"] = serial;
  }
  doc["checksums"] = Json{{"file", job.fileChecksum}, {"entireImage", job.entireImageChecksum}};
  doc["release"] = Json{{"user", job.releasedBy}, {"time", job.releasedAt}, {"station", job.station}, {"note", job.note}};
  // Texts that are not UTF-8 are refused before a release; here they are replaced rather than thrown on.
  return doc.dump(2, ' ', false, Json::error_handler_t::replace) + "\n";
}

bool ParseJobText(const std::string& text, ReleasedJob& job, std::string& reason) {
  reason.clear();
  if (text.size() > MaxJobFileBytes) {
    reason = "longer than " + std::to_string(MaxJobFileBytes) + " bytes";
    return false;
  }
  BoundedSax bounds;
  if (!Json::sax_parse(text, &bounds, nlohmann::detail::input_format_t::json, true, false)) {
    reason = "not JSON text, or deeper or larger than a job";
    return false;
  }
  const Json doc = Json::parse(text, nullptr, false);
  if (doc.is_discarded()) {
    reason = "not JSON text";
    return false;
  }
  ReleasedJob read;
  Reader r(reason);
  if (!ReadJob(doc, read, r)) return false;
  job = read;
  return true;
}

std::string Sha256Hex(const std::string& bytes) {
  static const bool ready = sodium_init() >= 0;
  (void)ready;
  unsigned char digest[crypto_hash_sha256_BYTES];
  crypto_hash_sha256(digest, reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size());
  static const char digits[] = "0123456789abcdef";
  std::string text;
  for (unsigned char b : digest) {
    text += digits[b >> 4];
    text += digits[b & 15];
  }
  return text;
}
