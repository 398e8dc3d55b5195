// The floor on EventKit: a fresh process opens the event store and does
// the bare calls that give a request's answer, with nothing of the helper
// around them (no documents, checks or replies), so that the report can
// show a helper's wall time as a multiple of EventKit's own. The process
// asks for nothing: it runs under the grant of its responsible process
// (the kit's host application), as the helpers do.

#import <EventKit/EventKit.h>
#import <Foundation/Foundation.h>

#include <stdexcept>

#include "store_floor.h"

namespace orbelix::verify {
namespace {

NSString* toString(const std::string& utf8) {
  NSString* s = [[NSString alloc] initWithBytes:utf8.data() length:utf8.size() encoding:NSUTF8StringEncoding];
  if (s == nil) throw std::runtime_error("text is not UTF-8");
  return s;
}

std::string utf8(NSString* s) {
  if (s == nil) return std::string();
  NSData* data = [s dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:YES];
  if (data == nil || data.length == 0) return std::string();
  return std::string(static_cast<const char*>(data.bytes), data.length);
}

NSDate* toDate(std::int64_t ms) { return [NSDate dateWithTimeIntervalSince1970:static_cast<double>(ms) / 1000.0]; }

std::runtime_error failure(const char* what, NSError* error) {
  if (error == nil) return std::runtime_error(what);
  return std::runtime_error(std::string(what) + " (" + utf8(error.domain) + " " +
                            std::to_string(static_cast<long>(error.code)) + ")");
}

// Runs `body` in an autorelease pool; an NSException becomes an error, and
// any exception leaves only once the pool is drained.
template <typename Body>
void guarded(Body&& body) {
  std::exception_ptr failed;
  @autoreleasepool {
    try {
      @try {
        body();
      } @catch (NSException* exception) {
        failed = std::make_exception_ptr(std::runtime_error("EventKit raised " + utf8(exception.name)));
      }
    } catch (...) {
      failed = std::current_exception();
    }
  }
  if (failed) std::rethrow_exception(failed);
}

struct EventKitFloor : StoreFloor {
  // Opened by the first operation that needs it, as a helper opens it: its
  // making is part of what a request costs.
  EKEventStore* store_ = nil;
  EKEventStore* store() {
    if (store_ == nil) store_ = [[EKEventStore alloc] init];
    return store_;
  }

  EKCalendar* calendar(const std::string& id) {
    EKCalendar* c = [store() calendarWithIdentifier:toString(id)];
    if (c == nil) throw std::runtime_error("no calendar " + id);
    return c;
  }

  void save(EKEvent* event) {
    NSError* error = nil;
    if (![store() saveEvent:event span:EKSpanThisEvent commit:YES error:&error] && error != nil)
      throw failure("saving the event failed", error);
  }

  int authorizationStatus() override {
    int status = 0;
    guarded([&] { status = static_cast<int>([EKEventStore authorizationStatusForEntityType:EKEntityTypeEvent]); });
    return status;
  }

  std::size_t rangeQuery(const std::vector<std::string>& calendarIds, std::int64_t startMs,
                         std::int64_t endMs) override {
    if (calendarIds.empty()) throw std::runtime_error("no calendars");  // empty would mean every calendar
    std::size_t count = 0;
    guarded([&] {
      NSMutableArray<EKCalendar*>* selected = [NSMutableArray arrayWithCapacity:calendarIds.size()];
      for (const auto& id : calendarIds) [selected addObject:calendar(id)];
      NSPredicate* predicate = [store() predicateForEventsWithStartDate:toDate(startMs)
                                                                endDate:toDate(endMs)
                                                              calendars:selected];
      count = [store() eventsMatchingPredicate:predicate].count;
    });
    return count;
  }

  std::string saveEvent(const std::string& calendarId, const std::string& title, std::int64_t startMs,
                        std::int64_t endMs, const std::string& url) override {
    std::string id;
    guarded([&] {
      EKEvent* event = [EKEvent eventWithEventStore:store()];
      event.calendar = calendar(calendarId);
      event.title = toString(title);
      event.startDate = toDate(startMs);
      event.endDate = toDate(endMs);
      NSURL* link = [NSURL URLWithString:toString(url)];
      if (link == nil) throw std::runtime_error("not a URL: " + url);
      event.URL = link;
      event.availability = static_cast<EKEventAvailability>(0);  // busy, as a helper's new appointment
      save(event);
      id = utf8(event.eventIdentifier);
      if (id.empty() || [store() eventWithIdentifier:toString(id)] == nil)
        throw std::runtime_error("the saved event was not found");
    });
    return id;
  }

  void saveNotes(const std::string& eventId, const std::string& notes) override {
    guarded([&] {
      EKEvent* event = [store() eventWithIdentifier:toString(eventId)];
      if (event == nil) throw std::runtime_error("no event " + eventId);
      event.notes = toString(notes);
      save(event);
      if ([store() eventWithIdentifier:toString(eventId)] == nil)
        throw std::runtime_error("the saved event was not found");
    });
  }
};

}  // namespace

std::unique_ptr<StoreFloor> StoreFloor::Create() { return std::make_unique<EventKitFloor>(); }

}  // namespace orbelix::verify
