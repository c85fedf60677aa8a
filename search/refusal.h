// The search's one error value: runtime::Status. A request the search refuses (a value it
// does not take, a parameter given twice, a pattern it cannot read) is a Status with the
// code err::kSuppliedMessage, the context the argument as kxfind's words name it ("--limit
// 0", "model") and the reason what is wrong and what is accepted; a problem with a catalog
// file keeps the code and the words the storage gave it.
#pragma once

#include <string>

#include "runtime/errors.h"

namespace kx::search {

inline runtime::Status refusal(std::string argument, std::string why) {
  return runtime::Status(runtime::err::kSuppliedMessage, std::move(argument), std::move(why));
}

// A catalog that cannot be read, in the words its reader gave them: a supplied message
// with no argument named. (The front end tells it from a refusal by the call that gave it:
// a search's, not the request's.)
inline runtime::Status catalog_failure(std::string problem) {
  return runtime::Status(runtime::err::kSuppliedMessage, {}, std::move(problem));
}

// "ARGUMENT: why", or the reason alone when no argument is named.
inline std::string refusal_text(const runtime::Status& s) {
  return s.context.empty() ? s.reason : s.context + ": " + s.reason;
}

}  // namespace kx::search
