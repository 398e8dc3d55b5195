#include "notes.h"

#include <chrono>

#include "access.h"
#include "appointment.h"
#include "command_id.h"
#include "fields.h"
#include "receipts.h"
#include "reply.h"
#include "text.h"

namespace orbelix::calendar {

namespace {

constexpr std::size_t kLongestAddition = 10'000;  // UTF-16 code units
constexpr std::size_t kLongestNotes = 100'000;    // UTF-16 code units
constexpr const char* kMeetingNotFound = "Рабочая встреча не найдена или перенесена в другой календарь";
constexpr const char* kSelectionGone = "Выбранный календарь недоступен. Проверьте подключение";
// How far before and after the current time the appointment is searched for
// by its link when its identifier finds nothing: 730 days each way. The
// action accepts the appointment wherever it has been moved in time, so the
// window is centred on now rather than on the times it was created with
// (which no receipt holds), and made as wide as one EventKit range query
// reaches (a longer one is cut to its first four years).
constexpr Millis kLinkSearchReach = 730LL * 86'400'000;

Millis now() {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

constexpr const char* kWorkCalendarGone = "the work calendar named by the selection is gone";

// The refusal of an appointment that is not found, or not in the work
// calendar. A work calendar that no longer exists here was there when the
// selection was resolved: a full sync has given it another identifier
// meanwhile (its appointment with it), and the selection names nothing now.
// That is said as the next request's check of the selection says it (list
// and configure again), not as an appointment gone, after which the
// application would drop the description.
[[noreturn]] void refuseAppointment(CalendarStore& store, const Configuration& configuration, const char* detail) {
  if (!store.calendarWithIdentifier(configuration.targetId)) throw Failure(kSelectionGone, kWorkCalendarGone);
  throw Failure(kMeetingNotFound, detail);
}

// The appointment of the create command, if it is still where "create" put
// it: in the work calendar, writable, in an allowed source, with its link.
Event findAppointment(const Receipt& createReceipt, const std::string& targetCommandId,
                      const Configuration& configuration, CalendarStore& store) {
  // Each check names itself in the diagnostic line: the sentence is one for all.
  if (!createReceipt.eventId) throw Failure(kMeetingNotFound, "the create receipt names no event");
  // Searched by link in the work calendar only: the appointment is accepted
  // nowhere else. The range query reads only the calendar's identifier.
  const Millis at = now();
  std::optional<Event> event =
      lookUpAppointment(store, *createReceipt.eventId, commandLink(targetCommandId), at - kLinkSearchReach,
                        at + kLinkSearchReach, {Calendar{configuration.targetId, "", {}, true}});
  if (!event) refuseAppointment(store, configuration, kNoAppointment);
  if (!text::canonicallyEqual(event->calendarId, configuration.targetId))
    refuseAppointment(store, configuration, "the event is not in the work calendar");
  const std::optional<Calendar> calendar = store.calendarWithIdentifier(event->calendarId);
  if (!calendar) throw Failure(kSelectionGone, kWorkCalendarGone);
  if (!calendar->writable) throw Failure(kMeetingNotFound, "the work calendar is missing or read-only");
  if (!allowed(calendar->source)) throw Failure(kMeetingNotFound, "the work calendar's source is not allowed");
  if (!event->url || !text::canonicallyEqual(*event->url, commandLink(targetCommandId)))
    throw Failure(kMeetingNotFound, kOtherLink);
  return std::move(*event);
}

}  // namespace

std::optional<std::string> planNotesAppend(const std::string& previous, const std::string& addition,
                                           const std::string& eventId, const std::string& fingerprint,
                                           const std::optional<NotesReceipt>& receipt) {
  // Checked first, with or without a receipt. Trimming only decides
  // emptiness; the length and the appended text are the addition as sent.
  if (text::trimWhiteSpace(addition).empty() || text::utf16Length(addition) > kLongestAddition)
    throw Failure("Описание должно содержать от 1 до 10000 символов");

  if (receipt) {
    // The addition is not compared: a changed description under the same
    // command id shows only through its fingerprint.
    if (text::canonicallyEqual(receipt->fingerprint, fingerprint) && text::canonicallyEqual(receipt->eventId, eventId) &&
        text::canonicallyEqual(receipt->expectedNotes, previous))
      return std::nullopt;
    throw Failure("Исход добавления описания неизвестен или заметки изменены. Проверьте встречу");
  }

  std::string combined = previous.empty() ? addition : previous + "\n\n" + addition;
  if (text::utf16Length(combined) > kLongestNotes) throw Failure("Заметки встречи слишком велики");
  return combined;
}

nlohmann::json appendNotesAction(const nlohmann::json& request, const std::filesystem::path& bindingDirectory,
                                 const Configuration& configuration, CalendarStore& store) {
  const std::string id = fields::string(request, "id");
  const std::string targetCommandId = fields::string(request, "targetCommandId");
  // Both are validated before either becomes a file name.
  if (!isCommandId(id) || !isCommandId(targetCommandId) || id == targetCommandId)
    throw Failure("Неверная команда описания встречи");
  const std::string fingerprint = fields::string(request, "fingerprint");
  const nlohmann::json* notes = fields::member(request, "notes");
  if (notes == nullptr || !notes->is_string()) throw Failure("Не указано описание");
  const std::string addition = notes->get<std::string>();

  const Receipt createReceipt = readReceipt(receiptPath(bindingDirectory, targetCommandId));
  Event event = findAppointment(createReceipt, targetCommandId, configuration, store);
  // The receipt's identifier, in the notes receipt and the reply, even when
  // the event now has another (event.id, used for the store): notes
  // receipts written before the change still match, and replies stay as
  // they were.
  const std::string& identifier = *createReceipt.eventId;

  const std::filesystem::path receiptFile = receiptPath(bindingDirectory, id);
  const std::optional<NotesReceipt> receipt = readNotesReceipt(receiptFile);
  const std::string previous = event.notes.value_or("");
  const std::optional<std::string> result = planNotesAppend(previous, addition, identifier, fingerprint, receipt);
  if (!result) return {{"eventId", identifier}};

  // Recorded before the appointment changes: a repetition then either finds
  // the notes as recorded (done) or not (outcome unknown), never appends twice.
  saveReceipt(NotesReceipt{fingerprint, identifier, *result}, receiptFile);
  event.notes = *result;
  store.saveEvent(event);

  const std::optional<Event> stored = store.eventWithIdentifier(event.id);
  if (!stored || !stored->notes || !text::canonicallyEqual(*stored->notes, *result))
    throw Failure("Календарь не подтвердил описание");
  return {{"eventId", identifier}};
}

}  // namespace orbelix::calendar
