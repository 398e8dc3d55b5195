#include "snapshot.h"

// Placeholder until this action lands.
namespace orbelix::calendar {
nlohmann::json snapshotAction(const nlohmann::json&, CalendarStore&, const std::vector<Calendar>&) {
  throw StoreError("not built yet");
}
}  // namespace orbelix::calendar
