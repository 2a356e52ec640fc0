// Expected failures travel as values. An Error carries the message the user
// sees first and, when a lower-level failure caused it, that failure's text as
// a chain of causes. Only the command entry prints them ("Error: …" then
// "Caused by:"), so nothing below it ever exits the process.
#pragma once

#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <fmt/format.h>

namespace pw {

class Error {
 public:
  explicit Error(std::string message) : message_(std::move(message)) {}

  const std::string& message() const { return message_; }
  const std::vector<std::string>& causes() const { return causes_; }

  // The error on one line, for an answer that is not a terminal: its
  // message, then each cause after ": ".
  std::string text() const {
    std::string out = message_;
    for (const auto& cause : causes_) out += ": " + cause;
    return out;
  }

  // Wraps this error under a higher-level message: the current message
  // becomes the first cause.
  Error context(std::string message) const {
    Error outer(std::move(message));
    outer.causes_.push_back(message_);
    outer.causes_.insert(outer.causes_.end(), causes_.begin(), causes_.end());
    return outer;
  }

  // Adds a lower-level cause (for example the system error text).
  Error caused_by(std::string cause) const {
    Error copy = *this;
    copy.causes_.push_back(std::move(cause));
    return copy;
  }

 private:
  std::string message_;
  std::vector<std::string> causes_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::move(value)) {}  // NOLINT: implicit on purpose
  Result(Error error) : v_(std::move(error)) {}  // NOLINT

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T& operator*() & { return value(); }
  const T& operator*() const& { return value(); }
  T* operator->() { return &value(); }
  const T* operator->() const { return &value(); }

  const Error& error() const { return std::get<1>(v_); }

 private:
  std::variant<T, Error> v_;
};

template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error error) : error_(std::move(error)), failed_(true) {}  // NOLINT

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const Error& error() const { return error_; }

 private:
  Error error_{""};
  bool failed_ = false;
};

using Status = Result<void>;

inline Status success() { return {}; }

// An error built from the current errno, worded like the system's own text.
Error system_error(int errnum);

}  // namespace pw

// `{}` of an Error shows its own message, as a one-line display would.
template <>
struct fmt::formatter<pw::Error> : fmt::formatter<std::string> {
  template <class Ctx>
  auto format(const pw::Error& e, Ctx& ctx) const {
    return fmt::formatter<std::string>::format(e.message(), ctx);
  }
};
