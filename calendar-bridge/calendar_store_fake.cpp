#include "calendar_store_fake.h"

#include <algorithm>
#include <thread>
#include <utility>

namespace orbelix::calendar {

Source& FakeCalendarStore::addSource(const std::string& id, const std::string& title, int type) {
  sourceList.push_back(Source{id, title, type});
  return sourceList.back();
}

Calendar& FakeCalendarStore::addCalendar(const std::string& id, const std::string& title,
                                         const std::string& sourceId, bool writable) {
  Source source;
  for (const auto& s : sourceList)
    if (s.id == sourceId) source = s;
  calendarList.push_back(Calendar{id, title, source, writable});
  return calendarList.back();
}

Event* FakeCalendarStore::find(const std::string& id) {
  for (auto& e : events)
    if (e.id == id) return &e;
  return nullptr;
}

int FakeCalendarStore::authorizationStatus() {
  calls.push_back("authorizationStatus");
  return status;
}

void FakeCalendarStore::requestAccess(AccessCompletion completion) {
  calls.push_back("requestAccess");
  bool granted = accessGranted;
  bool error = accessError;
  // Like the platform, answer on another thread.
  std::thread([completion, granted, error] {
    completion(granted, error ? std::make_exception_ptr(StoreError("access request failed")) : nullptr);
  }).detach();
}

void FakeCalendarStore::refreshSourcesIfNecessary() { calls.push_back("refresh"); }

std::vector<Source> FakeCalendarStore::sources() {
  calls.push_back("sources");
  return sourceList;
}

std::vector<Calendar> FakeCalendarStore::calendars() {
  calls.push_back("calendars");
  return calendarList;
}

std::optional<Calendar> FakeCalendarStore::calendarWithIdentifier(const std::string& id) {
  calls.push_back("calendarWithIdentifier:" + id);
  for (const auto& c : calendarList)
    if (c.id == id) return c;
  return std::nullopt;
}

Calendar FakeCalendarStore::createCalendar(const std::string& title, const Source& source) {
  calls.push_back("createCalendar:" + title);
  if (failCreateCalendar) throw StoreError("calendar save failed");
  calendarList.push_back(Calendar{"CAL-" + std::to_string(nextId++), title, source, newCalendarsWritable});
  return calendarList.back();
}

std::vector<Event> FakeCalendarStore::eventsInRange(Millis start, Millis end, const std::vector<Calendar>& cals) {
  calls.push_back("eventsInRange");
  std::vector<Event> out;
  for (const auto& e : events) {
    bool inCalendars = std::any_of(cals.begin(), cals.end(), [&](const Calendar& c) { return c.id == e.calendarId; });
    if (inCalendars && e.start <= end && e.end >= start) out.push_back(e);
  }
  return out;
}

std::vector<Occurrence> FakeCalendarStore::occurrencesInRange(Millis start, Millis end,
                                                                const std::vector<Calendar>& cals) {
  calls.push_back("occurrencesInRange");
  std::vector<Occurrence> out;
  for (const auto& e : events) {
    bool inCalendars = std::any_of(cals.begin(), cals.end(), [&](const Calendar& c) { return c.id == e.calendarId; });
    if (inCalendars && e.start <= end && e.end >= start) out.push_back(Occurrence{e.start, e.end, e.status, e.availability});
  }
  return out;
}

std::vector<Event> FakeCalendarStore::eventsWithURL(const std::string& url, Millis start, Millis end,
                                                    const std::vector<Calendar>& cals) {
  calls.push_back("eventsWithURL:" + url);
  lastURLSearch = URLSearch{url, start, end, {}};
  for (const auto& c : cals) lastURLSearch->calendarIds.push_back(c.id);
  std::vector<Event> out;
  for (const auto& e : events) {
    bool inCalendars = std::any_of(cals.begin(), cals.end(), [&](const Calendar& c) { return c.id == e.calendarId; });
    if (inCalendars && e.start <= end && e.end >= start && e.url == url) out.push_back(e);
  }
  return out;
}

std::optional<Event> FakeCalendarStore::eventWithIdentifier(const std::string& id) {
  calls.push_back("eventWithIdentifier:" + id);
  if (lookupFindsNothing) return std::nullopt;
  if (Event* e = find(id)) return *e;
  return std::nullopt;
}

void FakeCalendarStore::saveEvent(Event& event) {
  calls.push_back("saveEvent:" + event.id);
  if (failSaveEvent) throw StoreError("event save failed");
  // As the real stores: the status is never taken from the caller, and a
  // stored event keeps its calendar.
  if (event.id.empty()) {
    event.id = "EVT-" + std::to_string(nextId++);
    events.push_back(event);
    events.back().status = kStatusNone;
    return;
  }
  if (Event* stored = find(event.id)) {
    Event saved = event;
    saved.calendarId = stored->calendarId;
    saved.status = stored->status;
    *stored = std::move(saved);
    return;
  }
  throw StoreError("no such event");
}

}  // namespace orbelix::calendar
