// The user's counts in the catalogue, derived from the confirmed
// submissions and daily entries in the state, so they can never drift from
// what was actually received.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "state.h"

namespace velquor::devservice {

// Confirmed photos of `user` in a category, or in one theme of it when
// `theme` is not empty. `except` (a submission id) is left out of the count:
// a replacement does not compete with the photo it replaces.
std::int64_t CountUploads(const State& st, std::string_view user, std::string_view contest,
                          std::string_view category, std::string_view theme = {},
                          std::string_view except = {});

// Whether `user` has a confirmed daily photo for `date`.
bool DailySubmitted(const State& st, std::string_view user, std::string_view date);

}  // namespace velquor::devservice
