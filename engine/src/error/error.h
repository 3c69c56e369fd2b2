// Errors as values. Every operation that can fail returns Result<T>; the
// error holds one plain-English sentence for the user and, around it, the
// context sentences that callers added. text() shows them outer-first,
// joined by ": ", for example
//   "Could not open the module: unable to open database file".
//
// Exceptions never cross a module boundary: code that calls a throwing
// library catches at the call and turns the exception into an Error.
#pragma once

#include <expected>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

class [[nodiscard]] Error {
 public:
  // An error whose innermost sentence is `message`.
  explicit Error(std::string message) : message_(std::move(message)) {}

  // The operating system's error `code` (an errno value) in the form
  // "{description} (os error {code})", for example
  // "No such file or directory (os error 2)".
  static Error from_errno(int code);

  // Wraps this error in an outer sentence that says what was being done.
  Error&& context(std::string sentence) && {
    context_.push_back(std::move(sentence));
    return std::move(*this);
  }
  Error& context(std::string sentence) & {
    context_.push_back(std::move(sentence));
    return *this;
  }

  // The whole chain, outermost sentence first, joined by ": ".
  std::string text() const;

  // The innermost sentence: what failed first.
  const std::string& message() const { return message_; }

  // The outermost sentence: the one a caller that shows a single sentence
  // shows.
  const std::string& outermost() const {
    return context_.empty() ? message_ : context_.back();
  }

  bool operator==(const Error&) const = default;

 private:
  std::string message_;               // the innermost sentence
  std::vector<std::string> context_;  // outer sentences, innermost first
};

template <class T = void>
using Result = std::expected<T, Error>;

// The failed result holding `message`: `return fail("Reversed mapping");`.
inline std::unexpected<Error> fail(std::string message) {
  return std::unexpected(Error(std::move(message)));
}
inline std::unexpected<Error> fail(Error error) {
  return std::unexpected(std::move(error));
}

// TRY(expr): evaluates a Result; gives its value, or returns its error from
// the enclosing function (which must return some Result). Uses the statement
// expression extension of GCC and Clang.
#define TRY(expr)                                             \
  ({                                                          \
    auto try_result_ = (expr);                                \
    if (!try_result_.has_value())                             \
      return std::unexpected(std::move(try_result_).error()); \
    std::move(try_result_).value();                           \
  })

// TRY_CONTEXT(expr, sentence): as TRY, but a returned error is first wrapped
// in the outer `sentence`.
#define TRY_CONTEXT(expr, sentence)                                             \
  ({                                                                            \
    auto try_result_ = (expr);                                                  \
    if (!try_result_.has_value())                                               \
      return std::unexpected(std::move(try_result_).error().context(sentence)); \
    std::move(try_result_).value();                                             \
  })
