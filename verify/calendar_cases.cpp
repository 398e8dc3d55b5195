// The calendar cases: calendar-bridge's actions against the store, each
// judged by what the kit's own fixture reads back afterwards, with the
// calendars and events the kit makes for them.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <nlohmann/json.hpp>
#include <set>
#include <sstream>

#include "case_tools.h"
#include "cases.h"
#include "child_process.h"

namespace orbelix::verify {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

constexpr Millis kHourMs = 3'600'000;
constexpr Millis kDayMs = 24 * kHourMs;
const std::string kLinkPrefix = "orbelix-calendar://command/";

NewFixtureEvent event(FixtureKind kind, const std::string& calendarId, const std::string& title, Millis start,
                       Millis end, int repeatDays = 0, int repeatCount = 0) {
  NewFixtureEvent planned;
  planned.kind = kind;
  planned.calendarId = calendarId;
  planned.title = title;
  planned.start = start;
  planned.end = end;
  planned.repeatDays = repeatDays;
  planned.repeatCount = repeatCount;
  return planned;
}


// Whether the store kept `sent` as it was, or composed its decomposed
// letters (é as e and U+0301), which is canonically the same text: the
// helpers compare texts by canonical equivalence, so only the report says so.
bool keptOrComposed(const std::string& stored, const std::string& sent, std::string& note) {
  if (stored == sent) return true;
  std::string composed = sent;
  for (size_t at; (at = composed.find("e\xCC\x81")) != std::string::npos;) composed.replace(at, 3, "\xC3\xA9");
  if (stored != composed) return false;
  note = " (the store composed the decomposed letter: canonically the same text)";
  return true;
}

// The reply's JSON, which must be an envelope: fails the case otherwise.
json envelope(const HelperRun& run, const std::string& what) {
  auto doc = json::parse(run.out, nullptr, false);
  check(doc.is_object() && doc.contains("ok") && doc["ok"].is_boolean(),
        what + ": not a reply envelope: " + shown(run.out) + " (exit " + std::to_string(run.exitCode) + ")");
  return doc;
}

json okData(const HelperRun& run, const std::string& what) {
  auto doc = envelope(run, what);
  check(doc["ok"].get<bool>() && doc.contains("data") && doc["data"].is_object() && run.exitCode == 0,
        what + " failed: " + shown(run.out) + " (exit " + std::to_string(run.exitCode) + ")");
  return doc["data"];
}

void expectBytes(const HelperRun& run, const std::string& wanted, const std::string& what) {
  check(run.out == wanted && run.exitCode == (wanted.find("\"ok\":true") != std::string::npos ? 0 : 1),
        what + ": replied " + shown(run.out) + " (exit " + std::to_string(run.exitCode) + "), not " + wanted);
}

void expectFailure(const HelperRun& run, const std::string& message, const std::string& what) {
  auto doc = envelope(run, what);
  check(!doc["ok"].get<bool>() && doc.value("error", "") == message && doc.size() == 2 && run.exitCode == 1,
        what + ": replied " + shown(run.out) + " (exit " + std::to_string(run.exitCode) + "), not the failure \"" +
            message + "\"");
}

std::string createRequest(const std::string& id, const std::string& fingerprint, Millis start, Millis end,
                          const std::string& title) {
  return json{{"action", "create"}, {"id", id}, {"fingerprint", fingerprint}, {"start", iso(start)},
              {"end", iso(end)}, {"title", title}}
      .dump();
}

std::string requireCalendar(Session& s, const std::string& key) {
  auto it = s.calendars.find(key);
  if (it == s.calendars.end()) throw CaseFailure("needs the kit's calendar " + key + ", which calendar.fixtures did not make");
  return it->second;
}

void requireWork(Session& s) {
  if (s.workCalendarId.empty()) throw CaseFailure("needs the work calendar of calendar.configure, which did not pass");
}

std::vector<std::string> kitCalendars(Session& s) {
  std::vector<std::string> ids;
  for (const auto& [key, id] : s.calendars) ids.push_back(id);
  if (!s.workCalendarId.empty()) ids.push_back(s.workCalendarId);
  return ids;
}

// Makes an appointment through "create" and waits until the kit sees it.
Appointment makeAppointment(Session& s, const std::string& label, Millis start, Millis end, const std::string& title) {
  requireWork(s);
  Appointment a;
  a.commandId = newCommandId();
  a.title = title;
  a.start = start;
  a.end = end;
  a.request = createRequest(a.commandId, "kit-" + a.commandId, start, end, title);
  auto run = s.bridge(label, a.request);
  a.reply = run.out;
  auto data = okData(run, label);
  check(data.size() == 1 && data.contains("eventId") && data["eventId"].is_string(), label + ": data " + data.dump());
  a.eventId = data["eventId"].get<std::string>();
  return a;
}


std::string statusReply(bool authorized, bool configured) {
  return std::string("{\"data\":{\"authorized\":") + (authorized ? "true" : "false") + ",\"configured\":" +
         (configured ? "true" : "false") + "},\"ok\":true}";
}

std::string calendarStatusNoPrompt(Session& s) {
  const int before = s.fixture.authorizationStatus();
  auto dir = s.temporaryDirectory() + "/binding";
  auto run = s.bridge("status", R"({"action":"status"})", dir);
  expectBytes(run, statusReply(before == 3, false), "status");
  const int after = s.fixture.authorizationStatus();
  check(after == before, "the authorization status went from " + std::to_string(before) + " to " +
                             std::to_string(after) + ": status asked for something");
  s.floor("status", {"status"});
  return run.out + "; the authorization status stayed " + std::to_string(before);
}

std::string calendarAuthorize(Session& s) {
  const int before = s.fixture.authorizationStatus();
  if (before == 1 || before == 2)
    throw CaseFailure("calendar access was " + std::string(before == 1 ? "restricted" : "denied") +
                      " before the run: allow it in System Settings > Privacy & Security > Calendars, then run again");
  const bool person = before != 3 && !s.onStandIns();
  if (person)
    s.progress.personMustNow("macOS asks for access to your calendars for the verification kit: choose "
                             "\"Allow Full Access\" (macOS 14 and later) or \"OK\" (macOS 13)",
                             s.options.promptTimeoutMs / 1000);
  HelperRun run;
  try {
    run = s.bridge("authorize", R"({"action":"authorize"})", "", s.options.promptTimeoutMs);
  } catch (...) {
    if (person) s.progress.personNoLongerNeeded();
    throw;
  }
  if (person) s.progress.personNoLongerNeeded();
  expectBytes(run, R"({"data":{"authorized":true},"ok":true})", "authorize");
  const int after = s.fixture.authorizationStatus();
  check(after == 3, "after the grant the store's status is " + std::to_string(after) + ", not 3 (full access)");
  return std::string(before == 3 ? "a grant already there; " : "granted now; ") + run.out + " after " +
         fixed1(run.wallMs) + " ms; the store's status is 3";
}

std::string calendarStatusAfterGrant(Session& s) {
  auto dir = s.temporaryDirectory() + "/binding";
  auto run = s.bridge("status (a new process)", R"({"action":"status"})", dir);
  expectBytes(run, statusReply(true, false), "status");
  return run.out;
}

std::string calendarFixtures(Session& s) {
  s.prepareStore();
  // The local source; with --allow-icloud the iCloud one where there is one.
  for (const auto& source : s.fixture.sources()) {
    if (source.icloud && s.options.allowICloud) {
      s.sourceId = source.id;
      s.sourceIsICloud = true;
      break;
    }
    if (source.type == kFixtureLocal && s.sourceId.empty()) s.sourceId = source.id;
  }
  if (s.sourceId.empty())
    throw CaseFailure(s.options.allowICloud ? "the store has neither a local nor an iCloud source"
                                            : "the store has no local source (the kit uses iCloud only with --allow-icloud)");
  for (const auto& [key, purpose] : std::vector<std::pair<std::string, std::string>>{
           {"A", "fixture A (selected; the snapshot's events)"},
           {"B", "fixture B (selected; where an appointment is moved)"},
           {"floor", "the floor's calendar"}}) {
    const std::string title = "Orbelix kit " + key;
    s.calendars[key] = s.createKitCalendar(title, purpose);
    auto seen = s.fixture.calendarWithIdentifier(s.calendars[key]);
    check(seen && seen->title == title && seen->sourceId == s.sourceId && seen->writable,
          "the store does not show the new calendar " + title + " writable in the chosen source");
  }
  return "3 calendars made in the " + std::string(s.sourceIsICloud ? "iCloud" : "local") +
         " source and read back writable; " + std::to_string(s.leftByEarlierRun()) +
         " left by an earlier run removed first";
}

std::string calendarList(Session& s) {
  requireCalendar(s, "A");
  auto run = s.bridge("list", R"({"action":"list"})");
  auto data = okData(run, "list");
  check(data.size() == 1 && data.contains("calendars") && data["calendars"].is_array(), "list: data " + shown(data.dump()));
  std::map<std::string, FixtureSource> sources;
  for (const auto& source : s.fixture.sources()) sources[source.id] = source;
  std::set<std::string> listed;
  int others = 0;
  for (const auto& entry : data["calendars"]) {
    check(entry.is_object() && entry.size() == 6 && entry.contains("id") && entry["id"].is_string() &&
              entry.contains("writable") && entry["writable"].is_boolean() && entry.contains("kind"),
          "list: an entry that is not {id, title, sourceId, source, kind, writable}");
    const std::string id = entry["id"].get<std::string>();
    listed.insert(id);
    auto calendar = s.fixture.calendarWithIdentifier(id);
    check(calendar.has_value(), "list names a calendar the store does not have");
    const bool allowed = calendar->sourceType == kFixtureLocal || calendar->icloud;
    check(allowed, "list names a calendar of a " + sourceTypeName(calendar->sourceType, calendar->icloud) + " source");
    check(entry["kind"] == (calendar->sourceType == kFixtureLocal ? "local" : "icloud"),
          "list: kind " + entry["kind"].dump() + " for a " + sourceTypeName(calendar->sourceType, calendar->icloud) + " calendar");
    check(entry["writable"].get<bool>() == calendar->writable, "list: writable differs from the store's flag");
    check(entry.value("sourceId", "") == calendar->sourceId, "list: sourceId differs from the store's");
    bool mine = false;
    for (const auto& [key, kitId] : s.calendars) mine = mine || kitId == id;
    if (mine) check(entry.value("title", "") == calendar->title, "list: the kit's calendar has another title");
    else ++others;
  }
  for (const auto& [key, id] : s.calendars) check(listed.count(id), "list leaves out the kit's calendar " + key);
  for (const auto& calendar : s.fixture.calendars())
    if (calendar.sourceType == kFixtureLocal || calendar.icloud)
      check(listed.count(calendar.id), "list leaves out a calendar of an allowed source");
  return "the kit's " + std::to_string(s.calendars.size()) + " calendars listed, kind " +
         (s.sourceIsICloud ? "icloud" : "local") + ", writable; " + std::to_string(others) +
         " others, all of allowed sources with the store's kinds and writable flags; none of other sources";
}

std::string readTargetId(const std::string& bindingDir) {
  std::ifstream in(bindingDir + "/selection.json", std::ios::binary);
  std::stringstream text;
  text << in.rdbuf();
  auto doc = json::parse(text.str(), nullptr, false);
  check(doc.is_object() && doc.contains("targetId") && doc["targetId"].is_string(),
        "selection.json holds no targetId: " + shown(text.str()));
  return doc["targetId"].get<std::string>();
}

std::string configureRequest(Session& s) {
  return json{{"action", "configure"}, {"calendarIds", {requireCalendar(s, "A"), requireCalendar(s, "B")}},
              {"sourceId", s.sourceId}}
      .dump();
}

std::string calendarConfigure(Session& s) {
  const std::string request = configureRequest(s);
  const auto before = s.calendarIds();
  auto run = s.bridge("configure", request);
  // Whatever it made is the kit's to remove, whatever it replied.
  auto made = s.recordNewCalendars(before, "work calendar made by configure");
  expectBytes(run, R"({"data":{"configured":true},"ok":true})", "configure");
  check(made.size() == 1, "configure made " + std::to_string(made.size()) + " calendars, not one");
  const std::string target = readTargetId(s.bindingDir);
  check(target == made[0], "selection.json names another calendar than the one configure made");
  auto work = s.fixture.calendarWithIdentifier(target);
  check(work && work->title == "Orbelix" && work->sourceId == s.sourceId && work->writable,
        "the store does not show the work calendar as \"Orbelix\", writable, in the chosen source");
  s.workCalendarId = target;
  auto status = s.bridge("status", R"({"action":"status"})");
  expectBytes(status, statusReply(true, true), "status after configure");
  return "a new calendar \"Orbelix\" in the chosen source, writable, named by selection.json; status now " + status.out;
}

std::string calendarConfigureReuse(Session& s) {
  requireWork(s);
  if (s.userHasOrbelixCalendar())
    throw CaseSkip("a calendar titled \"Orbelix\" was there before the run; the kit leaves the user's alone");
  const auto before = s.calendarIds();
  auto run = s.bridge("configure (again)", configureRequest(s));
  auto made = s.recordNewCalendars(before, "work calendar made by a second configure");
  expectBytes(run, R"({"data":{"configured":true},"ok":true})", "configure again");
  check(made.empty(), "the second configure made another calendar");
  check(readTargetId(s.bindingDir) == s.workCalendarId, "the second configure names another work calendar");
  return "the same work calendar found again; no calendar made";
}

struct Span {
  Millis start, end;
  bool operator<(const Span& o) const { return start != o.start ? start < o.start : end < o.end; }
  bool operator==(const Span& o) const { return start == o.start && end == o.end; }
};

std::string spans(const std::vector<Span>& list) {
  std::string out;
  for (const auto& s : list) out += (out.empty() ? "" : ", ") + iso(s.start) + "–" + iso(s.end);
  return out.empty() ? "none" : out;
}

std::string calendarSnapshot(Session& s) {
  requireWork(s);
  const std::string a = requireCalendar(s, "A");
  const Millis d = s.day;
  const Millis from = d + 8 * kHourMs, to = d + kDayMs + 18 * kHourMs;
  struct Fixture {
    std::string what;
    NewFixtureEvent planned;
    bool busy;
  };
  std::vector<Fixture> fixtures = {
      {"busy", event(FixtureKind::kBusy, a, "kit busy", d + 9 * kHourMs, d + 10 * kHourMs), true},
      {"free", event(FixtureKind::kFree, a, "kit free", d + 10 * kHourMs, d + 11 * kHourMs), false},
      {"tentative", event(FixtureKind::kTentative, a, "kit tentative", d + 11 * kHourMs, d + 12 * kHourMs), true},
      {"all-day", event(FixtureKind::kAllDay, a, "kit all-day", d + kDayMs + kHourMs, d + kDayMs + 2 * kHourMs), true},
      {"repeating", event(FixtureKind::kRepeating, a, "kit repeating", d + 13 * kHourMs, d + 13 * kHourMs + kHourMs / 2, 1, 3), true},
      {"touching the start", event(FixtureKind::kBusy, a, "kit before", d + 7 * kHourMs, from), false},
      {"touching the end", event(FixtureKind::kBusy, a, "kit after", to, to + kHourMs), false},
  };
  std::vector<Span> expected;
  std::string notes;
  for (auto& f : fixtures) {
    auto made = s.fixture.createEvent(f.planned);
    if (!made.cannotSetUp.empty()) {
      notes += "; " + f.what + " not set up: " + made.cannotSetUp;
      continue;
    }
    auto stored = s.fixture.eventWithIdentifier(made.id);
    check(stored.has_value(), "the store does not show the " + f.what + " fixture event");
    bool busy = f.busy;
    if (f.what == "free" && stored->availability != 1) {
      busy = true;  // a calendar without availability shows it busy
      notes += "; the calendar keeps no availability (" + std::to_string(stored->availability) + "): free shown busy";
    }
    if (!busy) continue;
    // Expected as the store holds them (an all-day event in the Mac's own
    // time zone), each occurrence clipped to the range.
    for (const auto& occurrence : s.fixture.eventsInRange({a}, from, to))
      if (occurrence.id == made.id && occurrence.start < to && occurrence.end > from)
        expected.push_back({std::max(occurrence.start, from), std::min(occurrence.end, to)});
  }
  const std::string request = json{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(to)}}.dump();
  const Millis asked = wallNowMs();
  auto run = s.bridge("snapshot", request);
  auto data = okData(run, "snapshot");
  check(data.size() == 4 && data.value("start", "") == iso(from) && data.value("end", "") == iso(to) &&
            data.contains("intervals") && data["intervals"].is_array() && data.contains("capturedAt"),
        "snapshot: data " + shown(data.dump()));
  std::vector<Span> got;
  for (const auto& interval : data["intervals"]) {
    check(interval.is_object() && interval.size() == 2, "snapshot: an interval " + interval.dump());
    std::string start = interval.value("start", ""), end = interval.value("end", "");
    Span span{-1, -1};
    for (Millis t = from; t <= to; t += 60'000) {
      if (iso(t) == start) span.start = t;
      if (iso(t) == end) span.end = t;
    }
    check(span.start >= 0 && span.end >= 0, "snapshot: an interval off the minute grid " + interval.dump());
    got.push_back(span);
  }
  std::sort(got.begin(), got.end());
  std::sort(expected.begin(), expected.end());
  check(got == expected, "intervals " + spans(got) + "; expected " + spans(expected));
  const std::string captured = data["capturedAt"].get<std::string>();
  check(captured >= iso(asked - 1000) && captured <= iso(wallNowMs() + 1000),
        "capturedAt " + captured + " is not the time of the request");
  s.floor("snapshot", {"snapshot", std::to_string(from), std::to_string(to), a, requireCalendar(s, "B"), s.workCalendarId});
  return std::to_string(got.size()) + " intervals as expected: " + spans(got) + notes;
}

// One fixture event of a kind the snapshot must leave out, alone in its hour.
std::string calendarSnapshotLeftOut(Session& s, FixtureKind kind, const std::string& what, Millis hour) {
  requireWork(s);
  const std::string a = requireCalendar(s, "A");
  const Millis from = s.day + hour * kHourMs, to = from + kHourMs;
  auto made = s.fixture.createEvent(event(kind, a, "kit " + what, from, to));
  if (!made.cannotSetUp.empty()) throw CaseSkip(made.cannotSetUp);
  auto stored = s.fixture.eventWithIdentifier(made.id);
  check(stored.has_value(), "the store does not show the " + what + " event");
  if (kind == FixtureKind::kCancelled) check(stored->status == 3, "the store shows the event with status " + std::to_string(stored->status));
  auto run = s.bridge("snapshot", json{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(to)}}.dump());
  auto data = okData(run, "snapshot");
  check(data.contains("intervals") && data["intervals"].empty(), "the " + what + " event is reported busy: " + data["intervals"].dump());
  return "a " + what + " event over the whole range; no interval";
}

std::string calendarSnapshotErrors(Session& s) {
  requireWork(s);
  const Millis from = s.day + 8 * kHourMs;
  struct Row {
    json request;
    std::string message;  // "" for a success
  };
  const std::vector<Row> rows = {
      {{{"action", "snapshot"}, {"end", iso(from + kHourMs)}}, "Не указано время"},
      {{{"action", "snapshot"}, {"start", 5}, {"end", "tomorrow"}}, "Не указано время"},
      {{{"action", "snapshot"}, {"start", "tomorrow"}, {"end", iso(from)}}, "Неверное время"},
      {{{"action", "snapshot"}, {"start", iso(from)}, {"end", "2025-03-01 09:30"}}, "Неверное время"},
      {{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(from)}}, "Диапазон должен быть от одной секунды до 100 дней"},
      {{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(from - 1000)}}, "Диапазон должен быть от одной секунды до 100 дней"},
      {{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(from + 8'640'001'000)}}, "Диапазон должен быть от одной секунды до 100 дней"},
      {{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(from + 8'640'000'000)}}, ""},
  };
  auto files = [&] {
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(s.bindingDir)) names.insert(e.path().filename().string());
    return names;
  };
  const auto before = files();
  for (const auto& row : rows) {
    auto run = s.bridge("snapshot (error)", row.request.dump());
    if (row.message.empty()) okData(run, "snapshot over exactly 100 days");
    else expectFailure(run, row.message, "snapshot " + row.request.dump());
  }
  check(files() == before, "a snapshot changed the binding directory");
  return std::to_string(rows.size()) + " requests, each with its reply; the binding directory unchanged";
}

std::string calendarCreate(Session& s) {
  requireWork(s);
  const Millis start = s.day + 3 * kDayMs + 10 * kHourMs;
  auto a = makeAppointment(s, "create", start, start + kHourMs, "Orbelix kit interview");
  expectBytes(HelperRun{a.reply, "", 0, 0}, "{\"data\":{\"eventId\":" + json(a.eventId).dump() + "},\"ok\":true}",
              "create");
  // Seen by another process than the helper: the kit's own store.
  std::optional<FixtureEvent> seen;
  double ms = s.waitFor("the new event to be seen by the kit", s.options.visibilityTimeoutMs,
                        [&] { return (seen = s.fixture.eventWithIdentifier(a.eventId)).has_value(); });
  check(seen->url == kLinkPrefix + a.commandId, "the event's URL is " + seen->url.value_or("(none)"));
  check(seen->title == a.title, "the event's title is " + shown(seen->title.value_or("(none)")));
  check(seen->start == a.start && seen->end == a.end, "the event's times are " + iso(seen->start) + "–" + iso(seen->end));
  check(seen->calendarId == s.workCalendarId, "the event is not in the work calendar");
  check(seen->availability == 0, "the event's availability is " + std::to_string(seen->availability) + ", not busy");
  check(s.fixture.eventsWithURL(kLinkPrefix + a.commandId, kitCalendars(s), a.start, a.end).size() == 1,
        "not exactly one event carries the command link");
  s.appointment = a;
  s.floorEventId = s.floor("create", {"create", requireCalendar(s, "floor"), std::to_string(a.start),
                                      std::to_string(a.end), "kit floor", kLinkPrefix + newCommandId()});
  return "link, times, title and calendar read back; seen by the kit after " + fixed1(ms) + " ms; status " +
         std::to_string(seen->status) + " (0 none), availability " + std::to_string(seen->availability) + " (busy)";
}

std::string calendarCreateRepeat(Session& s) {
  if (!s.appointment) throw CaseFailure("needs the appointment of calendar.create, which did not pass");
  const auto& a = *s.appointment;
  auto run = s.bridge("create (repeated)", a.request);
  expectBytes(run, a.reply, "the repeated create");
  auto linked = s.fixture.eventsWithURL(kLinkPrefix + a.commandId, kitCalendars(s), a.start, a.end);
  check(linked.size() == 1, std::to_string(linked.size()) + " events carry the command link after the repetition");
  return "the same reply; one event with the link";
}

std::string calendarCreateMoved(Session& s) {
  requireWork(s);
  const std::string b = requireCalendar(s, "B");
  const Millis start = s.day + 3 * kDayMs + 13 * kHourMs;
  auto a = makeAppointment(s, "create", start, start + kHourMs, "Orbelix kit moved interview");
  s.waitFor("the new event to be seen by the kit", s.options.visibilityTimeoutMs,
            [&] { return s.fixture.eventWithIdentifier(a.eventId).has_value(); });
  const std::string movedId = s.fixture.moveEvent(a.eventId, b);
  auto run = s.bridge("create (repeated after the move)", a.request);
  expectBytes(run, a.reply, "the create repeated after the move");
  auto linked = s.fixture.eventsWithURL(kLinkPrefix + a.commandId, kitCalendars(s), a.start, a.end);
  check(linked.size() == 1 && linked[0].calendarId == b,
        std::to_string(linked.size()) + " events carry the link after the repetition, not the one moved");
  return std::string("moved to fixture B (the store ") + (movedId == a.eventId ? "kept" : "changed") +
         " its identifier); the repetition answered from the receipt and made nothing";
}

std::string graphemes(const std::string& one, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += one;
  return out;
}

std::string calendarCreateTitleLimit(Session& s) {
  requireWork(s);
  // Each "é" decomposed is one character of two code points; the last is a
  // thumbs up with a skin tone, one character of four UTF-16 units.
  const std::string e = "e\xCC\x81", thumbs = "\xF0\x9F\x91\x8D\xF0\x9F\x8F\xBD";
  const std::string title512 = graphemes(e, 511) + thumbs, title513 = graphemes(e, 512) + thumbs;
  const Millis start = s.day + 3 * kDayMs + 15 * kHourMs;
  auto a = makeAppointment(s, "create (512 characters)", start, start + kHourMs / 2, title512);
  std::optional<FixtureEvent> seen;
  s.waitFor("the new event to be seen by the kit", s.options.visibilityTimeoutMs,
            [&] { return (seen = s.fixture.eventWithIdentifier(a.eventId)).has_value(); });
  std::string composed;
  check(keptOrComposed(seen->title.value_or(""), title512, composed), "the 512-character title read back differs (" +
                                     std::to_string(seen->title.value_or("").size()) + " bytes, not " +
                                     std::to_string(title512.size()) + ")");
  const std::string id = newCommandId();
  const Millis later = start + kHourMs;
  auto run = s.bridge("create (513 characters)", createRequest(id, "kit-" + id, later, later + kHourMs / 2, title513));
  expectFailure(run, "Неверное поле title", "a create with 513 characters");
  check(s.fixture.eventsWithURL(kLinkPrefix + id, kitCalendars(s), later, later + kHourMs / 2).empty(),
        "the refused create left an event");
  check(!fs::exists(s.bindingDir + "/" + id + ".json"), "the refused create left a receipt");
  return "512 characters (1,024 code points) stored and read back" + (composed.empty() ? " byte for byte" : composed) +
         "; 513 refused, nothing written";
}

// Text that shows what the store keeps: CR LF, a decomposed letter, and
// characters beyond the Basic Multilingual Plane.
const std::string kNotes = "Kit notes line 1\r\nline 2: cafe\xCC\x81 (decomposed), \xF0\x9F\x98\x80 and \xF0\x9D\x84\x9E";

std::string notesRequest(const std::string& id, const std::string& target) {
  return json{{"action", "appendNotes"}, {"id", id}, {"targetCommandId", target}, {"fingerprint", "kit-notes-" + id},
              {"notes", kNotes}}
      .dump();
}

std::string calendarAppendNotes(Session& s) {
  if (!s.appointment) throw CaseFailure("needs the appointment of calendar.create, which did not pass");
  auto& a = *s.appointment;
  const std::string id = newCommandId();
  const std::string request = notesRequest(id, a.commandId);
  auto run = s.bridge("appendNotes", request);
  expectBytes(run, "{\"data\":{\"eventId\":" + json(a.eventId).dump() + "},\"ok\":true}", "appendNotes");
  auto seen = s.fixture.eventWithIdentifier(a.eventId);
  check(seen.has_value(), "the appointment is gone after appendNotes");
  check(seen->notes.has_value(), "the appointment has no notes after appendNotes");
  std::string composed;
  check(keptOrComposed(*seen->notes, kNotes, composed),
        "the notes read back are " + shown(*seen->notes) + ", not " + shown(kNotes));
  s.storedNotes = *seen->notes;
  s.notesRequest = request;
  if (!s.floorEventId.empty()) s.floor("appendNotes", {"notes", s.floorEventId, kNotes});
  if (!composed.empty()) return "notes read back: CR LF and the characters beyond the BMP kept" + composed;
  return "notes read back byte for byte: CR LF, the decomposed letter and the characters beyond the BMP kept";
}

std::string calendarAppendNotesRepeat(Session& s) {
  if (!s.appointment || s.notesRequest.empty())
    throw CaseFailure("needs the append of calendar.append-notes, which did not pass");
  const auto& a = *s.appointment;
  auto run = s.bridge("appendNotes (repeated)", s.notesRequest);
  expectBytes(run, "{\"data\":{\"eventId\":" + json(a.eventId).dump() + "},\"ok\":true}", "the repeated appendNotes");
  auto seen = s.fixture.eventWithIdentifier(a.eventId);
  check(seen && seen->notes == s.storedNotes, "the notes changed on the repetition: " + shown(seen ? seen->notes.value_or("") : ""));
  return "the same reply; the notes unchanged (appended once)";
}

std::string calendarReadOnly(Session& s) {
  requireWork(s);
  auto offer = s.fixture.offerReadOnlyCalendar("Orbelix kit read-only", s.sourceId);
  if (offer.calendarId && offer.createdByKit) s.ledger.record(*offer.calendarId, "read-only fixture");
  if (!offer.calendarId) throw CaseSkip(offer.reason);
  const std::string ro = *offer.calendarId;
  s.calendars["read-only"] = ro;
  auto calendar = s.fixture.calendarWithIdentifier(ro);
  check(calendar && !calendar->writable, "the offered calendar is not read-only in the store");
  // A binding directory of its own whose work calendar is the read-only one.
  const std::string dir = s.temporaryDirectory() + "/binding";
  fs::create_directories(dir);
  testing::writeFile(dir + "/selection.json", json{{"calendarIds", {ro}}, {"targetId", ro}}.dump());
  fs::permissions(dir + "/selection.json", fs::perms::owner_read | fs::perms::owner_write);
  const std::string id = newCommandId();
  const Millis start = s.day + 4 * kDayMs + 10 * kHourMs;
  auto run = s.bridge("create (read-only work calendar)", createRequest(id, "kit-" + id, start, start + kHourMs, "kit read-only"), dir);
  expectFailure(run, "Рабочий календарь недоступен", "create into a read-only calendar");
  check(s.fixture.eventsWithURL(kLinkPrefix + id, {ro}, start, start + kHourMs).empty(), "an event was written into the read-only calendar");
  check(!fs::exists(dir + "/" + id + ".json"), "a receipt was written");
  return std::string(offer.createdByKit ? "the kit's" : "the user's") +
         " read-only calendar refused: \"Рабочий календарь недоступен\", no event and no receipt";
}

std::string calendarTimings(Session& s) {
  requireWork(s);
  const std::string a = requireCalendar(s, "A"), floorCalendar = requireCalendar(s, "floor");
  const Millis from = s.day + 8 * kHourMs, to = s.day + kDayMs + 18 * kHourMs;
  constexpr int kRounds = 5;
  for (int i = 0; i < kRounds; ++i) {
    okData(s.bridge("status", R"({"action":"status"})"), "status");
    s.floor("status", {"status"});
    okData(s.bridge("snapshot", json{{"action", "snapshot"}, {"start", iso(from)}, {"end", iso(to)}}.dump()), "snapshot");
    s.floor("snapshot", {"snapshot", std::to_string(from), std::to_string(to), a, requireCalendar(s, "B"), s.workCalendarId});
    const Millis start = s.day + 5 * kDayMs + (9 + i) * kHourMs;
    auto made = makeAppointment(s, "create", start, start + kHourMs / 2, "Orbelix kit timing " + std::to_string(i + 1));
    const std::string floorEvent = s.floor("create", {"create", floorCalendar, std::to_string(start),
                                                      std::to_string(start + kHourMs / 2), "kit floor",
                                                      kLinkPrefix + newCommandId()});
    okData(s.bridge("appendNotes", notesRequest(newCommandId(), made.commandId)), "appendNotes");
    s.floor("appendNotes", {"notes", floorEvent, kNotes});
  }
  std::string observed;
  for (const auto& t : s.timings()) {
    if (t.floorMs.empty()) continue;
    observed += t.action + " " + fixed1(median(t.helperMs)) + " ms (floor " + fixed1(median(t.floorMs)) + "); ";
  }
  return std::to_string(kRounds) + " rounds; medians: " + observed;
}


}  // namespace

std::vector<Case> calendarCases() {
  using namespace std::placeholders;
  const std::string noPrompt = "the stand-ins show no prompt";
  return {
      {"calendar.status-no-prompt", "calendar",
       "\"status\" replies authorized and configured false, byte for byte, and asks for nothing (the authorization "
       "status unchanged)",
       "", "", "", "", calendarStatusNoPrompt},
      {"calendar.authorize", "calendar",
       "\"authorize\" (the person answers the prompt, or a grant is there) replies {\"authorized\":true}; the store's "
       "status is then 3",
       "\"authorize\" with the stand-in's answer grant replies {\"authorized\":true}; the store's status is then 3", "",
       "", "", calendarAuthorize},
      {"calendar.prompt-text", "calendar", "the prompt shows the host application's name and its usage text", "",
       noPrompt, "",
       "When macOS asked for calendar access, did the dialog name the verification kit's application and read "
       "\"Orbelix проверяет занятость выбранных календарей и создаёт интервью в отдельном календаре. Названия личных "
       "встреч не передаются на сервер.\" (macOS 14 and later) or \"Orbelix проверяет занятость и создаёт интервью в "
       "отдельном календаре.\" (macOS 13)? Note the answer in the bug report.",
       nullptr},
      {"calendar.status-after-grant", "calendar", "a new process's \"status\" replies authorized true", "", "", "", "",
       calendarStatusAfterGrant},
      {"calendar.fixtures", "calendar",
       "the kit's calendars are made in the local source (in iCloud with --allow-icloud), recorded by identifier, "
       "and read back writable",
       "", "", "", "", calendarFixtures},
      {"calendar.list", "calendar",
       "\"list\" names the kit's calendars with kind and writable as the store has them, every calendar of an allowed "
       "source and none of another (no Exchange, subscribed, birthdays)",
       "", "", "", "", calendarList},
      {"calendar.configure", "calendar",
       "\"configure\" makes one new \"Orbelix\" calendar, writable, in the chosen source; selection.json names it; "
       "status then configured",
       "", "", "", "", calendarConfigure},
      {"calendar.configure-reuse", "calendar", "a second \"configure\" finds the same work calendar and makes none", "",
       "", "", "", calendarConfigureReuse},
      {"calendar.snapshot", "calendar",
       "\"snapshot\" gives one interval per busy event: busy, tentative, all-day, each occurrence of a repeating "
       "event, clipped; not free ones nor those that only touch the range",
       "", "", "", "", calendarSnapshot},
      {"calendar.snapshot-cancelled", "calendar", "a cancelled event is not busy", "", "",
       "", "", std::bind(calendarSnapshotLeftOut, _1, FixtureKind::kCancelled, "cancelled", 14)},
      // Neither store can make an invitation: known before the run, so the
      // dry run says so too.
      {"calendar.snapshot-declined", "calendar", "a declined invitation is not busy", "",
       "the stand-in store has no invitations or participants, so no declined one",
       "EventKit cannot make an invitation or set a participant's status, so no declined one", "",
       std::bind(calendarSnapshotLeftOut, _1, FixtureKind::kDeclined, "declined", 15)},
      {"calendar.snapshot-errors", "calendar",
       "\"snapshot\" refuses a missing or non-text time, an unreadable time and a range outside one second to 100 "
       "days with their messages, accepts exactly 100 days, and writes nothing",
       "", "", "", "", calendarSnapshotErrors},
      {"calendar.create", "calendar",
       "\"create\" replies the event's identifier; another process reads back the link, the times, the title, the "
       "work calendar and availability busy",
       "", "", "", "", calendarCreate},
      {"calendar.create-repeat", "calendar", "the same \"create\" again replies the same bytes and makes nothing", "",
       "", "", "", calendarCreateRepeat},
      {"calendar.create-moved", "calendar",
       "an appointment moved to another of the kit's calendars: the repeated \"create\" finds it by its link and "
       "makes nothing",
       "", "", "", "", calendarCreateMoved},
      {"calendar.create-title-limit", "calendar",
       "a title of 512 characters as Foundation counts them is created and read back; 513 is refused with "
       "\"Неверное поле title\"",
       "", "", "", "", calendarCreateTitleLimit},
      {"calendar.append-notes", "calendar",
       "\"appendNotes\" with CR LF, a decomposed letter and characters beyond the BMP: read back byte for byte", "",
       "", "", "", calendarAppendNotes},
      {"calendar.append-notes-repeat", "calendar", "the same \"appendNotes\" again: the same reply, notes unchanged",
       "", "", "", "", calendarAppendNotesRepeat},
      {"calendar.read-only", "calendar",
       "a read-only work calendar: \"create\" is refused with \"Рабочий календарь недоступен\" and nothing is written",
       "", "", "", "", calendarReadOnly},
      {"calendar.timings", "calendar",
       "five rounds of status, snapshot, create and appendNotes beside the floor, for the wall-time table", "", "", "",
       "", calendarTimings},
  };
}

std::vector<PlannedCalendar> plannedCalendars(bool standIns) {
  std::vector<PlannedCalendar> planned = {
      {"Orbelix kit A", "the kit", "selected; the snapshot's fixture events"},
      {"Orbelix kit B", "the kit", "selected; where an appointment is moved"},
      {"Orbelix kit floor", "the kit", "the floor's events"},
      {"Orbelix", "calendar-bridge's configure", "the work calendar (the helper's own title)"},
  };
  if (standIns) planned.push_back({"Orbelix kit read-only", "the kit", "a read-only work calendar"});
  return planned;
}

}  // namespace orbelix::verify
