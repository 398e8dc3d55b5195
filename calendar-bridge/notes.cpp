#include "notes.h"

// Placeholder until this action lands.
namespace orbelix::calendar {
nlohmann::json appendNotesAction(const nlohmann::json&, const std::filesystem::path&, const Configuration&,
                                 CalendarStore&) {
  throw StoreError("not built yet");
}
}  // namespace orbelix::calendar
