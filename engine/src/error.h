// The error value shared by every reader and loader, and the Result type that carries it.
#pragma once

#include <expected>
#include <string>
#include <utility>

namespace gw {

enum class ErrorKind { NotFound, InvalidData, Other };

struct Error {
  ErrorKind kind = ErrorKind::Other;
  std::string message;
};

template <class T>
using Result = std::expected<T, Error>;

inline std::unexpected<Error> fail(ErrorKind kind, std::string message) {
  return std::unexpected(Error{kind, std::move(message)});
}
inline std::unexpected<Error> invalid_data(std::string message) {
  return fail(ErrorKind::InvalidData, std::move(message));
}
inline std::unexpected<Error> not_found(std::string message) {
  return fail(ErrorKind::NotFound, std::move(message));
}

}  // namespace gw

#define GW_CONCAT_INNER(a, b) a##b
#define GW_CONCAT(a, b) GW_CONCAT_INNER(a, b)

// GW_TRY(auto x, expr): evaluates a Result, returns its error from the enclosing function,
// otherwise binds the value.
#define GW_TRY(decl, expr)                                                   \
  auto GW_CONCAT(gw_try_, __LINE__) = (expr);                                \
  if (!GW_CONCAT(gw_try_, __LINE__))                                         \
    return std::unexpected(std::move(GW_CONCAT(gw_try_, __LINE__).error())); \
  decl = std::move(*GW_CONCAT(gw_try_, __LINE__))

// GW_CHECK(expr): for a Result<void>; returns its error from the enclosing function.
#define GW_CHECK(expr)                                                      \
  do {                                                                      \
    auto gw_check_r = (expr);                                               \
    if (!gw_check_r) return std::unexpected(std::move(gw_check_r.error())); \
  } while (0)
