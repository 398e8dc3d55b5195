#include "create.h"

// Placeholder until this action lands.
namespace orbelix::calendar {
nlohmann::json createAction(const nlohmann::json&, const std::filesystem::path&, const Configuration&,
                            const std::vector<Calendar>&, CalendarStore&) {
  throw StoreError("not built yet");
}
}  // namespace orbelix::calendar
