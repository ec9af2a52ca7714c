// The failure to open an output file, carrying the system's reason (an errno
// value) beside the plain text, for the messages that name the path and why.
// R-free.
#pragma once

#include <stdexcept>

namespace quillet {

class output_open_error : public std::runtime_error {
 public:
  explicit output_open_error(int error) : std::runtime_error("cannot open output file"), error_(error) {}
  // The errno value of the failed call; 0 when none was told.
  int error() const { return error_; }

 private:
  int error_;
};

}  // namespace quillet
