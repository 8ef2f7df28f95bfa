// Asks the operator for a password in a field that does not show what is typed.
#pragma once

#include <string>

class PasswordPrompt {
 public:
  virtual ~PasswordPrompt() = default;
  // `text` says what the password is for and, after a failed try, why it
  // failed; false when the operator cancelled.
  virtual bool Ask(const std::string& title, const std::string& text, std::string& password) = 0;
};
