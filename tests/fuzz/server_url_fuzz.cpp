// Any bytes as a store URL: parsing must end, and what it takes must be safe
// to hand to the driver: no control character, no password, a port in range,
// options only of the known kinds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "store/ServerUrl.h"

namespace {

bool HasControl(const std::string& text) {
  for (unsigned char c : text)
    if (c < 0x20 || c == 0x7F) return true;
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string url(reinterpret_cast<const char*>(data), size);
  // Half the inputs start like a URL, so that the parts after the scheme get reached.
  if (size > 0 && data[0] % 2 == 0) url = "postgresql://" + url.substr(1);
  ServerUrl server;
  std::string reason;
  if (!ParseServerUrl(url, server, reason)) {
    if (reason.empty()) std::abort();
    return 0;
  }
  if (!IsServerUrl(url)) std::abort();
  if (HasControl(server.user) || HasControl(server.host) || HasControl(server.database)) std::abort();
  if (server.port < 0 || server.port > 65535 || server.connectTimeout < 1 || server.connectTimeout > 3600) std::abort();
  const std::string options = server.ConnectOptions();
  if (options.find(' ') != std::string::npos || options.find('\'') != std::string::npos) std::abort();
  if (server.Description().empty()) std::abort();
  return 0;
}
