// Calendar access, the source rule, the stored selection turned back into
// calendars, and the set-up actions "status", "authorize", "list" and
// "configure".
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <vector>

#include "calendar_store.h"
#include "documents.h"

namespace orbelix::calendar {

// The process's one calendar store, created on first use.
CalendarStore& store();

// True exactly for full access.
bool authorized(CalendarStore& store);
// Failure "Разрешите Orbelix доступ к календарю в настройках macOS" unless authorized.
void requireAccess(CalendarStore& store);
// Local sources, and the CalDAV source titled exactly "iCloud".
bool allowed(const Source& source);
// The calendars of targetId and every calendarIds member, each once; Failure
// "Выбранный календарь недоступен. Проверьте подключение" if one is missing
// or not in an allowed source.
std::vector<Calendar> calendars(CalendarStore& store, const Configuration& configuration);

nlohmann::json statusAction(CalendarStore& store, const std::filesystem::path& bindingDirectory);
nlohmann::json authorizeAction(CalendarStore& store);
nlohmann::json listAction(CalendarStore& store);
nlohmann::json configureAction(const nlohmann::json& request, CalendarStore& store,
                               const std::filesystem::path& bindingDirectory);

}  // namespace orbelix::calendar
