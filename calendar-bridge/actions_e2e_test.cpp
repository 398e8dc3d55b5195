// "snapshot", "create" and "appendNotes" end to end: the real calendar-bridge
// against the SQLite stand-in store, in a binding directory configured
// through the executable itself.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <csignal>
#include <filesystem>
#include <functional>
#include <memory>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>

#include "child_process.h"
#include "fields.h"
#include "reply.h"
#include "store_db_fake.h"

namespace orbelix::calendar {
namespace {

using orbelix::testing::ChildOptions;
using orbelix::testing::ChildProcess;
using orbelix::testing::ChildResult;
using orbelix::testing::TempDir;
using Json = nlohmann::json;

const std::string kBridge = std::string(ORBELIX_BIN_DIR) + "/calendar-bridge";
const std::string kGeneric(kGenericFailureMessage);

const std::string kCreateId = "3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b";
const std::string kAppendId = "6C1D2E3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F";
const std::string kOtherId = "0b9a8c7d-6e5f-4a3b-9c2d-1e0f9a8b7c6d";

constexpr Millis kHour = 3'600'000;
constexpr Millis kDay = 24 * kHour;

// A whole hour two days from now: safely in the future for every request of
// a test.
Millis base() {
  using namespace std::chrono;
  const Millis now = duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
  return (now / kHour + 48) * kHour;
}

std::string failureReply(const std::string& message) { return R"({"ok":false,"error":")" + message + R"("})"; }

// One stand-in database and one binding directory, configured with the
// seeded "Calendar" selected and a work calendar "Orbelix" made by
// "configure", both in the local source.
class Bridge {
 public:
  Bridge() : db_(dir_.file("calendar.db")), binding_(dir_.file("binding")), db(db_) {
    db.setSetting("authorization", "3");
    selectedId = db.defaultCalendarId();
    sourceId = db.sourceOfType(kSourceLocal);
    const ChildResult configured =
        run(Json{{"action", "configure"}, {"calendarIds", {selectedId}}, {"sourceId", sourceId}});
    EXPECT_EQ(configured.out, R"({"data":{"configured":true},"ok":true})");
    workId = Json::parse(orbelix::testing::readFile(binding_ + "/selection.json"))["targetId"];
  }

  ChildOptions options() const {
    ChildOptions o;
    o.args = {binding_};
    o.setEnv = {{"ORBELIX_CALENDAR_DB", db_}};
    return o;
  }
  ChildResult run(const Json& request) const { return orbelix::testing::runProgram(kBridge, request.dump(), options()); }

  // An event written directly into the store, as another program would.
  void addEvent(const std::string& id, const std::string& calendar, Millis start, Millis end,
                const std::function<void(EventRow&)>& more = nullptr) {
    EventRow row;
    row.id = id;
    row.calendarId = calendar;
    row.start = start;
    row.end = end;
    if (more) more(row);
    db.addEvent(row);
  }
  // The one event of the store (fails the test when there are more or none).
  EventRow onlyEvent() {
    std::vector<EventRow> events = db.allEvents();
    EXPECT_EQ(events.size(), 1u);
    return events.empty() ? EventRow{} : events[0];
  }

  std::string receiptFile(const std::string& id) const { return binding_ + "/" + id + ".json"; }
  bool hasReceipt(const std::string& id) const { return std::filesystem::exists(receiptFile(id)); }
  Json receipt(const std::string& id) const { return Json::parse(orbelix::testing::readFile(receiptFile(id))); }
  void writeReceipt(const std::string& id, const std::string& bytes) const {
    orbelix::testing::writeFile(receiptFile(id), bytes);
  }
  const std::string& binding() const { return binding_; }

 private:
  TempDir dir_;
  std::string db_, binding_;

 public:
  StoreDb db;
  std::string selectedId, sourceId, workId;
};

Json createRequest(const std::string& id, Millis start, Millis end, const std::string& title = "Интервью: Сергей",
                   const std::string& fingerprint = "fp-1") {
  return {{"action", "create"}, {"id", id},   {"fingerprint", fingerprint}, {"start", fields::iso(start)},
          {"end", fields::iso(end)}, {"title", title}};
}

Json appendRequest(const std::string& notes, const std::string& id = kAppendId,
                   const std::string& target = kCreateId, const std::string& fingerprint = "nfp-1") {
  return {{"action", "appendNotes"}, {"id", id}, {"targetCommandId", target}, {"fingerprint", fingerprint},
          {"notes", notes}};
}

// The event id of a successful create or append reply; fails the test
// otherwise.
std::string eventIdOf(const ChildResult& r) {
  EXPECT_EQ(r.exitCode, 0) << r.out;
  const Json reply = Json::parse(r.out, nullptr, false);
  if (!reply.is_object() || !reply.contains("data")) return "";
  const std::string id = reply["data"].value("eventId", "");
  EXPECT_EQ(r.out, R"({"data":{"eventId":")" + id + R"("},"ok":true})");
  return id;
}

// ---------------------------------------------------------------------------
// Every refusal of the three actions, each with a trigger.

enum class ReceiptAfter { kAny, kNone, kPending };

struct FailureCase {
  const char* name;
  std::function<void(Bridge&)> setup;  // may be empty
  Json request;
  std::string message;
  ReceiptAfter receipt = ReceiptAfter::kAny;  // the receipt file named by the request's "id"
  std::function<void(Bridge&)> check = nullptr;  // further checks, may be empty
};

// A confirmed appointment of kCreateId, base()+1h to base()+2h.
void createAppointment(Bridge& b) {
  EXPECT_NE(eventIdOf(b.run(createRequest(kCreateId, base() + kHour, base() + 2 * kHour))), "");
}

// The store gives the appointment another identifier, as EventKit may after
// a move or a sync; the receipt keeps the old one.
void changeIdentifier(Bridge& b, const std::string& to = "MOVED") {
  b.db.exec("UPDATE events SET id = '" + to + "' WHERE url = 'orbelix-calendar://command/" + kCreateId + "'");
}

Json snapshot(const std::string& start, const Json& end = nullptr) {
  Json r = {{"action", "snapshot"}, {"start", start}};
  if (!end.is_null()) r["end"] = end;
  return r;
}

std::vector<FailureCase> failureCases() {
  const Millis t = base();
  const auto fixed = [](Json r) { return r; };
  const auto without = [](Json r, const char* key) {
    r.erase(key);
    return r;
  };
  const Json create = createRequest(kCreateId, t + kHour, t + 2 * kHour);
  const Json append = appendRequest("Кандидат сильный");
  std::vector<FailureCase> cases = {
      // snapshot
      {"snapshot: no start, bad end", {}, fixed({{"action", "snapshot"}, {"end", "soon"}}), "Не указано время"},
      {"snapshot: numeric start", {}, fixed({{"action", "snapshot"}, {"start", 5}, {"end", "2025-03-03T18:00:00Z"}}),
       "Не указано время"},
      {"snapshot: start is a word", {}, fixed(snapshot("tomorrow", "2025-03-03T18:00:00Z")), "Неверное время"},
      {"snapshot: start is a date only", {}, fixed(snapshot("2025-03-03", "2025-03-03T18:00:00Z")), "Неверное время"},
      {"snapshot: no end", {}, fixed(snapshot("2025-03-03T08:00:00Z")), "Не указано время"},
      {"snapshot: end unreadable", {}, fixed(snapshot("2025-03-03T08:00:00Z", "2025-03-03 18:00")), "Неверное время"},
      {"snapshot: empty range", {}, fixed(snapshot("2025-03-03T08:00:00Z", "2025-03-03T08:00:00Z")),
       "Диапазон должен быть от одной секунды до 100 дней"},
      {"snapshot: reversed range", {}, fixed(snapshot("2025-03-03T08:00:00Z", "2025-03-03T07:59:59Z")),
       "Диапазон должен быть от одной секунды до 100 дней"},
      {"snapshot: 100 days and a second", {}, fixed(snapshot("2025-03-03T08:00:00Z", "2025-06-11T08:00:01Z")),
       "Диапазон должен быть от одной секунды до 100 дней"},
      {"snapshot: 10,001 busy events",
       [](Bridge& b) {
         std::string values;
         for (int i = 0; i < 10001; ++i)
           values += std::string(i ? "," : "") + "('E" + std::to_string(i) + "', '" + b.selectedId + "', " +
                     std::to_string(1740988800000 + i * 1000) + ", " + std::to_string(1740988800000 + i * 1000 + 500) +
                     ")";
         b.db.exec("INSERT INTO events(id, calendar_id, start_ms, end_ms) VALUES " + values);
       },
       fixed(snapshot("2025-03-03T00:00:00Z", "2025-03-04T00:00:00Z")), "Слишком много событий: сократите диапазон"},
      // Each occurrence counts: 100 daily events busy on each of the 100
      // days, and one more event.
      {"snapshot: 10,001 busy occurrences of 101 events",
       [](Bridge& b) {
         std::string values = "('SINGLE', '" + b.selectedId + "', 1740988800000, 1740988800500, NULL, NULL)";
         for (int i = 0; i < 100; ++i)
           values += ",('D" + std::to_string(i) + "', '" + b.selectedId + "', " +
                     std::to_string(1740988800000 + i * 1000) + ", " + std::to_string(1740988800000 + i * 1000 + 500) +
                     ", 1, 200)";
         b.db.exec("INSERT INTO events(id, calendar_id, start_ms, end_ms, repeat_days, repeat_count) VALUES " + values);
       },
       fixed(snapshot("2025-03-03T08:00:00Z", "2025-06-11T08:00:00Z")), "Слишком много событий: сократите диапазон"},

      // create, in the order of its checks
      {"create: no id", {}, without(create, "id"), "Неверное поле id", ReceiptAfter::kNone},
      {"create: id without hyphens", {}, fixed(createRequest("3f2b8c1e5d4a4e6f9a7b2c1d0e9f8a7b", t + kHour, t + 2 * kHour)),
       "Неверный идентификатор команды"},
      {"create: id in braces", {},
       fixed(createRequest("{" + kCreateId + "}", t + kHour, t + 2 * kHour)), "Неверный идентификатор команды"},
      {"create: bad id wins over everything else", {},
       fixed({{"action", "create"}, {"id", "../selection"}, {"start", 1}}), "Неверный идентификатор команды"},
      {"create: no fingerprint", {}, without(create, "fingerprint"), "Неверное поле fingerprint", ReceiptAfter::kNone},
      {"create: no start", {}, without(create, "start"), "Не указано время", ReceiptAfter::kNone},
      {"create: reversed range", {}, fixed(createRequest(kCreateId, t + 2 * kHour, t + kHour)),
       "Диапазон должен быть от одной секунды до 100 дней", ReceiptAfter::kNone},
      {"create: start in the past", {}, fixed(createRequest(kCreateId, t - 3 * kDay, t - 3 * kDay + kHour)),
       "Выберите будущую встречу не длиннее суток", ReceiptAfter::kNone},
      {"create: one day and a second", {}, fixed(createRequest(kCreateId, t, t + kDay + 1000)),
       "Выберите будущую встречу не длиннее суток", ReceiptAfter::kNone},
      {"create: overlapped by one second in a selected calendar",
       [t](Bridge& b) { b.addEvent("BUSY", b.selectedId, t, t + kHour + 1000); }, fixed(create),
       "Время занято в календаре Mac", ReceiptAfter::kNone},
      {"create: overlapped by a repeat occurrence in the work calendar",
       [t](Bridge& b) {
         b.addEvent("DAILY", b.workId, t - 5 * kDay + kHour, t - 5 * kDay + 2 * kHour, [](EventRow& e) {
           e.repeatDays = 1;
           e.repeatCount = 10;
         });
       },
       fixed(create), "Время занято в календаре Mac", ReceiptAfter::kNone},
      {"create: work calendar read-only",
       [](Bridge& b) { b.db.setCalendarWritable(b.workId, false); }, fixed(create),
       "Рабочий календарь недоступен", ReceiptAfter::kNone},
      {"create: no title, everything else in order", {}, without(create, "title"), "Неверное поле title",
       ReceiptAfter::kNone},
      {"create: busy slot wins over a missing title",
       [t](Bridge& b) { b.addEvent("BUSY", b.selectedId, t, t + 3 * kHour); }, without(create, "title"),
       "Время занято в календаре Mac", ReceiptAfter::kNone},
      {"create: event save refused", [](Bridge& b) { b.db.setFault("save_event"); }, fixed(create), kGeneric,
       ReceiptAfter::kPending, [](Bridge& b) { EXPECT_EQ(b.db.eventCount(), 0); }},
      {"create: saved event not found again", [](Bridge& b) { b.db.setFault("find_saved_event"); }, fixed(create),
       "Не удалось подтвердить запись события", ReceiptAfter::kPending},
      {"create: receipt not JSON", [](Bridge& b) { b.writeReceipt(kCreateId, "{not json"); }, fixed(create), kGeneric,
       ReceiptAfter::kAny,
       [](Bridge& b) { EXPECT_EQ(orbelix::testing::readFile(b.receiptFile(kCreateId)), "{not json"); }},
      {"create: receipt with a numeric eventId", [](Bridge& b) { b.writeReceipt(kCreateId, R"({"fingerprint":"fp-1","eventId":5})"); },
       fixed(create), kGeneric},
      {"create: used id, other fingerprint, other times and title", createAppointment,
       fixed(createRequest(kCreateId, t - kDay, t - 2 * kDay, "", "fp-2")),
       "Ключ команды уже использован с другими данными"},
      {"create: pending receipt",
       [](Bridge& b) { b.writeReceipt(kCreateId, R"({"fingerprint":"fp-1"})"); }, fixed(create),
       "Исход предыдущей записи неизвестен. Проверьте рабочий календарь вручную", ReceiptAfter::kPending,
       [](Bridge& b) { EXPECT_EQ(b.db.eventCount(), 0); }},
      {"create: pending receipt wins over a bad range",
       [](Bridge& b) { b.writeReceipt(kCreateId, R"({"fingerprint":"fp-1","eventId":null})"); },
       without(create, "start"), "Исход предыдущей записи неизвестен. Проверьте рабочий календарь вручную"},
      {"create: repeated with a bad range", createAppointment, without(create, "end"), "Не указано время"},
      {"create: appointment deleted",
       [](Bridge& b) {
         createAppointment(b);
         b.db.exec("DELETE FROM events");
       },
       fixed(create), "Ранее созданная встреча удалена или изменена. Проверьте её вручную"},
      {"create: appointment moved by a minute",
       [](Bridge& b) {
         createAppointment(b);
         b.db.exec("UPDATE events SET start_ms = start_ms + 60000");
       },
       fixed(create), "Ранее созданная встреча удалена или изменена. Проверьте её вручную"},
      {"create: appointment renamed",
       [](Bridge& b) {
         createAppointment(b);
         b.db.exec("UPDATE events SET title = 'Другое'");
       },
       fixed(create), "Ранее созданная встреча удалена или изменена. Проверьте её вручную"},
      {"create: appointment lost its link",
       [](Bridge& b) {
         createAppointment(b);
         b.db.exec("UPDATE events SET url = NULL");
       },
       fixed(create), "Ранее созданная встреча удалена или изменена. Проверьте её вручную"},
      {"create: repeated without title", createAppointment, without(create, "title"),
       "Ранее созданная встреча удалена или изменена. Проверьте её вручную"},
      // An identifier that finds nothing, and not exactly one event with the
      // link where the command looked for busy time: as if deleted.
      {"create: identifier changed, link removed",
       [](Bridge& b) {
         createAppointment(b);
         changeIdentifier(b);
         b.db.exec("UPDATE events SET url = NULL");
       },
       fixed(create), "Ранее созданная встреча удалена или изменена. Проверьте её вручную"},
      {"create: identifier changed, the link in the id's other case",
       [](Bridge& b) {
         createAppointment(b);
         changeIdentifier(b);
         b.db.exec("UPDATE events SET url = 'orbelix-calendar://command/3F2B8C1E-5D4A-4E6F-9A7B-2C1D0E9F8A7B'");
       },
       fixed(create), "Ранее созданная встреча удалена или изменена. Проверьте её вручную"},
      {"create: identifier changed, two linked events",
       [t](Bridge& b) {
         createAppointment(b);
         changeIdentifier(b);
         b.addEvent("COPY", b.selectedId, t + kHour, t + 2 * kHour, [](EventRow& e) {
           e.title = "Интервью: Сергей";
           e.url = "orbelix-calendar://command/" + kCreateId;
         });
       },
       fixed(create), "Ранее созданная встреча удалена или изменена. Проверьте её вручную", ReceiptAfter::kAny,
       [](Bridge& b) { EXPECT_EQ(b.db.eventCount(), 2); }},
      {"create: identifier changed, moved to an unselected calendar",
       [](Bridge& b) {
         createAppointment(b);
         b.db.addCalendar("UNSELECTED", "Другой", b.sourceId);
         changeIdentifier(b);
         b.db.exec("UPDATE events SET calendar_id = 'UNSELECTED'");
       },
       fixed(create), "Ранее созданная встреча удалена или изменена. Проверьте её вручную"},
      {"create: id of an append command, its fingerprint",
       [](Bridge& b) {
         createAppointment(b);
         eventIdOf(b.run(appendRequest("Заметка")));
       },
       fixed(createRequest(kAppendId, t + kHour, t + 2 * kHour, "Интервью: Сергей", "nfp-1")),
       "Ранее созданная встреча удалена или изменена. Проверьте её вручную"},

      // appendNotes, in the order of its checks
      {"append: no id", {}, without(append, "id"), "Неверное поле id", ReceiptAfter::kNone},
      {"append: no target", {}, without(append, "targetCommandId"), "Неверное поле targetCommandId"},
      {"append: id equals target, all else wrong too", {},
       fixed({{"action", "appendNotes"}, {"id", kCreateId}, {"targetCommandId", kCreateId}}),
       "Неверная команда описания встречи"},
      {"append: id not a UUID", {}, fixed(appendRequest("x", "not-a-uuid")), "Неверная команда описания встречи"},
      {"append: target not a UUID", {}, fixed(appendRequest("x", kAppendId, "../" + kCreateId)),
       "Неверная команда описания встречи"},
      {"append: no fingerprint", {}, without(append, "fingerprint"), "Неверное поле fingerprint"},
      {"append: numeric notes", {}, fixed([&] {
         Json r = append;
         r["notes"] = 7;
         return r;
       }()),
       "Не указано описание"},
      {"append: no notes", {}, without(append, "notes"), "Не указано описание"},
      {"append: no create receipt", {}, fixed(append), kGeneric, ReceiptAfter::kNone},
      {"append: create receipt not JSON", [](Bridge& b) { b.writeReceipt(kCreateId, "]"); }, fixed(append), kGeneric,
       ReceiptAfter::kNone},
      {"append: create never confirmed", [](Bridge& b) { b.writeReceipt(kCreateId, R"({"fingerprint":"fp-1"})"); },
       fixed(append), "Рабочая встреча не найдена или перенесена в другой календарь", ReceiptAfter::kNone},
      {"append: appointment deleted",
       [](Bridge& b) {
         createAppointment(b);
         b.db.exec("DELETE FROM events");
       },
       fixed(append), "Рабочая встреча не найдена или перенесена в другой календарь", ReceiptAfter::kNone},
      {"append: appointment moved to another calendar",
       [](Bridge& b) {
         createAppointment(b);
         b.db.exec("UPDATE events SET calendar_id = '" + b.selectedId + "'");
       },
       fixed(append), "Рабочая встреча не найдена или перенесена в другой календарь", ReceiptAfter::kNone},
      {"append: work calendar became read-only",
       [](Bridge& b) {
         createAppointment(b);
         b.db.setCalendarWritable(b.workId, false);
       },
       fixed(append), "Рабочая встреча не найдена или перенесена в другой календарь", ReceiptAfter::kNone},
      {"append: link removed",
       [](Bridge& b) {
         createAppointment(b);
         b.db.exec("UPDATE events SET url = NULL");
       },
       fixed(append), "Рабочая встреча не найдена или перенесена в другой календарь", ReceiptAfter::kNone},
      {"append: link of another command",
       [](Bridge& b) {
         createAppointment(b);
         b.db.exec("UPDATE events SET url = 'orbelix-calendar://command/" + kOtherId + "'");
       },
       fixed(append), "Рабочая встреча не найдена или перенесена в другой календарь", ReceiptAfter::kNone},
      {"append: identifier changed, link of another command",
       [](Bridge& b) {
         createAppointment(b);
         changeIdentifier(b);
         b.db.exec("UPDATE events SET url = 'orbelix-calendar://command/" + kOtherId + "'");
       },
       fixed(append), "Рабочая встреча не найдена или перенесена в другой календарь", ReceiptAfter::kNone},
      {"append: identifier changed, two linked events",
       [](Bridge& b) {
         createAppointment(b);
         changeIdentifier(b);
         b.addEvent("COPY", b.workId, base() + 5 * kDay, base() + 5 * kDay + kHour,
                    [](EventRow& e) { e.url = "orbelix-calendar://command/" + kCreateId; });
       },
       fixed(append), "Рабочая встреча не найдена или перенесена в другой календарь", ReceiptAfter::kNone,
       [](Bridge& b) {
         for (const EventRow& e : b.db.allEvents()) EXPECT_EQ(e.notes, std::nullopt) << e.id;
       }},
      {"append: identifier changed, moved to a selected calendar",
       [](Bridge& b) {
         createAppointment(b);
         changeIdentifier(b);
         b.db.exec("UPDATE events SET calendar_id = '" + b.selectedId + "'");
       },
       fixed(append), "Рабочая встреча не найдена или перенесена в другой календарь", ReceiptAfter::kNone},
      {"append: identifier changed, appointment beyond 730 days from now",
       [](Bridge& b) {
         b.addEvent("FAR", b.workId, base() + 731 * kDay, base() + 731 * kDay + kHour,
                    [](EventRow& e) { e.url = "orbelix-calendar://command/" + kCreateId; });
         b.writeReceipt(kCreateId, R"({"eventId":"GONE","fingerprint":"fp-1"})");
       },
       fixed(append), "Рабочая встреча не найдена или перенесена в другой календарь", ReceiptAfter::kNone},
      {"append: its own id names a create receipt",
       [](Bridge& b) {
         createAppointment(b);
         EXPECT_NE(eventIdOf(b.run(createRequest(kOtherId, base() + 3 * kHour, base() + 4 * kHour))), "");
       },
       fixed(appendRequest("x", kOtherId)), kGeneric},
      {"append: notes receipt not JSON",
       [](Bridge& b) {
         createAppointment(b);
         b.writeReceipt(kAppendId, "null");
       },
       fixed(append), kGeneric},
      {"append: blank description", createAppointment, fixed(appendRequest(" \n\t ")),
       "Описание должно содержать от 1 до 10000 символов", ReceiptAfter::kNone},
      {"append: 10,001 code units", createAppointment, fixed(appendRequest(std::string(10001, 'a'))),
       "Описание должно содержать от 1 до 10000 символов", ReceiptAfter::kNone},
      {"append: same id, other fingerprint",
       [](Bridge& b) {
         createAppointment(b);
         eventIdOf(b.run(appendRequest("Заметка")));
       },
       fixed(appendRequest("Заметка", kAppendId, kCreateId, "nfp-2")),
       "Исход добавления описания неизвестен или заметки изменены. Проверьте встречу"},
      {"append: notes edited by hand since",
       [](Bridge& b) {
         createAppointment(b);
         eventIdOf(b.run(appendRequest("Заметка")));
         b.db.exec("UPDATE events SET notes = notes || '!'");
       },
       fixed(append), "Исход добавления описания неизвестен или заметки изменены. Проверьте встречу"},
      {"append: notes too large",
       [](Bridge& b) {
         createAppointment(b);
         b.db.exec("UPDATE events SET notes = '" + std::string(99990, 'o') + "'");
       },
       fixed(appendRequest("123456789")), "Заметки встречи слишком велики", ReceiptAfter::kNone},
      {"append: event save refused",
       [](Bridge& b) {
         createAppointment(b);
         b.db.setFault("save_event");
       },
       fixed(append), kGeneric, ReceiptAfter::kAny,
       [](Bridge& b) {
         EXPECT_EQ(b.receipt(kAppendId)["expectedNotes"], "Кандидат сильный");
         EXPECT_EQ(b.onlyEvent().notes, std::nullopt);
       }},
      {"append: notes not read back as written",
       [](Bridge& b) {
         createAppointment(b);
         b.db.setFault("notes_readback");
       },
       fixed(append), "Календарь не подтвердил описание", ReceiptAfter::kAny,
       [](Bridge& b) { EXPECT_EQ(b.receipt(kAppendId)["expectedNotes"], "Кандидат сильный"); }},
  };
  return cases;
}

TEST(CalendarActionsEndToEnd, EveryRefusalWithItsTrigger) {
  for (const FailureCase& c : failureCases()) {
    SCOPED_TRACE(c.name);
    Bridge b;
    if (c.setup) c.setup(b);
    const Json& request = c.request;
    const std::string id = request.value("id", "");
    const bool idIsName = !id.empty() && id.find('/') == std::string::npos;
    const ChildResult r = b.run(request);
    EXPECT_EQ(r.out, failureReply(c.message));
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_EQ(r.err, "");
    if (c.receipt == ReceiptAfter::kNone && idIsName) {
      EXPECT_FALSE(b.hasReceipt(id));
    }
    if (c.receipt == ReceiptAfter::kPending) {
      EXPECT_EQ(b.receipt(id), (Json{{"fingerprint", "fp-1"}}));
    }
    if (c.check) c.check(b);
  }
}

// ---------------------------------------------------------------------------
// Main paths and the promise that nothing is written twice.

// The reply with its "capturedAt" value blanked out, and that value.
std::pair<std::string, std::string> withoutCapturedAt(const std::string& reply) {
  static const std::regex captured(R"re("capturedAt":"([^"]*)")re");
  std::smatch m;
  if (!std::regex_search(reply, m, captured)) return {reply, ""};
  return {std::regex_replace(reply, captured, R"("capturedAt":"")"), m[1]};
}

TEST(CalendarActionsEndToEnd, SnapshotReportsClippedBusyIntervalsInStoreOrder) {
  Bridge b;
  b.db.addCalendar("UNSELECTED", "Другой", b.sourceId);
  const Millis h9 = 1740992400000;  // 2025-03-03T09:00:00Z
  b.addEvent("A", b.selectedId, h9, h9 + kHour);                                  // 09:00-10:00, clipped at 09:30
  b.addEvent("TOUCH-START", b.selectedId, h9 - kHour, h9 + kHour / 2);            // ends at the range start
  b.addEvent("TOUCH-END", b.workId, h9 + 3 * kHour, h9 + 4 * kHour);              // starts at the range end
  b.addEvent("CANCELLED", b.workId, h9 + kHour, h9 + 2 * kHour, [](EventRow& e) { e.status = kStatusCancelled; });
  b.addEvent("FREE", b.workId, h9 + kHour, h9 + 2 * kHour, [](EventRow& e) { e.availability = kAvailabilityFree; });
  b.addEvent("TENTATIVE", b.workId, h9 + kHour, h9 + kHour + 60000, [](EventRow& e) {
    e.status = kStatusTentative;
    e.availability = kAvailabilityTentative;
  });
  b.addEvent("HIDDEN", "UNSELECTED", h9 + kHour, h9 + 2 * kHour);
  // Daily at 11:00-14:00 from the day before: today's occurrence is clipped.
  b.addEvent("DAILY", b.workId, h9 - kDay + 2 * kHour, h9 - kDay + 5 * kHour, [](EventRow& e) {
    e.repeatDays = 1;
    e.repeatCount = 3;
  });
  b.addEvent("AGAIN", b.selectedId, h9 + kHour, h9 + kHour + 60000);              // same slot as TENTATIVE

  const ChildResult r = b.run(snapshot("2025-03-03T09:30:00.250Z", "2025-03-03T12:00:00Z"));
  const auto [reply, capturedAt] = withoutCapturedAt(r.out);
  EXPECT_EQ(reply,
            R"({"data":{"capturedAt":"","end":"2025-03-03T12:00:00Z","intervals":[)"
            R"({"end":"2025-03-03T10:00:00Z","start":"2025-03-03T09:30:00Z"},)"
            R"({"end":"2025-03-03T10:01:00Z","start":"2025-03-03T10:00:00Z"},)"
            R"({"end":"2025-03-03T12:00:00Z","start":"2025-03-03T11:00:00Z"},)"
            R"({"end":"2025-03-03T10:01:00Z","start":"2025-03-03T10:00:00Z"}],)"
            R"("start":"2025-03-03T09:30:00Z"},"ok":true})");
  EXPECT_TRUE(std::regex_match(capturedAt, std::regex(R"(\d{4}-\d\d-\d\dT\d\d:\d\d:\d\dZ)"))) << capturedAt;
  EXPECT_EQ(r.exitCode, 0);

  // Exactly 100 days is a valid range; nothing busy gives an empty list.
  const ChildResult empty = b.run(snapshot("2026-01-01T00:00:00Z", "2026-04-11T00:00:00Z"));
  EXPECT_EQ(withoutCapturedAt(empty.out).first,
            R"({"data":{"capturedAt":"","end":"2026-04-11T00:00:00Z","intervals":[],"start":"2026-01-01T00:00:00Z"},"ok":true})");
  // A snapshot writes nothing into the binding directory.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(b.binding()), std::filesystem::directory_iterator()), 2);  // .lock, selection.json
}

TEST(CalendarActionsEndToEnd, CreateWritesOnceAndAnswersRepeatsFromItsReceipt) {
  Bridge b;
  const Millis t = base();
  const std::string id = eventIdOf(b.run(createRequest(kCreateId, t + kHour, t + 2 * kHour)));
  ASSERT_NE(id, "");
  const EventRow event = b.onlyEvent();
  EXPECT_EQ(event.id, id);
  EXPECT_EQ(event.calendarId, b.workId);
  EXPECT_EQ(event.title, "Интервью: Сергей");
  EXPECT_EQ(event.start, t + kHour);
  EXPECT_EQ(event.end, t + 2 * kHour);
  EXPECT_EQ(event.url, "orbelix-calendar://command/" + kCreateId);
  EXPECT_EQ(event.notes, std::nullopt);
  EXPECT_EQ(event.availability, kAvailabilityBusy);
  EXPECT_EQ(event.repeatCount, std::nullopt);
  EXPECT_EQ(orbelix::testing::readFile(b.receiptFile(kCreateId)),
            R"({"eventId":")" + id + R"(","fingerprint":"fp-1"})");
  struct stat info {};
  ASSERT_EQ(::stat(b.receiptFile(kCreateId).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // The same command again, and once more with the title in another normal
  // form (й decomposed): same appointment, nothing written.
  EXPECT_EQ(eventIdOf(b.run(createRequest(kCreateId, t + kHour, t + 2 * kHour))), id);
  EXPECT_EQ(eventIdOf(b.run(createRequest(kCreateId, t + kHour, t + 2 * kHour, "Интервью: Серге\u0438\u0306"))), id);
  EXPECT_EQ(b.db.eventCount(), 1);

  // The appointment is busy time: touching it is free, overlapping it is not.
  EXPECT_EQ(b.run(createRequest(kOtherId, t + 2 * kHour - 1000, t + 3 * kHour)).out,
            failureReply("Время занято в календаре Mac"));
  EXPECT_NE(eventIdOf(b.run(createRequest(kOtherId, t + 2 * kHour, t + 3 * kHour))), "");
  // A whole day is the longest appointment; the upper-case id is kept as sent.
  const std::string upper = "ABCDEF01-2345-4678-9ABC-DEF012345678";
  EXPECT_NE(eventIdOf(b.run(createRequest(upper, t + 3 * kDay, t + 4 * kDay))), "");
  EXPECT_EQ(b.db.allEvents().back().url, "orbelix-calendar://command/" + upper);
  EXPECT_TRUE(b.hasReceipt(upper));

  // A later snapshot shows the interview as busy.
  const ChildResult s = b.run(snapshot(fields::iso(t), fields::iso(t + 4 * kHour)));
  EXPECT_EQ(withoutCapturedAt(s.out).first,
            R"({"data":{"capturedAt":"","end":")" + fields::iso(t + 4 * kHour) + R"(","intervals":[)" +
                R"({"end":")" + fields::iso(t + 2 * kHour) + R"(","start":")" + fields::iso(t + kHour) + R"("},)" +
                R"({"end":")" + fields::iso(t + 3 * kHour) + R"(","start":")" + fields::iso(t + 2 * kHour) + R"("}],)" +
                R"("start":")" + fields::iso(t) + R"("},"ok":true})");
}

TEST(CalendarActionsEndToEnd, RepeatedCreateSkipsTheNewCommandChecks) {
  // A confirmed command whose appointment lies in the past and occupies its
  // own slot still succeeds when repeated, without touching the calendar.
  Bridge b;
  const Millis past = base() - 7 * kDay;
  b.addEvent("PAST", b.workId, past, past + 2 * kDay, [](EventRow& e) {
    e.title = "Интервью: Сергей";
    e.url = "orbelix-calendar://command/" + kCreateId;
  });
  b.writeReceipt(kCreateId, R"({"fingerprint":"fp-1","eventId":"PAST"})");
  EXPECT_EQ(eventIdOf(b.run(createRequest(kCreateId, past, past + 2 * kDay))), "PAST");
  EXPECT_EQ(b.db.eventCount(), 1);
}

// A time with milliseconds, as a client may send it: "…:SS.mmmZ".
std::string isoWithMillis(Millis ms) {
  std::string text = fields::iso(ms);
  const Millis fraction = ((ms % 1000) + 1000) % 1000;
  text.insert(text.size() - 1, "." + std::to_string(1000 + fraction).substr(1));
  return text;
}

// An iCloud calendar keeps whole seconds, as its server does: a create with
// fractions, repeated, is answered with its appointment, whose times the
// calendar has cut to the earlier second.
TEST(CalendarActionsEndToEnd, RepeatedCreateWithFractionsMatchesAnICloudAppointment) {
  Bridge b;
  b.db.addSource("ICLOUD", "iCloud", kSourceCalDAV);
  ASSERT_EQ(b.run(Json{{"action", "configure"}, {"calendarIds", {b.selectedId}}, {"sourceId", "ICLOUD"}}).out,
            R"({"data":{"configured":true},"ok":true})");
  const Millis t = base();
  Json create = createRequest(kCreateId, t + kHour, t + 2 * kHour);
  create["start"] = isoWithMillis(t + kHour + 250);
  create["end"] = isoWithMillis(t + 2 * kHour + 999);
  const std::string id = eventIdOf(b.run(create));
  ASSERT_NE(id, "");
  const EventRow event = b.onlyEvent();
  EXPECT_EQ(event.start, t + kHour);
  EXPECT_EQ(event.end, t + 2 * kHour);
  EXPECT_EQ(eventIdOf(b.run(create)), id);
  EXPECT_EQ(b.db.eventCount(), 1);
}

// A repetition compares its times with the appointment's as a calendar keeps
// them: the same instant, or the request's cut to the earlier whole second.
// Requests of whole seconds match only their own instant.
TEST(CalendarActionsEndToEnd, RepeatedCreateComparesTimesAsACalendarKeepsThem) {
  Bridge b;
  const Millis t = base() + kHour;
  const std::string changed = failureReply("Ранее созданная встреча удалена или изменена. Проверьте её вручную");
  const std::string confirmed = R"({"data":{"eventId":"E"},"ok":true})";
  struct Case {
    const char* name;
    Millis storedStart, storedEnd;  // after t
    Millis sentStart, sentEnd;
    const std::string& reply;
  };
  const Case cases[] = {
      {"whole seconds, the same", 0, kHour, 0, kHour, confirmed},
      {"a fraction kept exactly (a local calendar)", 250, kHour + 999, 250, kHour + 999, confirmed},
      {"a fraction kept as the earlier second", 0, kHour, 250, kHour + 999, confirmed},
      {"whole seconds sent, a fraction kept", 500, kHour, 0, kHour, changed},
      {"whole seconds sent, the end a fraction later", 0, kHour + 1, 0, kHour, changed},
      {"a fraction sent, kept a second earlier still", 0, kHour, 1250, kHour, changed},
      {"a fraction sent, kept as the later second", 1000, kHour, 250, kHour, changed},
      {"the end's fraction kept, the start's cut", 0, kHour + 999, 250, kHour + 999, confirmed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    b.db.exec("DELETE FROM events");
    b.addEvent("E", b.workId, t + c.storedStart, t + c.storedEnd, [](EventRow& e) {
      e.title = "Интервью: Сергей";
      e.url = "orbelix-calendar://command/" + kCreateId;
    });
    b.writeReceipt(kCreateId, R"({"eventId":"E","fingerprint":"fp-1"})");
    Json request = createRequest(kCreateId, t, t + kHour);
    request["start"] = isoWithMillis(t + c.sentStart);
    request["end"] = isoWithMillis(t + c.sentEnd);
    EXPECT_EQ(b.run(request).out, c.reply);
  }
}

TEST(CalendarActionsEndToEnd, AppendWritesOnceAndAnswersRepeatsFromItsReceipt) {
  Bridge b;
  createAppointment(b);
  const std::string id = b.onlyEvent().id;

  // Appended as sent, blanks included, to an appointment without notes.
  EXPECT_EQ(eventIdOf(b.run(appendRequest(" Первая "))), id);
  EXPECT_EQ(b.onlyEvent().notes, " Первая ");
  EXPECT_EQ(orbelix::testing::readFile(b.receiptFile(kAppendId)),
            R"({"eventId":")" + id + R"(","expectedNotes":" Первая ","fingerprint":"nfp-1"})");
  struct stat info {};
  ASSERT_EQ(::stat(b.receiptFile(kAppendId).c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 07777, 0600u);

  // Repeated (even with another description under the same fingerprint):
  // nothing is appended again.
  EXPECT_EQ(eventIdOf(b.run(appendRequest(" Первая "))), id);
  EXPECT_EQ(eventIdOf(b.run(appendRequest("Другая"))), id);
  EXPECT_EQ(b.onlyEvent().notes, " Первая ");

  // A second command appends after two line feeds; the first one's notes
  // are then gone, so repeating it is refused.
  EXPECT_EQ(eventIdOf(b.run(appendRequest("Вторая", kOtherId))), id);
  EXPECT_EQ(b.onlyEvent().notes, " Первая \n\nВторая");
  EXPECT_EQ(b.run(appendRequest(" Первая ")).out,
            failureReply("Исход добавления описания неизвестен или заметки изменены. Проверьте встречу"));
}

// The store gave the appointment another identifier: found by its link,
// still one appointment and one append per command, answered with the
// receipt's identifier, the receipts unchanged.
TEST(CalendarActionsEndToEnd, AppointmentUnderANewIdentifierIsFoundByItsLink) {
  Bridge b;
  const Millis t = base();
  const Json create = createRequest(kCreateId, t + kHour, t + 2 * kHour);
  const std::string id = eventIdOf(b.run(create));
  ASSERT_NE(id, "");
  const std::string created = R"({"data":{"eventId":")" + id + R"("},"ok":true})";
  EXPECT_EQ(b.run(appendRequest("Первая")).out, created);
  const std::string createReceipt = orbelix::testing::readFile(b.receiptFile(kCreateId));
  const std::string notesReceipt = orbelix::testing::readFile(b.receiptFile(kAppendId));
  changeIdentifier(b, "MOVED-1");

  EXPECT_EQ(b.run(create).out, created);
  EXPECT_EQ(b.run(appendRequest("Первая")).out, created);  // applied before the change
  EXPECT_EQ(b.onlyEvent().notes, "Первая");
  EXPECT_EQ(b.run(appendRequest("Вторая", kOtherId)).out, created);
  EXPECT_EQ(b.run(appendRequest("Вторая", kOtherId)).out, created);
  const EventRow moved = b.onlyEvent();
  EXPECT_EQ(moved.id, "MOVED-1");
  EXPECT_EQ(moved.notes, "Первая\n\nВторая");
  EXPECT_EQ(orbelix::testing::readFile(b.receiptFile(kOtherId)),
            R"({"eventId":")" + id + R"(","expectedNotes":"Первая\n\nВторая","fingerprint":"nfp-1"})");
  EXPECT_EQ(orbelix::testing::readFile(b.receiptFile(kCreateId)), createReceipt);
  EXPECT_EQ(orbelix::testing::readFile(b.receiptFile(kAppendId)), notesReceipt);

  // Moved into the selected calendar under yet another identifier: a
  // repeated create still finds it there (it never checks the calendar), an
  // append does not (only the work calendar holds the appointment).
  changeIdentifier(b, "MOVED-2");
  b.db.exec("UPDATE events SET calendar_id = '" + b.selectedId + "'");
  EXPECT_EQ(b.run(create).out, created);
  EXPECT_EQ(b.run(appendRequest("Третья", "11111111-2222-4333-8444-555555555555")).out,
            failureReply("Рабочая встреча не найдена или перенесена в другой календарь"));
  EXPECT_EQ(b.db.eventCount(), 1);
  EXPECT_EQ(b.onlyEvent().notes, "Первая\n\nВторая");
}

// A full sync of the store gives the calendars new identifiers (and the
// appointment another one): the stored selection names nothing until the
// application lists the calendars and configures again, which takes the
// work calendar back with the appointment in it instead of making another.
TEST(CalendarActionsEndToEnd, FullSyncThenConfigureAgainKeepsTheWorkCalendar) {
  Bridge b;
  const Millis t = base();
  const Json create = createRequest(kCreateId, t + kHour, t + 2 * kHour);
  const std::string id = eventIdOf(b.run(create));
  ASSERT_NE(id, "");
  const std::string created = R"({"data":{"eventId":")" + id + R"("},"ok":true})";

  b.db.changeCalendarIdentifier(b.workId, "SYNCED-WORK");
  b.db.changeCalendarIdentifier(b.selectedId, "SYNCED-SELECTED");
  changeIdentifier(b, "SYNCED-EVENT");
  const std::string unavailable = failureReply("Выбранный календарь недоступен. Проверьте подключение");
  EXPECT_EQ(b.run(snapshot(fields::iso(t), fields::iso(t + kDay))).out, unavailable);
  EXPECT_EQ(b.run(create).out, unavailable);
  EXPECT_EQ(b.run(appendRequest("Первая")).out, unavailable);

  // The old selected identifier is refused; the listed one is taken.
  const Json configure = {{"action", "configure"}, {"calendarIds", {b.selectedId}}, {"sourceId", b.sourceId}};
  EXPECT_EQ(b.run(configure).out, failureReply("Недоступный календарь"));
  const Json listed = Json::parse(b.run({{"action", "list"}}).out)["data"]["calendars"];
  ASSERT_EQ(listed.size(), 2u);
  EXPECT_EQ(listed[0]["id"], "SYNCED-SELECTED");
  EXPECT_EQ(b.run({{"action", "configure"}, {"calendarIds", {listed[0]["id"]}}, {"sourceId", b.sourceId}}).out,
            R"({"data":{"configured":true},"ok":true})");
  EXPECT_EQ(Json::parse(orbelix::testing::readFile(b.binding() + "/selection.json")),
            (Json{{"calendarIds", {"SYNCED-SELECTED"}}, {"targetId", "SYNCED-WORK"}}));

  EXPECT_EQ(b.run(create).out, created);
  EXPECT_EQ(b.run(appendRequest("Первая")).out, created);
  EXPECT_EQ(b.db.calendarsTitled("Orbelix").size(), 1u);
  const EventRow appointment = b.onlyEvent();
  EXPECT_EQ(appointment.calendarId, "SYNCED-WORK");
  EXPECT_EQ(appointment.notes, "Первая");
}

// A pending receipt is completed only by the one event with its command's
// link in the work calendar over the request's range, at the request's
// times and with its title; anything else leaves the outcome unknown and
// writes nothing.
TEST(CalendarActionsEndToEnd, PendingReceiptIsCompletedOnlyByItsOneAppointment) {
  const Millis t = base() + kHour;
  const std::string link = "orbelix-calendar://command/" + kCreateId;
  const std::string unknown = failureReply("Исход предыдущей записи неизвестен. Проверьте рабочий календарь вручную");
  struct Planted {
    const char* id;
    bool inWork;  // else in the selected calendar
    std::string url;
    Millis start, end;
    const char* title;
  };
  struct Case {
    const char* name;
    std::vector<Planted> events;
    std::string reply;  // the completing event's id, or the failure reply
    bool fractions = false;  // the request's times with milliseconds
  };
  const std::string title = "Интервью: Сергей";
  const Case cases[] = {
      {"the one appointment", {{"E", true, link, t, t + kHour, "Интервью: Сергей"}}, "E"},
      {"its times cut to whole seconds", {{"E", true, link, t, t + kHour, "Интервью: Сергей"}}, "E", true},
      {"another command's link", {{"E", true, "orbelix-calendar://command/" + kOtherId, t, t + kHour, "Интервью: Сергей"}},
       unknown},
      {"the link in the id's other case",
       {{"E", true, "orbelix-calendar://command/3F2B8C1E-5D4A-4E6F-9A7B-2C1D0E9F8A7B", t, t + kHour, "Интервью: Сергей"}},
       unknown},
      {"two events with the link",
       {{"E", true, link, t, t + kHour, "Интервью: Сергей"}, {"COPY", true, link, t, t + kHour, "Интервью: Сергей"}},
       unknown},
      {"one in the work calendar, a copy in the selected one",
       {{"E", true, link, t, t + kHour, "Интервью: Сергей"}, {"COPY", false, link, t, t + kHour, "Интервью: Сергей"}},
       "E"},
      {"only in the selected calendar", {{"E", false, link, t, t + kHour, "Интервью: Сергей"}}, unknown},
      {"other times", {{"E", true, link, t + 60'000, t + kHour, "Интервью: Сергей"}}, unknown},
      {"outside the request's range", {{"E", true, link, t + 2 * kHour, t + 3 * kHour, "Интервью: Сергей"}}, unknown},
      {"another title", {{"E", true, link, t, t + kHour, "Другое"}}, unknown},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Bridge b;
    for (const Planted& p : c.events)
      b.addEvent(p.id, p.inWork ? b.workId : b.selectedId, p.start, p.end, [&](EventRow& e) {
        e.title = p.title;
        e.url = p.url;
      });
    b.writeReceipt(kCreateId, R"({"fingerprint":"fp-1"})");
    Json request = createRequest(kCreateId, t, t + kHour, title);
    if (c.fractions) {
      request["start"] = isoWithMillis(t + 250);
      request["end"] = isoWithMillis(t + kHour + 999);
    }
    const ChildResult r = b.run(request);
    if (c.reply.rfind("{", 0) == 0) {
      EXPECT_EQ(r.out, c.reply);
      EXPECT_EQ(orbelix::testing::readFile(b.receiptFile(kCreateId)), R"({"fingerprint":"fp-1"})");
    } else {
      EXPECT_EQ(r.out, R"({"data":{"eventId":")" + c.reply + R"("},"ok":true})");
      EXPECT_EQ(orbelix::testing::readFile(b.receiptFile(kCreateId)),
                R"({"eventId":")" + c.reply + R"(","fingerprint":"fp-1"})");
    }
    EXPECT_EQ(b.db.eventCount(), static_cast<std::int64_t>(c.events.size()));
  }
}

TEST(CalendarActionsEndToEnd, AppendReachesTheNotesLimitExactly) {
  Bridge b;
  createAppointment(b);
  b.db.exec("UPDATE events SET notes = '" + std::string(99990, 'o') + "'");
  EXPECT_NE(eventIdOf(b.run(appendRequest("12345678"))), "");
  EXPECT_EQ(b.onlyEvent().notes, std::string(99990, 'o') + "\n\n12345678");
}

// A create that stopped after the save left its receipt pending: the
// repetition finds the appointment by its link, completes the receipt with
// its identifier and succeeds, without a second appointment; later ones are
// answered from the completed receipt.
TEST(CalendarActionsEndToEnd, CreateStoppedAfterTheSaveIsCompletedByItsLink) {
  for (const char* fault : {"crash_after_save_event", "find_saved_event"}) {
    SCOPED_TRACE(fault);
    Bridge b;
    b.db.setFault(fault);
    const Json create = createRequest(kCreateId, base() + kHour, base() + 2 * kHour);
    const ChildResult stopped = b.run(create);
    if (std::string(fault) == "crash_after_save_event") {
      EXPECT_EQ(stopped.signal, SIGKILL);
      EXPECT_EQ(stopped.out, "");
    } else {
      EXPECT_EQ(stopped.out, failureReply("Не удалось подтвердить запись события"));
    }
    EXPECT_EQ(b.db.eventCount(), 1);
    EXPECT_EQ(b.receipt(kCreateId), (Json{{"fingerprint", "fp-1"}}));

    b.db.clearFault(fault);
    const std::string id = b.onlyEvent().id;
    EXPECT_EQ(eventIdOf(b.run(create)), id);
    EXPECT_EQ(b.receipt(kCreateId), (Json{{"eventId", id}, {"fingerprint", "fp-1"}}));
    EXPECT_EQ(eventIdOf(b.run(create)), id);
    EXPECT_EQ(b.db.eventCount(), 1);
    EXPECT_EQ(eventIdOf(b.run(appendRequest("Описание"))), id);
  }
}

TEST(CalendarActionsEndToEnd, AppendKilledAfterTheSaveCompletesOnRepeat) {
  Bridge b;
  createAppointment(b);
  const std::string id = b.onlyEvent().id;
  b.db.exec("UPDATE events SET notes = 'Старое'");
  b.db.setFault("crash_after_save_event");
  const ChildResult crashed = b.run(appendRequest("Новое"));
  EXPECT_EQ(crashed.signal, SIGKILL);
  EXPECT_EQ(crashed.out, "");
  EXPECT_EQ(b.onlyEvent().notes, "Старое\n\nНовое");
  EXPECT_EQ(b.receipt(kAppendId)["expectedNotes"], "Старое\n\nНовое");

  b.db.clearFault("crash_after_save_event");
  EXPECT_EQ(eventIdOf(b.run(appendRequest("Новое"))), id);
  EXPECT_EQ(b.onlyEvent().notes, "Старое\n\nНовое");
}

TEST(CalendarActionsEndToEnd, ConcurrentSameCreateMakesOneAppointment) {
  Bridge b;
  const Json request = createRequest(kCreateId, base() + kHour, base() + 2 * kHour);
  constexpr int kProcesses = 12;
  // All are started before any gets its request, so they meet at the lock.
  std::vector<std::unique_ptr<ChildProcess>> children;
  for (int i = 0; i < kProcesses; ++i) children.push_back(std::make_unique<ChildProcess>(kBridge, b.options()));
  for (auto& child : children) {
    child->write(request.dump());
    child->closeStdin();
  }
  // Each one is either refused at the lock or answers with the one event.
  std::set<std::string> eventIds;
  for (auto& child : children) {
    const ChildResult r = child->wait();
    if (r.out == failureReply("Календарь занят другой командой")) {
      EXPECT_EQ(r.exitCode, 1);
    } else {
      eventIds.insert(eventIdOf(r));
    }
  }
  EXPECT_EQ(eventIds.size(), 1u);
  EXPECT_EQ(b.db.eventCount(), 1);
  EXPECT_EQ(eventIdOf(b.run(request)), *eventIds.begin());
}

TEST(CalendarActionsEndToEnd, DocumentsThatAreNotRegularFilesAreUnreadableAndNeverBlock) {
  // Each reply comes at once (a blocked open would hold the lock and time
  // the run out), is the generic failure, and leaves the directory usable.
  Bridge b;
  createAppointment(b);
  const Millis t = base() + 10 * kDay;
  ASSERT_EQ(::mkfifo(b.receiptFile(kOtherId).c_str(), 0600), 0);
  std::filesystem::create_symlink("/dev/zero", b.receiptFile(kAppendId));
  const std::string generic = failureReply(kGeneric);
  EXPECT_EQ(b.run(createRequest(kOtherId, t, t + kHour)).out, generic);       // its receipt
  EXPECT_EQ(b.run(appendRequest("Описание")).out, generic);                   // its notes receipt
  EXPECT_EQ(b.run(appendRequest("Описание", "11111111-2222-4333-8444-555555555555", kOtherId)).out, generic);  // the create receipt
  EXPECT_EQ(b.db.eventCount(), 1);
  EXPECT_EQ(b.onlyEvent().notes, std::nullopt);

  const std::string selection = b.binding() + "/selection.json";
  std::filesystem::remove(selection);
  ASSERT_EQ(::mkfifo(selection.c_str(), 0600), 0);
  EXPECT_EQ(b.run(snapshot(fields::iso(t), fields::iso(t + kHour))).out, generic);
  EXPECT_EQ(b.run(Json{{"action", "status"}}).out, R"({"data":{"authorized":true,"configured":true},"ok":true})");
  // "configure" takes it as no previous selection and replaces it.
  EXPECT_EQ(b.run(Json{{"action", "configure"}, {"calendarIds", {b.selectedId}}, {"sourceId", b.sourceId}}).out,
            R"({"data":{"configured":true},"ok":true})");
  EXPECT_TRUE(std::filesystem::is_regular_file(selection));
  EXPECT_EQ(b.db.calendarsTitled("Orbelix").size(), 2u);
}

}  // namespace
}  // namespace orbelix::calendar
