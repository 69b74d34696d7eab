// Failures as values: a small, cheaply copied error with a text, an optional
// wrapped cause and an optional typed payload that callers can look for along
// the chain. Sentinel errors are compared by identity, never by text.
#pragma once

#include <any>
#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

namespace velquor {

class Error {
 public:
  // A new error with the given text and no cause.
  explicit Error(std::string text);

  // A new error whose text is `text` and whose cause is `cause`. The text is
  // complete on its own; `Wrap` below builds the usual "context: cause" form.
  Error(std::string text, Error cause);

  // A new error carrying a typed payload (for example the service's failure
  // answer) that `Find<P>` returns from anywhere further up the chain.
  template <class P>
  static Error WithPayload(std::string text, P payload) {
    Error e(std::move(text));
    e.node_->payload = std::move(payload);
    return e;
  }

  const std::string& text() const { return node_->text; }
  // The wrapped cause, or nullptr.
  const Error* cause() const { return node_->cause.get(); }

  // True when this error or one of its causes is `sentinel` itself.
  bool Is(const Error& sentinel) const;

  // The first payload of type P along the chain (this error first), or nullptr.
  template <class P>
  const P* Find() const {
    for (const Error* e = this; e != nullptr; e = e->cause()) {
      if (const P* p = std::any_cast<P>(&e->node_->payload)) return p;
    }
    return nullptr;
  }

  // Identity: two errors are equal when they are the same error value.
  bool SameAs(const Error& other) const { return node_ == other.node_; }

 private:
  struct Node {
    std::string text;
    std::shared_ptr<const Error> cause;
    std::any payload;
  };
  // Shared and never changed after construction, so copies are cheap and a
  // sentinel keeps its identity wherever it travels.
  std::shared_ptr<Node> node_;
};

// "prefix" + cause's text, keeping the cause reachable:
// Wrap("could not decode image: ", err).
Error Wrap(std::string_view prefix, const Error& cause);

// The result of an operation that can fail: its value, or the error. An
// ignored result is a compile error (the class is [[nodiscard]]), so a
// failure cannot pass as success unnoticed; write (void) where dropping it is
// a decision. It is a std::expected in all else, so std::unexpected(err),
// Fail(...) and Ok() build it, and it converts to and from
// std::expected<T, Error>.
template <class T>
class [[nodiscard]] Result : public std::expected<T, Error> {
  using Base = std::expected<T, Error>;

 public:
  using Base::Base;
  using Base::operator=;
  Result() = default;
  Result(const Base& b) : Base(b) {}
  Result(Base&& b) : Base(std::move(b)) {}
};
using Status = Result<void>;

// Shorthand for returning a failure from a function that returns a Result.
inline std::unexpected<Error> Fail(std::string text) {
  return std::unexpected<Error>(Error(std::move(text)));
}
inline std::unexpected<Error> Fail(Error e) { return std::unexpected<Error>(std::move(e)); }

// The success value of a Status.
inline Status Ok() { return {}; }

}  // namespace velquor
