// Idempotent creation of interview appointments, keyed by a command id.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "calendar_store.h"
#include "command_id.h"
#include "documents.h"
#include "receipts.h"

namespace orbelix::calendar {

// The "create" action: {"eventId": …}.
nlohmann::json createAction(const nlohmann::json& request, const std::filesystem::path& bindingDirectory,
                            const Configuration& configuration, const std::vector<Calendar>& calendars,
                            CalendarStore& store);

}  // namespace orbelix::calendar
