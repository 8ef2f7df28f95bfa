#include "store/Store.h"

#include <cstdlib>
#include <filesystem>

#include "platform/SettingsStore.h"
#include "state/Bindings.h"
#include "store/ServerUrl.h"
#include "store/SqlStore.h"

std::string StoreUrl(const std::string& commandLineUrl) {
  if (!commandLineUrl.empty()) return commandLineUrl;
  const char* environment = std::getenv("KESTRIN_STORE");
  if (environment != nullptr && *environment != '\0') return environment;
  return Settings != nullptr ? Settings->GetSetting("Store", "Url", "") : std::string();
}

std::string LocalStorePath(const std::string& dataFolder) {
  const std::string folder = dataFolder + "/Kestrin";
  std::error_code ignored;   // a folder that cannot be made is reported when the file is opened
  std::filesystem::create_directories(folder, ignored);
  return folder + "/kestrin.db";
}

std::unique_ptr<Store> Store::Open(const std::string& url, const std::string& localPath, std::string& reason) {
  if (url.empty()) return SqlStore::OpenLocal(localPath, reason);
  ServerUrl server;
  if (!ParseServerUrl(url, server, reason)) {
    reason = "store URL: " + reason;
    return nullptr;
  }
  return SqlStore::OpenServer(server, localPath, reason);
}
