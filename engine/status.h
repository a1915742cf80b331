#pragma once
// How the code below the window says that something was not done, and why.
// A Status is either done or a failure with its reason, a short text for
// the user ("the path names a folder", "truncated data") that ends up in a
// status text or the line on standard error.  A Result<T> is a value or the
// failed Status that stopped it.

#include <optional>
#include <string>
#include <utility>

namespace qv {

// The reason given for a step that ran out of memory, in every layer, so
// that the user meets one text for one cause.
inline constexpr const char* kNotEnoughMemory = "not enough memory";

class [[nodiscard]] Status {
 public:
  // Done.
  Status() = default;

  static Status failure(std::string reason) { return Status(std::move(reason)); }

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  // Why it failed; empty when done.
  const std::string& reason() const { return reason_; }

 private:
  explicit Status(std::string reason) : failed_(true), reason_(std::move(reason)) {}

  // A flag of its own, not an empty reason: a failure whose reason is
  // missing must still count as one.
  bool failed_ = false;
  std::string reason_;
};

template <class T>
class [[nodiscard]] Result {
 public:
  // Both implicit, so a function returns its value or its failure as it is.
  Result(T value) : value_(std::move(value)) {}
  // A Status that says done carries no value: it is kept as a failure
  // without a reason, so a Result without a value never reads as ok.
  Result(Status failed) : status_(failed.ok() ? Status::failure({}) : std::move(failed)) {}

  bool ok() const { return value_.has_value(); }
  explicit operator bool() const { return ok(); }

  // The value; only when ok.
  T& operator*() & { return *value_; }
  const T& operator*() const& { return *value_; }
  T&& operator*() && { return *std::move(value_); }
  T* operator->() { return &*value_; }
  const T* operator->() const { return &*value_; }

  // Done when ok; otherwise the failure and its reason.
  const Status& status() const { return status_; }
  const std::string& reason() const { return status_.reason(); }

 private:
  std::optional<T> value_;
  Status status_;
};

}  // namespace qv
