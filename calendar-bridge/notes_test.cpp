#include "notes.h"

#include <gtest/gtest.h>

#include <functional>

#include "calendar_store_fake.h"
#include "child_process.h"
#include "reply.h"

namespace orbelix::calendar {
namespace {

const char* kLengthMessage = "Описание должно содержать от 1 до 10000 символов";
const char* kOutcomeUnknown = "Исход добавления описания неизвестен или заметки изменены. Проверьте встречу";
const char* kTooLarge = "Заметки встречи слишком велики";

std::string repeat(const std::string& unit, std::size_t times) {
  std::string s;
  for (std::size_t i = 0; i < times; ++i) s += unit;
  return s;
}

const std::string kAstral = "\xF0\x9F\x98\x80";  // U+1F600, two UTF-16 code units
const std::string kComposed = "caf\xC3\xA9";      // café with U+00E9
const std::string kDecomposed = "cafe\xCC\x81";   // café with e + U+0301

struct PlanCase {
  const char* name;
  std::string previous;
  std::string addition;
  std::optional<NotesReceipt> receipt;
  // Exactly one of these is meaningful: the failure message when set, else
  // the new notes (nullopt: already applied).
  std::string failure;
  std::optional<std::string> notes;
  std::string fingerprint = "fp-1";  // of the request
};

const NotesReceipt kReceipt{"fp-1", "EVT-1", "Old\n\nNew"};

std::vector<PlanCase> planCases() {
  return {
      // Separator
      {"no notes takes the addition alone", "", "New", std::nullopt, "", "New"},
      {"existing notes get two line feeds", "Old", "New", std::nullopt, "", "Old\n\nNew"},
      {"a single blank counts as notes", " ", "New", std::nullopt, "", " \n\nNew"},
      {"addition keeps its own blanks", "Old", "  New \n", std::nullopt, "", "Old\n\n  New \n"},
      // Emptiness after trimming: category Z, U+0009..U+000D, U+0085
      {"empty addition", "", "", std::nullopt, kLengthMessage, std::nullopt},
      {"blanks and line breaks only", "Old", " \t\r\n\v\f ", std::nullopt, kLengthMessage, std::nullopt},
      {"no-break space, line separator, next line", "", "\xC2\xA0\xE2\x80\xA8\xC2\x85\xE3\x80\x80", std::nullopt,
       kLengthMessage, std::nullopt},
      {"zero-width space is not white space", "", "\xE2\x80\x8B", std::nullopt, "", "\xE2\x80\x8B"},
      // Description limit in UTF-16 code units
      {"10000 units accepted", "", repeat("a", 10000), std::nullopt, "", repeat("a", 10000)},
      {"10001 units refused", "", repeat("a", 10001), std::nullopt, kLengthMessage, std::nullopt},
      {"5000 astral characters are 10000 units", "", repeat(kAstral, 5000), std::nullopt, "", repeat(kAstral, 5000)},
      {"5001 astral characters refused", "", repeat(kAstral, 5001), std::nullopt, kLengthMessage, std::nullopt},
      {"blanks count toward the limit", "", " " + repeat("a", 9999) + " ", std::nullopt, kLengthMessage, std::nullopt},
      // Resulting notes limit, separator included
      {"99990 + 2 + 8 units accepted", repeat("o", 99990), "12345678", std::nullopt, "",
       repeat("o", 99990) + "\n\n12345678"},
      {"99990 + 2 + 9 units refused", repeat("o", 99990), "123456789", std::nullopt, kTooLarge, std::nullopt},
      {"astral old notes counted in units", repeat(kAstral, 49995), "12345678", std::nullopt, "",
       repeat(kAstral, 49995) + "\n\n12345678"},
      {"astral old notes one unit over", repeat(kAstral, 49995), "123456789", std::nullopt, kTooLarge, std::nullopt},
      // Receipt
      {"matching receipt: already applied", "Old\n\nNew", "New", kReceipt, "", std::nullopt},
      {"the addition itself is not compared", "Old\n\nNew", "Other", kReceipt, "", std::nullopt},
      {"matching receipt even when the notes are at their limit", repeat("o", 100000), "x",
       NotesReceipt{"fp-1", "EVT-1", repeat("o", 100000)}, "", std::nullopt},
      {"other fingerprint", "Old\n\nNew", "New", NotesReceipt{"fp-2", "EVT-1", "Old\n\nNew"}, kOutcomeUnknown,
       std::nullopt},
      {"other event", "Old\n\nNew", "New", NotesReceipt{"fp-1", "EVT-2", "Old\n\nNew"}, kOutcomeUnknown, std::nullopt},
      {"notes edited since", "Old\n\nNew!", "New", kReceipt, kOutcomeUnknown, std::nullopt},
      {"notes never written", "Old", "New", kReceipt, kOutcomeUnknown, std::nullopt},
      {"length is checked before the receipt", "Old\n\nNew", " ", kReceipt, kLengthMessage, std::nullopt},
      // Canonical equivalence of stored and current text
      {"notes stored composed, read decomposed", kDecomposed, "New", NotesReceipt{"fp-1", "EVT-1", kComposed}, "",
       std::nullopt},
      {"fingerprint in another normal form", "Old\n\nNew", "New", NotesReceipt{kDecomposed, "EVT-1", "Old\n\nNew"}, "",
       std::nullopt, kComposed},
  };
}

TEST(PlanNotesAppend, Cases) {
  for (const PlanCase& c : planCases()) {
    SCOPED_TRACE(c.name);
    try {
      const std::optional<std::string> result = planNotesAppend(c.previous, c.addition, "EVT-1", c.fingerprint, c.receipt);
      EXPECT_TRUE(c.failure.empty()) << "expected failure " << c.failure;
      EXPECT_EQ(result, c.notes);
    } catch (const Failure& f) {
      EXPECT_EQ(f.message, c.failure);
    }
  }
}

// The work calendar named by the selection vanishes between the check of the
// selection and the check of the appointment's calendar (a full sync gives
// it another identifier): the sentence for a selection that is gone, whose
// advice is to list and configure again; an appointment gone or moved while
// the work calendar stays keeps its own sentence.
TEST(AppendNotesAction, WorkCalendarGoneSinceTheSelectionWasCheckedIsTheSelectionSentence) {
  const std::string selectionGone = "Выбранный календарь недоступен. Проверьте подключение";
  const std::string notFound = "Рабочая встреча не найдена или перенесена в другой календарь";
  const std::string link = "orbelix-calendar://command/3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b";
  struct Case {
    const char* name;
    std::function<void(FakeCalendarStore&)> meanwhile;
    std::string reply;
  };
  const Case cases[] = {
      {"nothing changed", [](FakeCalendarStore&) {}, R"({"eventId":"EVT-1"})"},
      {"a full sync: the calendar and its appointment under a new identifier",
       [](FakeCalendarStore& f) {
         f.calendarList[0].id = "WORK-SYNCED";
         f.events[0].calendarId = "WORK-SYNCED";
       },
       selectionGone},
      {"a full sync that also gave the appointment a new identifier",
       [](FakeCalendarStore& f) {
         f.calendarList[0].id = "WORK-SYNCED";
         f.events[0].calendarId = "WORK-SYNCED";
         f.events[0].id = "EVT-SYNCED";
       },
       selectionGone},
      {"the work calendar deleted with its appointment",
       [](FakeCalendarStore& f) {
         f.calendarList.erase(f.calendarList.begin());
         f.events.clear();
       },
       selectionGone},
      {"the appointment deleted", [](FakeCalendarStore& f) { f.events.clear(); }, notFound},
      {"the appointment moved to the selected calendar",
       [](FakeCalendarStore& f) { f.events[0].calendarId = "SEL"; }, notFound},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    orbelix::testing::TempDir dir;
    orbelix::testing::writeFile(dir.file("3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b.json"),
                                R"({"eventId":"EVT-1","fingerprint":"fp"})");
    FakeCalendarStore fake;
    fake.addSource("L", "On My Mac", kSourceLocal);
    fake.addCalendar("WORK", "Orbelix", "L");
    fake.addCalendar("SEL", "Calendar", "L");
    Event appointment;
    appointment.id = "EVT-1";
    appointment.calendarId = "WORK";
    appointment.start = 4'102'444'800'000;  // 2100-01-01, found by its identifier
    appointment.end = appointment.start + 3'600'000;
    appointment.url = link;
    fake.events.push_back(appointment);
    c.meanwhile(fake);
    const nlohmann::json request = {{"action", "appendNotes"},
                                    {"id", "6C1D2E3F-4A5B-4C6D-8E9F-0A1B2C3D4E5F"},
                                    {"targetCommandId", "3f2b8c1e-5d4a-4e6f-9a7b-2c1d0e9f8a7b"},
                                    {"fingerprint", "nfp"},
                                    {"notes", "Описание"}};
    std::string reply;
    try {
      reply = appendNotesAction(request, dir.path(), Configuration{{"SEL"}, "WORK"}, fake).dump();
    } catch (...) {
      reply = messageOf(std::current_exception());
    }
    EXPECT_EQ(reply, c.reply);
  }
}

}  // namespace
}  // namespace orbelix::calendar
