#include "access.h"

#include <future>
#include <memory>
#include <utility>

#include "fields.h"
#include "reply.h"
#include "text.h"

namespace orbelix::calendar {

namespace {

constexpr std::size_t kMaxSelectedCalendars = 30;
constexpr const char* kWorkCalendarTitle = "Orbelix";

// The one writable calendar of this source titled as the helper titles its
// work calendars, or none when there are none or several (which of several
// holds the appointments cannot be told).
std::optional<Calendar> soleWorkCalendarTitled(CalendarStore& store, const Source& source) {
  std::optional<Calendar> found;
  for (auto& calendar : store.calendars()) {
    if (!calendar.writable || !text::canonicallyEqual(calendar.source.id, source.id) ||
        !text::canonicallyEqual(calendar.title, kWorkCalendarTitle))
      continue;
    if (found) return std::nullopt;
    found = std::move(calendar);
  }
  return found;
}

}  // namespace

CalendarStore& store() {
  // Never destroyed: an access answer may still be finishing on the store's
  // own thread while the process exits.
  static CalendarStore* instance = CalendarStore::Create().release();
  return *instance;
}

bool authorized(CalendarStore& store) { return store.authorizationStatus() == kAuthorizationFullAccess; }

void requireAccess(CalendarStore& store) {
  if (!authorized(store)) throw Failure("Разрешите Orbelix доступ к календарю в настройках macOS");
}

bool allowed(const Source& source) {
  return source.type == kSourceLocal || (source.type == kSourceCalDAV && text::canonicallyEqual(source.title, "iCloud"));
}

std::vector<Calendar> calendars(CalendarStore& store, const Configuration& configuration) {
  std::vector<std::string> identifiers{configuration.targetId};
  for (const auto& id : configuration.calendarIds) {
    bool seen = false;
    for (const auto& known : identifiers) seen = seen || text::canonicallyEqual(known, id);
    if (!seen) identifiers.push_back(id);
  }
  std::vector<Calendar> result;
  for (const auto& id : identifiers) {
    auto calendar = store.calendarWithIdentifier(id);
    if (!calendar || !allowed(calendar->source))
      throw Failure("Выбранный календарь недоступен. Проверьте подключение");
    result.push_back(std::move(*calendar));
  }
  return result;
}

nlohmann::json statusAction(CalendarStore& store, const std::filesystem::path& bindingDirectory) {
  // Only the authorization status: nothing that could prompt the user.
  return {{"authorized", authorized(store)}, {"configured", selectionPresent(bindingDirectory)}};
}

nlohmann::json authorizeAction(CalendarStore& store) {
  // The answer comes on a thread of the store's own; wait for it as long as
  // the user takes to answer the prompt.
  using Answer = std::pair<bool, std::exception_ptr>;
  auto answer = std::make_shared<std::promise<Answer>>();
  std::future<Answer> result = answer->get_future();
  store.requestAccess([answer](bool granted, std::exception_ptr error) {
    try {
      answer->set_value({granted, error});
    } catch (const std::future_error&) {
      // A second completion has nobody left to hear it.
    }
  });
  auto [granted, error] = result.get();
  if (error) std::rethrow_exception(error);
  return {{"authorized", granted}};
}

nlohmann::json listAction(CalendarStore& store) {
  nlohmann::json entries = nlohmann::json::array();
  for (const auto& calendar : store.calendars()) {
    if (!allowed(calendar.source)) continue;
    entries.push_back({{"id", calendar.id},
                       {"title", calendar.title},
                       {"sourceId", calendar.source.id},
                       {"source", calendar.source.title},
                       {"kind", calendar.source.type == kSourceLocal ? "local" : "icloud"},
                       {"writable", calendar.writable}});
  }
  return {{"calendars", std::move(entries)}};
}

nlohmann::json configureAction(const nlohmann::json& request, CalendarStore& store,
                               const std::filesystem::path& bindingDirectory) {
  const nlohmann::json* ids = fields::member(request, "calendarIds");
  bool idsValid = ids && ids->is_array() && !ids->empty() && ids->size() <= kMaxSelectedCalendars;
  if (idsValid)
    for (const auto& id : *ids) idsValid = idsValid && id.is_string();
  if (!idsValid) throw Failure("Выберите от 1 до 30 календарей");
  const std::vector<std::string> calendarIds = ids->get<std::vector<std::string>>();

  const std::string sourceId = fields::string(request, "sourceId");

  std::optional<Source> source;
  for (auto& candidate : store.sources()) {
    if (text::canonicallyEqual(candidate.id, sourceId) && allowed(candidate)) {
      source = std::move(candidate);
      break;
    }
  }
  if (!source) throw Failure("Выберите iCloud или локальный календарь");

  for (const auto& id : calendarIds) {
    auto calendar = store.calendarWithIdentifier(id);
    if (!calendar || !allowed(calendar->source)) throw Failure("Недоступный календарь");
  }

  // The work calendar of the previous selection stays while it lives in the
  // chosen source; its title is not looked at.
  std::optional<Calendar> work;
  bool storedWorkCalendarGone = false;
  if (auto previous = readConfigTolerant(bindingDirectory)) {
    auto calendar = store.calendarWithIdentifier(previous->targetId);
    storedWorkCalendarGone = !calendar;
    if (calendar && text::canonicallyEqual(calendar->source.id, sourceId)) work = std::move(calendar);
  }
  // A stored identifier that names no calendar may be one that a full sync
  // of the store replaced (EventKit documents that such a sync loses
  // calendar identifiers): the calendar is then still there under a new one,
  // with the appointments already written. Only then is it looked for, by
  // its title in the chosen source (a deleted work calendar looks the same,
  // and then another "Orbelix" left there is taken); without a selection to
  // go by, a calendar of that title is not taken for ours.
  if (!work && storedWorkCalendarGone) work = soleWorkCalendarTitled(store, *source);
  // A calendar created here stays in the store even if a later step fails.
  if (!work) work = store.createCalendar(kWorkCalendarTitle, *source);
  if (!work->writable) throw Failure("Рабочий календарь доступен только для чтения");

  save(toJson(Configuration{calendarIds, work->id}), bindingDirectory / kSelectionFile);
  return {{"configured", true}};
}

}  // namespace orbelix::calendar
