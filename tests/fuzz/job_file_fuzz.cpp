// Any bytes as a job file's text: reading must end without a crash, say why
// it refused, and a job it takes must read back the same from its own text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "production/JobFile.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  ReleasedJob job;
  std::string reason;
  if (!ParseJobText(text, job, reason)) {
    if (reason.empty()) std::abort();
    return 0;
  }
  if (job.files.empty() || job.files.size() > 4) std::abort();
  for (const JobInput& f : job.files) {
    if (f.sha256.size() != 64 || f.path.empty()) std::abort();
  }
  const std::string written = JobText(job);
  ReleasedJob again;
  if (!ParseJobText(written, again, reason)) std::abort();
  if (JobText(again) != written) std::abort();
  return 0;
}
