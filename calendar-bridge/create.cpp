#include "create.h"

#include <chrono>

#include "access.h"
#include "appointment.h"
#include "command_id.h"
#include "fields.h"
#include "receipts.h"
#include "reply.h"
#include "snapshot.h"
#include "text.h"

namespace orbelix::calendar {

namespace {

constexpr Millis kLongestAppointment = 86'400LL * 1000;  // one day

Millis now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

// The request's "title" for comparing with a stored appointment: absent when
// missing or not text.
std::optional<std::string> optionalTitle(const nlohmann::json& request) {
  const nlohmann::json* value = fields::member(request, "title");
  if (value == nullptr || !value->is_string()) return std::nullopt;
  return value->get<std::string>();
}

// Whether a stored time is the request's as the calendar keeps it: the same
// instant, or that instant cut to the earlier whole second, as a calendar
// server keeps date-times (iCloud's and every CalDAV server's have whole
// seconds), so that a synced appointment still matches a request with a
// fraction. A request of whole seconds matches only its own instant.
bool sameTime(Millis stored, Millis requested) {
  return stored == requested || stored == requested - ((requested % 1000) + 1000) % 1000;
}

bool sameText(const std::optional<std::string>& a, const std::optional<std::string>& b) {
  if (!a || !b) return !a && !b;
  return text::canonicallyEqual(*a, *b);
}

nlohmann::json createNew(const nlohmann::json& request, const std::filesystem::path& receiptFile,
                         const std::string& id, const std::string& fingerprint,
                         const Configuration& configuration, const std::vector<Calendar>& calendars,
                         CalendarStore& store) {
  const Range r = range(request);
  if (r.start <= now() || r.end - r.start > kLongestAppointment)
    throw Failure("Выберите будущую встречу не длиннее суток");
  if (!busy(store, calendars, r.start, r.end).empty()) throw Failure("Время занято в календаре Mac");

  const std::optional<Calendar> work = store.calendarWithIdentifier(configuration.targetId);
  if (!work || !work->writable || !allowed(work->source)) throw Failure("Рабочий календарь недоступен");

  // Read only now: every calendar check above comes first.
  const std::string title = fields::string(request, "title");

  // The pending receipt goes down before the calendar is touched, so that a
  // repetition after any failure from here on never writes a second event.
  saveReceipt(Receipt{fingerprint, std::nullopt}, receiptFile);

  Event event;
  event.calendarId = work->id;
  event.title = title;
  event.start = r.start;
  event.end = r.end;
  event.url = commandLink(id);
  event.availability = kAvailabilityBusy;
  store.saveEvent(event);

  if (event.id.empty() || !store.eventWithIdentifier(event.id))
    throw Failure("Не удалось подтвердить запись события");

  saveReceipt(Receipt{fingerprint, event.id}, receiptFile);
  return {{"eventId", event.id}};
}

nlohmann::json createRepeated(const nlohmann::json& request, const std::filesystem::path& receiptFile,
                              const std::string& id, const std::string& fingerprint,
                              const std::vector<Calendar>& calendars, CalendarStore& store) {
  const Receipt receipt = readReceipt(receiptFile);
  if (!text::canonicallyEqual(receipt.fingerprint, fingerprint))
    throw Failure("Ключ команды уже использован с другими данными");
  if (!receipt.eventId) throw Failure("Исход предыдущей записи неизвестен. Проверьте рабочий календарь вручную");

  const Range r = range(request);
  // When its identifier finds nothing, searched by its link over the
  // request's range in the work and the selected calendars, where the new
  // command looked for busy time: an appointment at other times would fail
  // the time check anyway.
  const std::optional<Event> event =
      lookUpAppointment(store, *receipt.eventId, commandLink(id), r.start, r.end, calendars);
  // One sentence for every way the appointment no longer matches; the
  // diagnostic line says which.
  constexpr const char* kChanged = "Ранее созданная встреча удалена или изменена. Проверьте её вручную";
  if (!event) throw Failure(kChanged, kNoAppointment);
  if (!event->url || !text::canonicallyEqual(*event->url, commandLink(id))) throw Failure(kChanged, kOtherLink);
  if (!sameTime(event->start, r.start) || !sameTime(event->end, r.end))
    throw Failure(kChanged, "the event's times are not the request's");
  if (!sameText(event->title, optionalTitle(request))) throw Failure(kChanged, "the event's title is not the request's");
  // The receipt's identifier even when the event now has another: every
  // repetition answers as the first reply did, and the receipt, once
  // confirmed, is never rewritten.
  return {{"eventId", *receipt.eventId}};
}

}  // namespace

nlohmann::json createAction(const nlohmann::json& request, const std::filesystem::path& bindingDirectory,
                            const Configuration& configuration, const std::vector<Calendar>& calendars,
                            CalendarStore& store) {
  const std::string id = fields::string(request, "id");
  // Also what keeps the id safe to use as a file name.
  if (!isCommandId(id)) throw Failure("Неверный идентификатор команды");
  const std::string fingerprint = fields::string(request, "fingerprint");

  const std::filesystem::path receiptFile = receiptPath(bindingDirectory, id);
  if (receiptPresent(receiptFile)) return createRepeated(request, receiptFile, id, fingerprint, calendars, store);
  return createNew(request, receiptFile, id, fingerprint, configuration, calendars, store);
}

}  // namespace orbelix::calendar
