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

constexpr const char* kOtherTimes = "the event's times are not the request's";
constexpr const char* kOtherTitle = "the event's title is not the request's";

// A pending receipt: the command stopped between writing it and completing
// it (killed, or the saved event not found again), so whether its event was
// saved is not known from the receipt. A saved one is in the work calendar
// with the command's link, at the request's times and with its title; that
// event, when it is the only one with the link there over the request's
// range, completes the receipt, and the command is answered as a confirmed
// one is. No event, several (a copy cannot be told from the original), or
// one that differs: the outcome stays unknown, and nothing is written.
nlohmann::json completePending(const nlohmann::json& request, const std::filesystem::path& receiptFile,
                               const Receipt& receipt, const std::string& id, const Configuration& configuration,
                               CalendarStore& store) {
  constexpr const char* kUnknown = "Исход предыдущей записи неизвестен. Проверьте рабочий календарь вручную";
  // Times that are no range cannot name the appointment; the answer stays
  // the one the pending receipt has always given.
  Range r;
  try {
    r = range(request);
  } catch (const Failure&) {
    throw Failure(kUnknown, "the request's times are not a range");
  }
  const std::string link = commandLink(id);
  // The range query reads only the calendar's identifier.
  const std::vector<Event> linked =
      store.eventsWithURL(link, r.start, r.end, {Calendar{configuration.targetId, "", {}, true}});
  if (linked.empty()) throw Failure(kUnknown, "no event with the command link in the work calendar");
  if (linked.size() > 1 || linked.front().id.empty())
    throw Failure(kUnknown, "more than one event with the command link in the work calendar");
  // Checked, and its identifier taken, as a lookup by identifier gives it.
  const std::optional<Event> event = store.eventWithIdentifier(linked.front().id);
  if (!event) throw Failure(kUnknown, "no event with the command link in the work calendar");
  if (!event->url || !text::canonicallyEqual(*event->url, link)) throw Failure(kUnknown, kOtherLink);
  if (!sameTime(event->start, r.start) || !sameTime(event->end, r.end)) throw Failure(kUnknown, kOtherTimes);
  if (!sameText(event->title, optionalTitle(request))) throw Failure(kUnknown, kOtherTitle);
  saveReceipt(Receipt{receipt.fingerprint, event->id}, receiptFile);
  return {{"eventId", event->id}};
}

nlohmann::json createRepeated(const nlohmann::json& request, const std::filesystem::path& receiptFile,
                              const std::string& id, const std::string& fingerprint,
                              const Configuration& configuration, const std::vector<Calendar>& calendars,
                              CalendarStore& store) {
  const Receipt receipt = readReceipt(receiptFile);
  if (!text::canonicallyEqual(receipt.fingerprint, fingerprint))
    throw Failure("Ключ команды уже использован с другими данными");
  if (!receipt.eventId) return completePending(request, receiptFile, receipt, id, configuration, store);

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
    throw Failure(kChanged, kOtherTimes);
  if (!sameText(event->title, optionalTitle(request))) throw Failure(kChanged, kOtherTitle);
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
  if (receiptPresent(receiptFile))
    return createRepeated(request, receiptFile, id, fingerprint, configuration, calendars, store);
  return createNew(request, receiptFile, id, fingerprint, configuration, calendars, store);
}

}  // namespace orbelix::calendar
