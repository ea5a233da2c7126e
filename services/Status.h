// The outcome of a core operation: success, or a kind of failure with a
// message for the user. Core code never throws, exits or opens a dialog: it
// returns a Status, and the front end decides what to show. System errors are translated into a
// Status once, where they happen (platform/).
#pragma once

#include <string>
#include <utility>

namespace services {

class Status {
 public:
  enum class Code { Ok, NotFound, AccessDenied, Exists, NoSpace, Busy, Corrupt, InvalidInput, IoError };

  // Success.
  Status() = default;

  static Status Ok() { return Status(); }
  static Status NotFound(std::string message) { return Status(Code::NotFound, std::move(message)); }
  static Status AccessDenied(std::string message) { return Status(Code::AccessDenied, std::move(message)); }
  static Status Exists(std::string message) { return Status(Code::Exists, std::move(message)); }
  static Status NoSpace(std::string message) { return Status(Code::NoSpace, std::move(message)); }
  static Status Busy(std::string message) { return Status(Code::Busy, std::move(message)); }
  static Status Corrupt(std::string message) { return Status(Code::Corrupt, std::move(message)); }
  static Status InvalidInput(std::string message) { return Status(Code::InvalidInput, std::move(message)); }
  static Status IoError(std::string message) { return Status(Code::IoError, std::move(message)); }

  bool ok() const { return code_ == Code::Ok; }
  Code code() const { return code_; }
  // Why it failed, in words for the user; empty on success.
  const std::string& message() const { return message_; }

 private:
  Status(Code code, std::string message) : code_(code), message_(std::move(message)) {}

  Code code_ = Code::Ok;
  std::string message_;
};

}  // namespace services
