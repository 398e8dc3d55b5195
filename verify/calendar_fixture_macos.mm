// The fixture on EventKit, with an event store of the kit's own (not
// calendar-bridge's code), so that what a case reads back is what EventKit
// shows to another process. In the host application the store's process is
// the responsible one, so its grant is the grant the helpers use.
//
// Every read first resets the store, so that it shows what the database
// holds, the helpers' saves included. Safety: a calendar is removed only by
// the identifier the kit was given (its ledger's); the user's calendars are
// only ever read. Every call runs
// in its own autorelease pool; NSError and NSException become FixtureError
// with the domain and code or the exception's name only (their descriptions
// may quote the user's calendars).

#import <EventKit/EventKit.h>
#import <Foundation/Foundation.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <exception>
#include <mutex>
#include <optional>
#include <type_traits>

#include "calendar_fixture.h"

namespace orbelix::verify {
namespace {

// ---- conversions ----

std::string describe(NSString* text) {
  if (text == nil) return "?";
  NSData* data = [text dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:YES];
  if (data == nil || data.length == 0) return "?";
  return std::string(static_cast<const char*>(data.bytes), data.length);
}

FixtureError errorFrom(NSError* error, const std::string& what) {
  if (error == nil) return FixtureError("EventKit: " + what);
  return FixtureError("EventKit: " + what + " (" + describe(error.domain) + " " +
                      std::to_string(static_cast<long>(error.code)) + ")");
}

NSString* toString(const std::string& utf8) {
  NSString* s = [[NSString alloc] initWithBytes:utf8.data() length:utf8.size() encoding:NSUTF8StringEncoding];
  if (s == nil) throw FixtureError("EventKit: text is not UTF-8");
  return s;
}

// Byte for byte, U+0000 kept; a text without a UTF-8 form (an unpaired
// surrogate) is an error, not a lossy copy that would compare unequal.
std::optional<std::string> optionalUtf8(NSString* s) {
  if (s == nil) return std::nullopt;
  NSData* data = [s dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:NO];
  if (data == nil) throw FixtureError("EventKit: text without a UTF-8 form");
  if (data.length == 0) return std::string();
  return std::string(static_cast<const char*>(data.bytes), data.length);
}

std::string utf8(NSString* s) { return optionalUtf8(s).value_or(std::string()); }

NSDate* toDate(Millis ms) { return [NSDate dateWithTimeIntervalSince1970:static_cast<double>(ms) / 1000.0]; }

// Rounded, as the helpers round: truncation is 1 ms short for a few percent
// of values.
Millis millis(NSDate* date) {
  if (date == nil) throw FixtureError("EventKit: an event without a time");
  const double ms = std::round(date.timeIntervalSince1970 * 1000.0);
  if (!std::isfinite(ms) || std::fabs(ms) >= 9.2e18) throw FixtureError("EventKit: a time out of range");
  return static_cast<Millis>(ms);
}

NSURL* toURL(const std::string& url) {
  NSURL* u = [NSURL URLWithString:toString(url)];
  if (u == nil) throw FixtureError("EventKit: not a URL: " + url);
  return u;
}

bool isICloud(EKSource* source) {
  return source != nil && static_cast<int>(source.sourceType) == kFixtureCalDAV && utf8(source.title) == "iCloud";
}

FixtureSource toSource(EKSource* source) {
  return FixtureSource{utf8(source.sourceIdentifier), static_cast<int>(source.sourceType), isICloud(source)};
}

// A calendar without a source gets type -1: never an allowed one.
FixtureCalendar toCalendar(EKCalendar* calendar) {
  EKSource* source = calendar.source;
  return FixtureCalendar{utf8(calendar.calendarIdentifier),
                         utf8(calendar.title),
                         source == nil ? std::string() : utf8(source.sourceIdentifier),
                         source == nil ? -1 : static_cast<int>(source.sourceType),
                         isICloud(source),
                         static_cast<bool>(calendar.allowsContentModifications)};
}

FixtureEvent toEvent(EKEvent* event) {
  FixtureEvent out;
  out.id = utf8(event.eventIdentifier);
  out.calendarId = event.calendar == nil ? std::string() : utf8(event.calendar.calendarIdentifier);
  out.title = optionalUtf8(event.title);
  out.start = millis(event.startDate);
  out.end = millis(event.endDate);
  out.url = event.URL == nil ? std::nullopt : optionalUtf8(event.URL.absoluteString);
  out.notes = optionalUtf8(event.notes);
  out.status = static_cast<int>(event.status);
  out.availability = static_cast<int>(event.availability);
  out.allDay = event.allDay;
  return out;
}

// Runs `body` in an autorelease pool; an NSException raised inside becomes a
// FixtureError, and any exception leaves only once the pool is drained.
template <typename Body>
auto guarded(Body&& body) -> decltype(body()) {
  using Result = decltype(body());
  std::exception_ptr failure;
  std::conditional_t<std::is_void_v<Result>, bool, std::optional<Result>> result{};
  @autoreleasepool {
    try {
      @try {
        if constexpr (std::is_void_v<Result>) {
          body();
        } else {
          result.emplace(body());
        }
      } @catch (NSException* exception) {
        failure = std::make_exception_ptr(FixtureError("EventKit raised " + describe(exception.name)));
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

// The answer to the access request, handed over once from EventKit's queue;
// it may come after the wait has given up, so it is shared.
struct AccessAnswer {
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  bool granted = false;

  void deliver(bool yes) {
    {
      std::lock_guard lock(mutex);
      if (done) return;
      done = true;
      granted = yes;
    }
    answered.notify_all();
  }
};

// The events of EventKit's answer that overlap [start, end], touching
// included. EventKit does not document whether an event that only touches
// the predicate's range comes back, so the query is a second wider on each
// side and the fixture decides on whole milliseconds itself.
constexpr double kMarginSeconds = 1.0;

struct EventKitFixture : CalendarFixture {
  // One store for the fixture's life, made on first use (creating one is
  // slow, and the objects it hands out must not outlive it).
  EKEventStore* store_ = nil;

  EKEventStore* store() {
    if (store_ == nil) store_ = [[EKEventStore alloc] init];
    return store_;
  }

  // The store as the database holds it now, other processes' saves (the
  // helpers') included: reset() "updates all the properties of all the
  // objects with their corresponding values in the event store". It drops
  // only unsaved changes, and the fixture commits every change at once.
  EKEventStore* fresh() {
    [store() reset];
    return store();
  }

  std::string backend() const override { return "eventkit"; }

  // Class-level: no store is made, nothing is asked. The raw number, as
  // the named constants of macOS 14 warn at the kit's deployment target.
  int authorizationStatus() override {
    return guarded([] { return static_cast<int>([EKEventStore authorizationStatusForEntityType:EKEntityTypeEvent]); });
  }

  bool requestAccess(Millis timeoutMs) override {
    auto answer = std::make_shared<AccessAnswer>();
    EKEventStoreRequestAccessCompletionHandler handler = ^(BOOL granted, NSError*) {
      answer->deliver(granted);
    };
    guarded([&] {
      if (@available(macOS 14.0, *)) {
        [store() requestFullAccessToEventsWithCompletion:handler];
      } else {
        [store() requestAccessToEntityType:EKEntityTypeEvent completion:handler];
      }
    });
    // An unanswered prompt never answers: the wait is bounded, and what
    // comes later is dropped.
    std::unique_lock lock(answer->mutex);
    answer->answered.wait_for(lock, std::chrono::milliseconds(timeoutMs < 0 ? 0 : timeoutMs),
                              [&] { return answer->done; });
    const bool granted = answer->done && answer->granted;
    lock.unlock();
    // A store made before the grant stays empty until it is reset.
    if (granted) guarded([&] { [store() reset]; });
    return granted;
  }

  std::vector<FixtureSource> sources() override {
    return guarded([&] {
      std::vector<FixtureSource> out;
      NSArray<EKSource*>* all = fresh().sources;
      for (NSUInteger i = 0, n = all.count; i < n; ++i) out.push_back(toSource([all objectAtIndex:i]));
      return out;
    });
  }

  std::vector<FixtureCalendar> calendars() override {
    return guarded([&] {
      std::vector<FixtureCalendar> out;
      NSArray<EKCalendar*>* all = [fresh() calendarsForEntityType:EKEntityTypeEvent];
      for (NSUInteger i = 0, n = all.count; i < n; ++i) out.push_back(toCalendar([all objectAtIndex:i]));
      return out;
    });
  }

  EKCalendar* lookUpCalendar(const std::string& id) {
    if (id.empty()) return nil;
    return [store() calendarWithIdentifier:toString(id)];
  }

  std::optional<FixtureCalendar> calendarWithIdentifier(const std::string& id) override {
    return guarded([&]() -> std::optional<FixtureCalendar> {
      fresh();
      EKCalendar* calendar = lookUpCalendar(id);
      if (calendar == nil) return std::nullopt;
      return toCalendar(calendar);
    });
  }

  std::string createCalendar(const std::string& title, const std::string& sourceId) override {
    return guarded([&] {
      EKSource* in = nil;
      NSArray<EKSource*>* all = fresh().sources;
      for (NSUInteger i = 0, n = all.count; i < n && in == nil; ++i) {
        EKSource* candidate = [all objectAtIndex:i];
        if (utf8(candidate.sourceIdentifier) == sourceId) in = candidate;
      }
      if (in == nil) throw FixtureError("EventKit: no source " + sourceId);
      EKCalendar* calendar = [EKCalendar calendarForEntityType:EKEntityTypeEvent eventStore:store()];
      calendar.title = toString(title);
      calendar.source = in;  // only before the first save
      NSError* error = nil;
      if (![store() saveCalendar:calendar commit:YES error:&error]) throw errorFrom(error, "saving a calendar failed");
      std::string id = utf8(calendar.calendarIdentifier);
      if (id.empty()) throw FixtureError("EventKit: a saved calendar without an identifier");
      return id;
    });
  }

  bool removeCalendar(const std::string& id) override {
    return guarded([&] {
      // A calendar a helper made ("configure") is known only after a reset:
      // without it, it would be taken for gone and left behind.
      fresh();
      EKCalendar* calendar = lookUpCalendar(id);
      if (calendar == nil) return false;
      NSError* error = nil;
      if (![store() removeCalendar:calendar commit:YES error:&error])
        throw errorFrom(error, "removing a calendar failed");
      return true;
    });
  }

  // EventKit cannot make a read-only calendar (a new one always allows
  // modifications), so the offer is a user's calendar that already is one,
  // of the source given, which the kit only ever reads. Subscribed and
  // birthday calendars belong to sources of their own, never an allowed one.
  ReadOnlyOffer offerReadOnlyCalendar(const std::string&, const std::string& sourceId) override {
    return guarded([&] {
      ReadOnlyOffer offer;
      NSArray<EKCalendar*>* all = [fresh() calendarsForEntityType:EKEntityTypeEvent];
      for (NSUInteger i = 0, n = all.count; i < n; ++i) {
        EKCalendar* calendar = [all objectAtIndex:i];
        if (calendar.allowsContentModifications || calendar.source == nil) continue;
        if (utf8(calendar.source.sourceIdentifier) != sourceId) continue;
        offer.calendarId = utf8(calendar.calendarIdentifier);
        return offer;
      }
      offer.reason =
          "this Mac has no read-only calendar in the chosen source, and EventKit cannot make one "
          "(a new calendar always allows modifications)";
      return offer;
    });
  }

  FixtureEventResult createEvent(const NewFixtureEvent& planned) override {
    // EKEvent.status and a participant's status are read-only in EventKit.
    if (planned.kind == FixtureKind::kDeclined)
      return {"", "EventKit cannot make an invitation or set a participant's status, so no declined one"};
    if (planned.kind == FixtureKind::kCancelled)
      return {"", "EventKit cannot set an event's status (EKEvent.status is read-only), so no cancelled one"};
    return guarded([&]() -> FixtureEventResult {
      EKCalendar* calendar = lookUpCalendar(planned.calendarId);
      if (calendar == nil) throw FixtureError("EventKit: no calendar " + planned.calendarId);
      const EKCalendarEventAvailabilityMask supported = calendar.supportedEventAvailabilities;
      std::optional<int> availability;
      switch (planned.kind) {
        case FixtureKind::kFree:
          if ((supported & EKCalendarEventAvailabilityFree) == 0)
            return {"", "the calendar does not support the availability \"free\" (supportedEventAvailabilities)"};
          availability = 1;
          break;
        case FixtureKind::kTentative:
          if ((supported & EKCalendarEventAvailabilityTentative) == 0)
            return {"", "the calendar does not support the availability \"tentative\" (supportedEventAvailabilities)"};
          availability = 2;
          break;
        case FixtureKind::kRepeating:
          if (planned.repeatDays < 1 || planned.repeatCount < 1)
            throw FixtureError("a repeating event needs days and a count");
          [[fallthrough]];
        default:
          // Busy where the calendar knows availability; elsewhere EventKit
          // reports "not supported", which is what such a calendar shows.
          if ((supported & EKCalendarEventAvailabilityBusy) != 0) availability = 0;
          break;
      }
      EKEvent* event = [EKEvent eventWithEventStore:store()];
      event.calendar = calendar;
      event.title = toString(planned.title);
      event.startDate = toDate(planned.start);
      event.endDate = toDate(planned.end);
      // EventKit makes an all-day event span the local days of its dates.
      if (planned.kind == FixtureKind::kAllDay) event.allDay = YES;
      if (planned.url) event.URL = toURL(*planned.url);
      if (planned.notes) event.notes = toString(*planned.notes);
      if (availability) event.availability = static_cast<EKEventAvailability>(*availability);
      EKSpan span = EKSpanThisEvent;
      if (planned.kind == FixtureKind::kRepeating) {
        EKRecurrenceRule* rule =
            [[EKRecurrenceRule alloc] initRecurrenceWithFrequency:EKRecurrenceFrequencyDaily
                                                         interval:planned.repeatDays
                                                              end:[EKRecurrenceEnd recurrenceEndWithOccurrenceCount:
                                                                                       static_cast<NSUInteger>(
                                                                                           planned.repeatCount)]];
        if (rule == nil) throw FixtureError("EventKit refused the recurrence rule");
        [event addRecurrenceRule:rule];
        span = EKSpanFutureEvents;  // the whole series
      }
      NSError* error = nil;
      if (![store() saveEvent:event span:span commit:YES error:&error] && error != nil)
        throw errorFrom(error, "saving an event failed");
      // A NO without an error is left to this: no identifier, nothing saved.
      std::string id = utf8(event.eventIdentifier);
      if (id.empty()) throw FixtureError("EventKit: the event was not saved (no identifier)");
      return {id, ""};
    });
  }

  std::optional<FixtureEvent> eventWithIdentifier(const std::string& id) override {
    return guarded([&]() -> std::optional<FixtureEvent> {
      if (id.empty()) return std::nullopt;
      EKEvent* event = [fresh() eventWithIdentifier:toString(id)];
      if (event == nil) return std::nullopt;
      return toEvent(event);
    });
  }

  // Calls `each` for every event of these calendars overlapping [start, end].
  // Calendars the store does not have are left out, and with none left
  // nothing is asked: an empty selection would mean every calendar.
  template <typename Each>
  void forEachInRange(const std::vector<std::string>& calendarIds, Millis start, Millis end, Each&& each) {
    fresh();
    NSMutableArray<EKCalendar*>* selected = [NSMutableArray arrayWithCapacity:calendarIds.size()];
    for (const auto& id : calendarIds)
      if (EKCalendar* c = lookUpCalendar(id)) [selected addObject:c];
    if (selected.count == 0) return;
    NSDate* from = [NSDate dateWithTimeIntervalSince1970:static_cast<double>(start) / 1000.0 - kMarginSeconds];
    NSDate* to = [NSDate dateWithTimeIntervalSince1970:static_cast<double>(end) / 1000.0 + kMarginSeconds];
    NSPredicate* predicate = [store() predicateForEventsWithStartDate:from endDate:to calendars:selected];
    NSArray<EKEvent*>* events = [store() eventsMatchingPredicate:predicate];
    for (NSUInteger i = 0, n = events.count; i < n; ++i) {
      EKEvent* event = [events objectAtIndex:i];
      if (millis(event.startDate) <= end && millis(event.endDate) >= start) each(event);
    }
  }

  std::vector<FixtureEvent> eventsInRange(const std::vector<std::string>& calendarIds, Millis start,
                                          Millis end) override {
    return guarded([&] {
      std::vector<FixtureEvent> out;
      forEachInRange(calendarIds, start, end, [&](EKEvent* event) { out.push_back(toEvent(event)); });
      return out;
    });
  }

  // Compared as the bytes of the URL's absolute string; only a match is
  // converted, so no other event's text is read.
  std::vector<FixtureEvent> eventsWithURL(const std::string& url, const std::vector<std::string>& calendarIds,
                                          Millis start, Millis end) override {
    return guarded([&] {
      std::vector<FixtureEvent> out;
      forEachInRange(calendarIds, start, end, [&](EKEvent* event) {
        NSURL* link = event.URL;
        if (link != nil && optionalUtf8(link.absoluteString) == url) out.push_back(toEvent(event));
      });
      return out;
    });
  }

  // As a person dragging it in Calendar: the event's calendar set and the
  // event saved. Apple: "If the calendar of an event changes, its identifier
  // most likely changes as well", so the identifier is read afterwards.
  std::string moveEvent(const std::string& eventId, const std::string& calendarId) override {
    return guarded([&] {
      EKEvent* event = eventId.empty() ? nil : [fresh() eventWithIdentifier:toString(eventId)];
      if (event == nil) throw FixtureError("EventKit: no event " + eventId + " to move");
      EKCalendar* calendar = lookUpCalendar(calendarId);
      if (calendar == nil) throw FixtureError("EventKit: no calendar " + calendarId);
      event.calendar = calendar;
      // An occurrence saved with "this event" would be detached from its series.
      NSError* error = nil;
      if (![store() saveEvent:event span:event.hasRecurrenceRules ? EKSpanFutureEvents : EKSpanThisEvent
                       commit:YES
                        error:&error] &&
          error != nil)
        throw errorFrom(error, "moving an event failed");
      std::string id = utf8(event.eventIdentifier);
      if (id.empty()) throw FixtureError("EventKit: the moved event has no identifier");
      return id;
    });
  }
};

}  // namespace

std::unique_ptr<CalendarFixture> CalendarFixture::Create() { return std::make_unique<EventKitFixture>(); }

}  // namespace orbelix::verify
