// The per-user settings store, by section and key under the application "Kestrin".
#pragma once

#include <string>

class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::string GetSetting(const std::string& section, const std::string& key,
                                 const std::string& defaultValue) = 0;
  virtual void SaveSetting(const std::string& section, const std::string& key,
                           const std::string& value) = 0;
  // Removes the key, so that reading it gives the default again. A store
  // that cannot remove keeps the value.
  virtual void RemoveSetting(const std::string& section, const std::string& key) {
    (void)section;
    (void)key;
  }
};
