/*
 * Errors are chains of shared nodes, matched against sentinels by node identity rather than by
 * text.
 */
#include "base/error.h"

namespace velquor {

// Each construction makes a new node, so two separately built errors are never SameAs each other.
Error::Error(std::string text) : node_(std::make_shared<Node>()) { node_->text = std::move(text); }

Error::Error(std::string text, Error cause) : Error(std::move(text)) {
  node_->cause = std::make_shared<const Error>(std::move(cause));
}

bool Error::Is(const Error& sentinel) const {
  for (const Error* e = this; e != nullptr; e = e->cause()) {
    if (e->SameAs(sentinel)) return true;
  }
  return false;
}

Error Wrap(std::string_view prefix, const Error& cause) {
  std::string text(prefix);
  text += cause.text();
  return Error(std::move(text), cause);
}

}  // namespace velquor
