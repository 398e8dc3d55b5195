#include "cases.h"

#include "input_cases.h"

namespace orbelix::verify {

// The monitor cases first: they need no calendar access, and their verdicts
// stand even when the person never answers the calendar prompt. The input
// cases last: they need the Accessibility grant, which the first of them
// makes the system ask for.
const std::vector<Case>& caseTable() {
  static const std::vector<Case> table = [] {
    std::vector<Case> all = monitorCases();
    for (auto& c : calendarCases()) all.push_back(std::move(c));
    for (auto& c : inputCases()) all.push_back(std::move(c));
    return all;
  }();
  return table;
}

}  // namespace orbelix::verify
