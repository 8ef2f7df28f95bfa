#include "store/ServerUrl.h"

#include <cstddef>

namespace {

constexpr size_t MaxUrlLength = 4096;

bool StartsWithNoCase(const std::string& text, const std::string& prefix) {
  if (text.size() < prefix.size()) return false;
  for (size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The length of the scheme with its "://", 0 when there is none we take.
size_t SchemeLength(const std::string& url) {
  if (StartsWithNoCase(url, "postgresql://")) return 13;
  if (StartsWithNoCase(url, "postgres://")) return 11;
  return 0;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Percent-decodes one part; control characters, decoded or not, are refused
// since libpq's options and the messages that show them have no room for them.
bool Decode(const std::string& part, const char* what, std::string& out, std::string& reason) {
  out.clear();
  for (size_t i = 0; i < part.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(part[i]);
    if (c == '%') {
      const int high = i + 2 < part.size() ? HexValue(part[i + 1]) : -1;
      const int low = i + 2 < part.size() ? HexValue(part[i + 2]) : -1;
      if (high < 0 || low < 0) {
        reason = std::string("the ") + what + " has a bad percent escape";
        return false;
      }
      c = static_cast<unsigned char>(high * 16 + low);
      i += 2;
    }
    if (c < 0x20 || c == 0x7F) {
      reason = std::string("the ") + what + " holds a control character";
      return false;
    }
    out.push_back(static_cast<char>(c));
  }
  return true;
}

bool ParseNumber(const std::string& text, long minimum, long maximum, long& value) {
  if (text.empty() || text.size() > 9) return false;
  value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  return value >= minimum && value <= maximum;
}

bool ParsePort(const std::string& text, int& port, std::string& reason) {
  long value = 0;
  if (!ParseNumber(text, 1, 65535, value)) {
    reason = "the port \"" + text + "\" is not a number from 1 to 65535";
    return false;
  }
  port = static_cast<int>(value);
  return true;
}

const char* const PasswordReason =
    "the URL holds a password; keep it in the PostgreSQL password file (~/.pgpass), never in the URL or the settings";

bool TakeParameter(const std::string& key, const std::string& value, ServerUrl& server, std::string& reason) {
  if (key == "host") {
    if (value.find(',') != std::string::npos) {
      reason = "several hosts are not supported; name one";
      return false;
    }
    server.host = value;
  } else if (key == "port") {
    return ParsePort(value, server.port, reason);
  } else if (key == "dbname") {
    server.database = value;
  } else if (key == "user") {
    server.user = value;
  } else if (key == "password") {
    reason = PasswordReason;
    return false;
  } else if (key == "connect_timeout") {
    long seconds = 0;
    if (!ParseNumber(value, 1, 3600, seconds)) {
      reason = "connect_timeout \"" + value + "\" is not a number of seconds from 1 to 3600";
      return false;
    }
    server.connectTimeout = static_cast<int>(seconds);
  } else if (key == "sslmode") {
    static const char* const modes[] = {"disable", "allow", "prefer", "require", "verify-ca", "verify-full"};
    for (const char* mode : modes) {
      if (value == mode) {
        server.sslMode = value;
        return true;
      }
    }
    reason = "sslmode \"" + value + "\" is not one of disable, allow, prefer, require, verify-ca, verify-full";
    return false;
  } else {
    reason = "the URL parameter \"" + key + "\" is not one Kestrin uses (host, port, dbname, user, connect_timeout, sslmode)";
    return false;
  }
  return true;
}

bool ParseQuery(const std::string& query, ServerUrl& server, std::string& reason) {
  size_t start = 0;
  while (start <= query.size()) {
    size_t end = query.find('&', start);
    if (end == std::string::npos) end = query.size();
    const std::string pair = query.substr(start, end - start);
    start = end + 1;
    if (pair.empty()) continue;
    const size_t equals = pair.find('=');
    if (equals == std::string::npos) {
      reason = "the URL parameter \"" + pair.substr(0, 64) + "\" has no value";
      return false;
    }
    std::string key, value;
    if (!Decode(pair.substr(0, equals), "parameter name", key, reason) ||
        !Decode(pair.substr(equals + 1), "parameter value", value, reason) ||
        !TakeParameter(key, value, server, reason))
      return false;
  }
  return true;
}

bool ParseHostPort(const std::string& hostPort, ServerUrl& server, std::string& reason) {
  if (hostPort.find(',') != std::string::npos) {
    reason = "several hosts are not supported; name one";
    return false;
  }
  std::string host = hostPort, port;
  if (!hostPort.empty() && hostPort[0] == '[') {
    const size_t close = hostPort.find(']');
    if (close == std::string::npos) {
      reason = "the IPv6 address has no closing ]";
      return false;
    }
    host = hostPort.substr(1, close - 1);
    const std::string after = hostPort.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') {
        reason = "the IPv6 address is followed by \"" + after.substr(0, 64) + "\"";
        return false;
      }
      port = after.substr(1);
      if (port.empty()) {
        reason = "the port after : is missing";
        return false;
      }
    }
  } else {
    const size_t colon = hostPort.find(':');
    if (colon != std::string::npos) {
      host = hostPort.substr(0, colon);
      port = hostPort.substr(colon + 1);
      if (port.empty()) {
        reason = "the port after : is missing";
        return false;
      }
    }
  }
  if (!Decode(host, "host", server.host, reason)) return false;
  return port.empty() || ParsePort(port, server.port, reason);
}

}  // namespace

bool IsServerUrl(const std::string& url) { return SchemeLength(url) != 0; }

bool ParseServerUrl(const std::string& url, ServerUrl& server, std::string& reason) {
  server = ServerUrl();
  if (url.size() > MaxUrlLength) {
    reason = "the URL is longer than " + std::to_string(MaxUrlLength) + " characters";
    return false;
  }
  const size_t scheme = SchemeLength(url);
  if (scheme == 0) {
    reason = "not a PostgreSQL URL: it must start with postgresql:// (e.g. postgresql://kestrin@dbhost/line)";
    return false;
  }
  std::string rest = url.substr(scheme);
  std::string query;
  const size_t question = rest.find('?');
  if (question != std::string::npos) {
    query = rest.substr(question + 1);
    rest.resize(question);
  }
  std::string path;
  bool hasPath = false;
  const size_t slash = rest.find('/');
  if (slash != std::string::npos) {
    path = rest.substr(slash + 1);
    rest.resize(slash);
    hasPath = true;
  }
  std::string hostPort = rest;
  const size_t at = rest.rfind('@');
  if (at != std::string::npos) {
    const std::string userInfo = rest.substr(0, at);
    hostPort = rest.substr(at + 1);
    if (userInfo.find(':') != std::string::npos) {
      reason = PasswordReason;
      return false;
    }
    if (!Decode(userInfo, "user name", server.user, reason)) return false;
  }
  if (!ParseHostPort(hostPort, server, reason)) return false;
  if (hasPath && !Decode(path, "database name", server.database, reason)) return false;
  if (!ParseQuery(query, server, reason)) return false;
  return true;
}

std::string ServerUrl::Description() const {
  std::string text = user.empty() ? std::string() : user + "@";
  const bool socket = host.empty() || host[0] == '/';
  const std::string portText = port != 0 ? std::to_string(port) : std::string();
  if (!socket) {
    text += host.find(':') != std::string::npos ? "[" + host + "]" : host;
    if (port != 0) text += ":" + portText;
  }
  text += "/" + database;
  if (!host.empty() && socket) {
    text += " (socket " + host + (port != 0 ? ", port " + portText : std::string()) + ")";
  } else if (socket && port != 0) {
    text += " (port " + portText + ")";
  }
  return text;
}

std::string ServerUrl::ConnectOptions() const {
  std::string options = "connect_timeout=" + std::to_string(connectTimeout);
  if (!sslMode.empty()) options += ";sslmode=" + sslMode;
  return options;
}
