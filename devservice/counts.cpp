/*
 * Both functions scan the whole state on every call, so each result costs one pass over the stored
 * submissions or daily entries.
 */
#include "counts.h"

namespace velquor::devservice {

std::int64_t CountUploads(const State& st, std::string_view user, std::string_view contest,
                          std::string_view category, std::string_view theme,
                          std::string_view except) {
  std::int64_t n = 0;
  for (const auto& [id, s] : st.Submissions) {
    // Unconfirmed rows are skipped, as is the one submission being replaced.
    if (s.Status != "confirmed" || id == except) continue;
    if (s.UserID != user || s.ContestID != contest || s.CategoryID != category) continue;
    if (!theme.empty() && s.ThemeID != theme) continue;
    ++n;
  }
  return n;
}

// Returns at the first match, so duplicate entries for the same day make no difference.
bool DailySubmitted(const State& st, std::string_view user, std::string_view date) {
  for (const auto& [_, d] : st.Daily) {
    if (d.Status == "confirmed" && d.UserID == user && d.Date == date) return true;
  }
  return false;
}

}  // namespace velquor::devservice
