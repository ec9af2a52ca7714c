// The failure to open an output file: "cannot open output file", with the
// reason where one is known, kept apart for the callers that tell it (the
// fixed routines keep the plain message). R-free.
#pragma once

#include <cstring>
#include <stdexcept>
#include <string>

namespace quillet {

class open_failure : public std::runtime_error {
 public:
  // `reason`, a literal, says why where the system's error would not (a
  // pipe no process reads); otherwise `error`, the errno value of the
  // failed call, does, unless it is 0.
  explicit open_failure(const char *reason = nullptr, int error = 0)
      : std::runtime_error("cannot open output file"), reason_(reason), error_(error) {}
  // Why, in words, or "" when nothing was told.
  std::string reason() const {
    if (reason_ != nullptr) return reason_;
    return error_ != 0 ? std::strerror(error_) : "";
  }
  // "cannot open output file: <reason>", or the plain message.
  std::string with_reason() const {
    const std::string why = reason();
    return why.empty() ? what() : std::string(what()) + ": " + why;
  }

 private:
  const char *reason_;
  int error_;
};

}  // namespace quillet
