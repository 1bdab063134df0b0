// Result<T>: a value or the error message the user sees. Errors travel as values, never as exceptions.
#pragma once

#include <string>
#include <utility>
#include <variant>

// What kind of failure an error is, for whoever answers a request with it (app/ gives each kind its
// HTTP status in one place). An error that says nothing else is a refusal of what was asked.
enum class ErrorKind {
  Refused,      // the request or what it carries is not acceptable
  Missing,      // what it names is not there (any more)
  Changed,      // what it names has changed since it was listed
  TooLarge,     // what it names is over a size limit
  Undecodable,  // the picture cannot be decoded
  Internal,     // a step of our own failed (encoding, a helper process)
  Upstream,     // the remote archive failed
};

struct Error {
  std::string message;
  ErrorKind kind = ErrorKind::Refused;
};

inline Error err(std::string message) { return Error{std::move(message)}; }
inline Error err(ErrorKind kind, std::string message) { return Error{std::move(message), kind}; }

template <class T>
class [[nodiscard]] Result {
 public:
  Result(T value) : v_(std::in_place_index<0>, std::move(value)) {}
  Result(Error e) : v_(std::in_place_index<1>, std::move(e)) {}

  bool ok() const { return v_.index() == 0; }
  explicit operator bool() const { return ok(); }

  T& value() & { return std::get<0>(v_); }
  const T& value() const& { return std::get<0>(v_); }
  T&& value() && { return std::get<0>(std::move(v_)); }
  T* operator->() { return &std::get<0>(v_); }
  const T* operator->() const { return &std::get<0>(v_); }
  T& operator*() & { return std::get<0>(v_); }
  const T& operator*() const& { return std::get<0>(v_); }

  const std::string& error() const { return std::get<1>(v_).message; }
  ErrorKind errorKind() const { return std::get<1>(v_).kind; }
  Error takeError() && { return std::get<1>(std::move(v_)); }

 private:
  std::variant<T, Error> v_;
};

// Result<void>: success or an error message.
template <>
class [[nodiscard]] Result<void> {
 public:
  Result() = default;
  Result(Error e) : failed_(true), e_(std::move(e)) {}

  bool ok() const { return !failed_; }
  explicit operator bool() const { return ok(); }
  const std::string& error() const { return e_.message; }
  ErrorKind errorKind() const { return e_.kind; }
  Error takeError() && { return std::move(e_); }

 private:
  bool failed_ = false;
  Error e_;
};

using Status = Result<void>;
