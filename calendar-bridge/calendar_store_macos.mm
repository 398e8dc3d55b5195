// The calendar store on macOS: EventKit, through one event store per
// process. Every operation runs in its own autorelease pool, and every
// NSError or NSException becomes a StoreError (reported as the generic
// failure message); C++ exceptions leave only after the pool is drained.

#import <EventKit/EventKit.h>
#import <Foundation/Foundation.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <string>
#include <type_traits>
#include <utility>

#include "calendar_store.h"
#include "calendar_store_time.h"

namespace orbelix::calendar {

namespace {

constexpr int kNoSource = -1;  // a calendar without a source: never allowed

// ---- conversions ----

std::string describe(NSString* text);

// The error's domain and code, never its descriptions: those may quote the
// event or calendar they are about.
StoreError errorFrom(NSError* error, const char* what) {
  if (error == nil) return StoreError(std::string("calendar store: ") + what);
  return StoreError(std::string("calendar store: ") + what, describe(error.domain), static_cast<long>(error.code));
}

// The exception's name only, for the same reason: its reason may describe
// the objects involved.
StoreError errorFrom(NSException* exception) {
  return StoreError("calendar store: " + describe(exception.name), "NSException", 0);
}

NSString* toString(const std::string& utf8) {
  NSString* s = [[NSString alloc] initWithBytes:utf8.data() length:utf8.size() encoding:NSUTF8StringEncoding];
  if (s == nil) throw StoreError("calendar store: text is not UTF-8");
  return s;
}

// Nil for nil. A string that UTF-8 cannot hold (an unpaired surrogate) is
// an error rather than a lossy copy: its text would then compare unequal or
// be written back altered. dataUsingEncoding keeps U+0000, which a C string
// would cut off.
std::optional<std::string> optionalUtf8(NSString* s) {
  if (s == nil) return std::nullopt;
  NSData* data = [s dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:NO];
  if (data == nil) throw StoreError("calendar store: text without a UTF-8 form");
  if (data.length == 0) return std::string();
  return std::string(static_cast<const char*>(data.bytes), data.length);
}

std::string utf8(NSString* s) { return optionalUtf8(s).value_or(std::string()); }

// For error messages only: never throws.
std::string describe(NSString* text) {
  if (text == nil) return "?";
  NSData* data = [text dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:YES];
  if (data == nil || data.length == 0) return "?";
  return std::string(static_cast<const char*>(data.bytes), data.length);
}

NSDate* toDate(Millis ms) { return [NSDate dateWithTimeIntervalSince1970:secondsFromMillis(ms)]; }

Millis millis(NSDate* date) {
  if (date == nil) throw StoreError("calendar store: an event without a time");
  std::optional<Millis> ms = millisFromSeconds(date.timeIntervalSince1970);
  if (!ms) throw StoreError("calendar store: a time out of range");
  return *ms;
}

Source toSource(EKSource* source) {
  if (source == nil) return Source{"", "", kNoSource};
  return Source{utf8(source.sourceIdentifier), utf8(source.title), static_cast<int>(source.sourceType)};
}

Calendar toCalendar(EKCalendar* calendar) {
  return Calendar{utf8(calendar.calendarIdentifier), utf8(calendar.title), toSource(calendar.source),
                  static_cast<bool>(calendar.allowsContentModifications)};
}

Event toEvent(EKEvent* event) {
  Event out;
  out.id = utf8(event.eventIdentifier);
  out.calendarId = event.calendar == nil ? std::string() : utf8(event.calendar.calendarIdentifier);
  out.title = optionalUtf8(event.title);
  out.start = millis(event.startDate);
  out.end = millis(event.endDate);
  out.url = event.URL == nil ? std::nullopt : optionalUtf8(event.URL.absoluteString);
  out.notes = optionalUtf8(event.notes);
  out.status = static_cast<int>(event.status);
  out.availability = static_cast<int>(event.availability);
  return out;
}

NSURL* toURL(const std::string& url) {
  NSURL* u = [NSURL URLWithString:toString(url)];
  if (u == nil) throw StoreError("calendar store: not a URL: " + url);
  return u;
}

// ---- one guarded operation ----

// Runs `body` in an autorelease pool. An NSException raised inside becomes a
// StoreError; any exception is rethrown only once the pool has been drained
// (an exception leaving @autoreleasepool would skip draining it).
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
        failure = std::make_exception_ptr(errorFrom(exception));
      }
    } catch (...) {
      failure = std::current_exception();
    }
  }
  if (failure) std::rethrow_exception(failure);
  if constexpr (!std::is_void_v<Result>) return std::move(*result);
}

// ---- the process's event store ----

// Created on first use and never released: creating one is slow, and the
// objects it hands out must not outlive it. Held as a retained reference
// outside ARC so that no exit-time destructor releases it.
EKEventStore* eventStore() {
  static void* const retained = (__bridge_retained void*)[[EKEventStore alloc] init];
  return (__bridge EKEventStore*)retained;
}

// The EKCalendar objects for the given calendars, leaving out those the store
// no longer has.
NSArray<EKCalendar*>* lookUp(const std::vector<Calendar>& calendars) {
  NSMutableArray<EKCalendar*>* found = [NSMutableArray arrayWithCapacity:calendars.size()];
  for (const Calendar& calendar : calendars) {
    if (calendar.id.empty()) continue;
    if (EKCalendar* c = [eventStore() calendarWithIdentifier:toString(calendar.id)]) [found addObject:c];
  }
  return found;
}

// Every event of these calendars overlapping [start, end], in the store's
// order. An empty calendar list asks the predicate for every calendar, so
// it never reaches it: no calendars, no events.
template <typename Each>
void forEachInRange(Millis start, Millis end, const std::vector<Calendar>& calendars, Each&& each) {
  NSArray<EKCalendar*>* selected = lookUp(calendars);
  if (selected.count == 0) return;
  NSPredicate* predicate = [eventStore() predicateForEventsWithStartDate:toDate(start)
                                                                 endDate:toDate(end)
                                                               calendars:selected];
  NSArray<EKEvent*>* events = [eventStore() eventsMatchingPredicate:predicate];
  for (NSUInteger i = 0, n = events.count; i < n; ++i) each([events objectAtIndex:i]);
}

// Saves with span "this event" and commit. A NO that comes with an error is
// the store's refusal. A NO without one is not taken as a failure by itself:
// the documentation leaves it unexplained (one reading is a save that had
// nothing to change), and the read-back that follows every save decides.
void saveThisEvent(EKEvent* event) {
  NSError* error = nil;
  if (![eventStore() saveEvent:event span:EKSpanThisEvent commit:YES error:&error] && error != nil)
    throw errorFrom(error, "saving the event failed");
}

// Sets what differs, so that an untouched field is never rewritten (a time
// with a fraction of a millisecond would otherwise be rounded). The status
// is EventKit's own, read-only
// (https://developer.apple.com/documentation/eventkit/ekevent/status), and
// the event stays in its calendar: the seam's save writes neither.
void apply(EKEvent* target, const Event& event) {
  if (optionalUtf8(target.title) != event.title) target.title = event.title ? toString(*event.title) : nil;
  if (target.startDate == nil || millis(target.startDate) != event.start) target.startDate = toDate(event.start);
  if (target.endDate == nil || millis(target.endDate) != event.end) target.endDate = toDate(event.end);
  const std::optional<std::string> url =
      target.URL == nil ? std::nullopt : optionalUtf8(target.URL.absoluteString);
  if (url != event.url) target.URL = event.url ? toURL(*event.url) : nil;
  if (optionalUtf8(target.notes) != event.notes) target.notes = event.notes ? toString(*event.notes) : nil;
  if (target.availability != event.availability)
    target.availability = static_cast<EKEventAvailability>(event.availability);
}

// The answer to an access request, handed over once from EventKit's queue.
struct AccessAnswer {
  std::atomic<bool> claimed{false};
  std::mutex mutex;
  std::condition_variable answered;
  bool done = false;
  AccessCompletion completion;

  void deliver(bool granted, std::exception_ptr error) {
    if (claimed.exchange(true)) return;  // one answer only
    completion(granted, error);
    {
      std::lock_guard lock(mutex);
      done = true;
    }
    answered.notify_all();
  }

  // On the main thread the prompt may need the main run loop: run it, in
  // slices of 100 ms, until the answer is in. A run loop with no input
  // source returns at once, so then the wait is on the answer itself.
  void wait(bool onMainThread) {
    std::unique_lock lock(mutex);
    while (!done) {
      if (onMainThread) {
        lock.unlock();
        bool ran = false;
        @autoreleasepool {
          ran = [NSRunLoop.currentRunLoop runMode:NSDefaultRunLoopMode
                                       beforeDate:[NSDate dateWithTimeIntervalSinceNow:0.1]];
        }
        lock.lock();
        if (ran) continue;
      }
      answered.wait_for(lock, std::chrono::milliseconds(100));
    }
  }
};

class EventKitStore final : public CalendarStore {
 public:
  int authorizationStatus() override {
    // Class-level, so no event store is created for it. The raw number goes
    // up: the named constants of macOS 14 warn at our deployment target.
    return guarded([] { return static_cast<int>([EKEventStore authorizationStatusForEntityType:EKEntityTypeEvent]); });
  }

  // Returns once the completion has run (it still runs on EventKit's queue).
  void requestAccess(AccessCompletion completion) override {
    auto answer = std::make_shared<AccessAnswer>();
    answer->completion = std::move(completion);
    EKEventStoreRequestAccessCompletionHandler handler = ^(BOOL granted, NSError* error) {
      answer->deliver(granted, error == nil ? nullptr
                                            : std::make_exception_ptr(errorFrom(error, "the access request failed")));
    };
    bool onMainThread = false;
    try {
      guarded([&] {
        onMainThread = NSThread.isMainThread;
        if (@available(macOS 14.0, *)) {
          [eventStore() requestFullAccessToEventsWithCompletion:handler];
        } else {
          [eventStore() requestAccessToEntityType:EKEntityTypeEvent completion:handler];
        }
      });
    } catch (...) {
      // No request was made, so no answer will come: give the error as one.
      answer->deliver(false, std::current_exception());
    }
    answer->wait(onMainThread);
  }

  void refreshSourcesIfNecessary() override {
    guarded([] { [eventStore() refreshSourcesIfNecessary]; });
  }

  std::vector<Source> sources() override {
    return guarded([] {
      std::vector<Source> out;
      NSArray<EKSource*>* sources = eventStore().sources;
      for (NSUInteger i = 0, n = sources.count; i < n; ++i) out.push_back(toSource([sources objectAtIndex:i]));
      return out;
    });
  }

  std::vector<Calendar> calendars() override {
    return guarded([] {
      std::vector<Calendar> out;
      NSArray<EKCalendar*>* calendars = [eventStore() calendarsForEntityType:EKEntityTypeEvent];
      for (NSUInteger i = 0, n = calendars.count; i < n; ++i)
        out.push_back(toCalendar([calendars objectAtIndex:i]));
      return out;
    });
  }

  std::optional<Calendar> calendarWithIdentifier(const std::string& id) override {
    return guarded([&]() -> std::optional<Calendar> {
      if (id.empty()) return std::nullopt;
      EKCalendar* calendar = [eventStore() calendarWithIdentifier:toString(id)];
      if (calendar == nil) return std::nullopt;
      return toCalendar(calendar);
    });
  }

  Calendar createCalendar(const std::string& title, const Source& source) override {
    return guarded([&] {
      EKSource* in = nil;
      NSArray<EKSource*>* sources = eventStore().sources;
      for (NSUInteger i = 0, n = sources.count; i < n && in == nil; ++i) {
        EKSource* candidate = [sources objectAtIndex:i];
        if (utf8(candidate.sourceIdentifier) == source.id) in = candidate;
      }
      if (in == nil) throw StoreError("calendar store: no source " + source.id);
      EKCalendar* calendar = [EKCalendar calendarForEntityType:EKEntityTypeEvent eventStore:eventStore()];
      calendar.title = toString(title);
      calendar.source = in;  // only possible before the first save
      NSError* error = nil;
      // A new calendar always has something to save: NO is a failure.
      if (![eventStore() saveCalendar:calendar commit:YES error:&error])
        throw errorFrom(error, "saving the calendar failed");
      return toCalendar(calendar);
    });
  }

  std::vector<Event> eventsInRange(Millis start, Millis end, const std::vector<Calendar>& calendars) override {
    return guarded([&] {
      std::vector<Event> out;
      forEachInRange(start, end, calendars, [&](EKEvent* event) { out.push_back(toEvent(event)); });
      return out;
    });
  }

  std::vector<Occurrence> occurrencesInRange(Millis start, Millis end,
                                             const std::vector<Calendar>& calendars) override {
    return guarded([&] {
      std::vector<Occurrence> out;
      forEachInRange(start, end, calendars, [&](EKEvent* event) {
        out.push_back(Occurrence{millis(event.startDate), millis(event.endDate), static_cast<int>(event.status),
                                 static_cast<int>(event.availability)});
      });
      return out;
    });
  }

  // Compared as the text the other operations read (the URL's absolute
  // string), with isEqualToString: (code unit by code unit: no prefix, no
  // case folding, no normalisation); only a match is converted, so an
  // unrelated event's text is never read.
  std::vector<Event> eventsWithURL(const std::string& url, Millis start, Millis end,
                                   const std::vector<Calendar>& calendars) override {
    return guarded([&] {
      std::vector<Event> out;
      NSString* wanted = toString(url);
      forEachInRange(start, end, calendars, [&](EKEvent* event) {
        NSURL* link = event.URL;
        if (link != nil && [link.absoluteString isEqualToString:wanted]) out.push_back(toEvent(event));
      });
      return out;
    });
  }

  std::optional<Event> eventWithIdentifier(const std::string& id) override {
    return guarded([&]() -> std::optional<Event> {
      if (id.empty()) return std::nullopt;
      EKEvent* event = [eventStore() eventWithIdentifier:toString(id)];
      if (event == nil) return std::nullopt;
      return toEvent(event);
    });
  }

  void saveEvent(Event& event) override {
    event.id = guarded([&] {
      if (!event.id.empty()) {
        EKEvent* stored = [eventStore() eventWithIdentifier:toString(event.id)];
        if (stored == nil) throw StoreError("calendar store: no event " + event.id);
        apply(stored, event);
        saveThisEvent(stored);
        return event.id;
      }
      EKCalendar* calendar = event.calendarId.empty() ? nil : [eventStore() calendarWithIdentifier:toString(event.calendarId)];
      if (calendar == nil) throw StoreError("calendar store: no calendar " + event.calendarId);
      EKEvent* created = [EKEvent eventWithEventStore:eventStore()];
      created.calendar = calendar;
      if (event.title) created.title = toString(*event.title);
      created.startDate = toDate(event.start);
      created.endDate = toDate(event.end);
      if (event.url) created.URL = toURL(*event.url);
      created.availability = static_cast<EKEventAvailability>(event.availability);
      if (event.notes) created.notes = toString(*event.notes);
      saveThisEvent(created);
      // Empty when nothing was saved: the caller's look-up then fails.
      return utf8(created.eventIdentifier);
    });
  }
};

}  // namespace

std::unique_ptr<CalendarStore> CalendarStore::Create() { return std::make_unique<EventKitStore>(); }

}  // namespace orbelix::calendar
