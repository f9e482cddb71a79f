// Errors raised by the engine. Messages are English, UTF-8, and never carry a
// stored password; the data layer above turns the code into the user's text.
#pragma once

#include <stdexcept>
#include <string>

namespace jet {

enum class ErrorCode {
  Io,              // the operating system refused a read or a write
  NotADatabase,    // not a Jet 3 / Jet 4 file at all
  Unsupported,     // a Jet file, or a construct in it, that this engine does not handle
  WrongPassword,   // the database password does not match
  Corrupt,         // a structure in the file is damaged
  NotFound,        // no table, view, column or row of that name
  Constraint,      // a write would break a unique index, a required column or a relationship
  ReadOnly,        // the file or its folder cannot be written
  Locked,          // another writer holds the file
};

class Error : public std::runtime_error {
 public:
  Error(ErrorCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  ErrorCode code() const noexcept { return code_; }

 private:
  ErrorCode code_;
};

}  // namespace jet
