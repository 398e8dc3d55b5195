// Our declarations of the EventKit types and calls that the calendar store
// uses, each written from the signature in Apple's documentation (address
// beside it) with the macOS versions the documentation gives, for the
// Linux-side check of Apple-target code. Only what the store and the
// verification kit's fixtures (verify/) call.
// Objective-C++ only.
#pragma once

#include <Foundation/Foundation.h>

#include "../orbelix_apple_availability.h"

// Introduced in one version and deprecated in a later one.
#define ORBELIX_MACOS_DEPRECATED(since, until) \
  __attribute__((availability(macos, introduced = since, deprecated = until)))

#pragma clang assume_nonnull begin

// https://developer.apple.com/documentation/eventkit/ekentitytype
typedef enum : NSUInteger { EKEntityTypeEvent = 0, EKEntityTypeReminder = 1 } EKEntityType;
// The four enumerations below are documented as enumerations with an
// NSInteger raw value, so in C++ an int does not convert to them implicitly,
// as with the real SDK. The store reads and writes only their raw numbers,
// so their constants are not declared.
// https://developer.apple.com/documentation/eventkit/ekauthorizationstatus (raw values
// 0 not determined, 1 restricted, 2 denied, 3 full access, 4 write only)
typedef enum EKAuthorizationStatus : NSInteger {} EKAuthorizationStatus;
// https://developer.apple.com/documentation/eventkit/ekspan
typedef enum : NSInteger { EKSpanThisEvent = 0, EKSpanFutureEvents = 1 } EKSpan;
// https://developer.apple.com/documentation/eventkit/eksourcetype
typedef enum EKSourceType : NSInteger {} EKSourceType;
// https://developer.apple.com/documentation/eventkit/ekeventavailability
typedef enum EKEventAvailability : NSInteger {} EKEventAvailability;
// https://developer.apple.com/documentation/eventkit/ekeventstatus
typedef enum EKEventStatus : NSInteger {} EKEventStatus;

// A bit mask (NS_OPTIONS): 0 none, 1 busy, 2 free, 4 tentative, 8 unavailable.
// https://developer.apple.com/documentation/eventkit/ekcalendareventavailabilitymask
typedef NSUInteger EKCalendarEventAvailabilityMask;
enum : EKCalendarEventAvailabilityMask {
  // https://developer.apple.com/documentation/eventkit/ekcalendareventavailabilitymask/busy
  EKCalendarEventAvailabilityBusy = 1 << 0,
  // https://developer.apple.com/documentation/eventkit/ekcalendareventavailabilitymask/free
  EKCalendarEventAvailabilityFree = 1 << 1,
  // https://developer.apple.com/documentation/eventkit/ekcalendareventavailabilitymask/tentative
  EKCalendarEventAvailabilityTentative = 1 << 2,
};
// https://developer.apple.com/documentation/eventkit/ekrecurrencefrequency
typedef enum : NSInteger { EKRecurrenceFrequencyDaily = 0 } EKRecurrenceFrequency;

// https://developer.apple.com/documentation/eventkit/ekeventstorerequestaccesscompletionhandler
typedef void (^EKEventStoreRequestAccessCompletionHandler)(BOOL granted, NSError* _Nullable error);

@class EKEventStore;

// https://developer.apple.com/documentation/eventkit/ekobject
ORBELIX_MACOS(10.8)
@interface EKObject : NSObject
@end

// https://developer.apple.com/documentation/eventkit/ekrecurrenceend
ORBELIX_MACOS(10.8)
@interface EKRecurrenceEnd : NSObject
// https://developer.apple.com/documentation/eventkit/ekrecurrenceend/init(occurrencecount:)
// (a count of 0 raises)
+ (instancetype)recurrenceEndWithOccurrenceCount:(NSUInteger)occurrenceCount;
@end

// https://developer.apple.com/documentation/eventkit/ekrecurrencerule
ORBELIX_MACOS(10.8)
@interface EKRecurrenceRule : EKObject
// https://developer.apple.com/documentation/eventkit/ekrecurrencerule/init(recurrencewith:interval:end:)
// (nil for invalid values; an interval of 0 raises)
- (nullable instancetype)initRecurrenceWithFrequency:(EKRecurrenceFrequency)type
                                            interval:(NSInteger)interval
                                                 end:(nullable EKRecurrenceEnd*)end;
@end

// https://developer.apple.com/documentation/eventkit/eksource
ORBELIX_MACOS(10.8)
@interface EKSource : EKObject
// https://developer.apple.com/documentation/eventkit/eksource/sourceidentifier
@property(nonatomic, readonly) NSString* sourceIdentifier;
// https://developer.apple.com/documentation/eventkit/eksource/sourcetype
@property(nonatomic, readonly) EKSourceType sourceType;
// https://developer.apple.com/documentation/eventkit/eksource/title
@property(nonatomic, readonly) NSString* title;
@end

// https://developer.apple.com/documentation/eventkit/ekcalendar
ORBELIX_MACOS(10.8)
@interface EKCalendar : EKObject
// https://developer.apple.com/documentation/eventkit/ekcalendar/init(for:eventstore:)
+ (EKCalendar*)calendarForEntityType:(EKEntityType)entityType eventStore:(EKEventStore*)eventStore ORBELIX_MACOS(10.8);
// https://developer.apple.com/documentation/eventkit/ekcalendar/calendaridentifier
@property(nonatomic, readonly) NSString* calendarIdentifier;
// https://developer.apple.com/documentation/eventkit/ekcalendar/title
@property(nonatomic, copy) NSString* title;
// https://developer.apple.com/documentation/eventkit/ekcalendar/source (settable
// only before the calendar is first saved)
@property(nonatomic, strong, nullable) EKSource* source;
// https://developer.apple.com/documentation/eventkit/ekcalendar/allowscontentmodifications
@property(nonatomic, readonly) BOOL allowsContentModifications;
// The kit's fixtures (verify/): which availabilities a calendar takes.
// https://developer.apple.com/documentation/eventkit/ekcalendar/supportedeventavailabilities
@property(nonatomic, readonly) EKCalendarEventAvailabilityMask supportedEventAvailabilities ORBELIX_MACOS(10.8);
@end

// https://developer.apple.com/documentation/eventkit/ekcalendaritem
ORBELIX_MACOS(10.8)
@interface EKCalendarItem : EKObject
// https://developer.apple.com/documentation/eventkit/ekcalendaritem/calendar
@property(nonatomic, strong, null_unspecified) EKCalendar* calendar;
// https://developer.apple.com/documentation/eventkit/ekcalendaritem/title
@property(nonatomic, copy, null_unspecified) NSString* title;
// https://developer.apple.com/documentation/eventkit/ekcalendaritem/notes
@property(nonatomic, copy, nullable) NSString* notes;
// https://developer.apple.com/documentation/eventkit/ekcalendaritem/url
@property(nonatomic, copy, nullable) NSURL* URL;
// https://developer.apple.com/documentation/eventkit/ekcalendaritem/addrecurrencerule(_:)
- (void)addRecurrenceRule:(EKRecurrenceRule*)rule ORBELIX_MACOS(10.8);
// https://developer.apple.com/documentation/eventkit/ekcalendaritem/hasrecurrencerules
@property(nonatomic, readonly) BOOL hasRecurrenceRules ORBELIX_MACOS(10.8);
@end

// https://developer.apple.com/documentation/eventkit/ekevent
ORBELIX_MACOS(10.8)
@interface EKEvent : EKCalendarItem
// https://developer.apple.com/documentation/eventkit/ekevent/init(eventstore:)
+ (EKEvent*)eventWithEventStore:(EKEventStore*)eventStore;
// https://developer.apple.com/documentation/eventkit/ekevent/eventidentifier (nil until saved)
@property(nonatomic, readonly, nullable) NSString* eventIdentifier;
// https://developer.apple.com/documentation/eventkit/ekevent/startdate
@property(nonatomic, copy, null_unspecified) NSDate* startDate;
// https://developer.apple.com/documentation/eventkit/ekevent/enddate
@property(nonatomic, copy, null_unspecified) NSDate* endDate;
// https://developer.apple.com/documentation/eventkit/ekevent/availability
@property(nonatomic) EKEventAvailability availability;
// https://developer.apple.com/documentation/eventkit/ekevent/status
@property(nonatomic, readonly) EKEventStatus status;
// https://developer.apple.com/documentation/eventkit/ekevent/isallday
@property(nonatomic, getter=isAllDay) BOOL allDay;
@end

// https://developer.apple.com/documentation/eventkit/ekeventstore
ORBELIX_MACOS(10.8)
@interface EKEventStore : NSObject
// https://developer.apple.com/documentation/eventkit/ekeventstore/init()
- (instancetype)init ORBELIX_MACOS(10.9);
// https://developer.apple.com/documentation/eventkit/ekeventstore/authorizationstatus(for:)
+ (EKAuthorizationStatus)authorizationStatusForEntityType:(EKEntityType)entityType ORBELIX_MACOS(10.9);
// https://developer.apple.com/documentation/eventkit/ekeventstore/requestfullaccesstoevents(completion:)
- (void)requestFullAccessToEventsWithCompletion:(EKEventStoreRequestAccessCompletionHandler)completion
    ORBELIX_MACOS(14.0);
// https://developer.apple.com/documentation/eventkit/ekeventstore/requestaccess(to:completion:)
- (void)requestAccessToEntityType:(EKEntityType)entityType
                       completion:(EKEventStoreRequestAccessCompletionHandler)completion
    ORBELIX_MACOS_DEPRECATED(10.0, 14.0);  // the versions as documented
// https://developer.apple.com/documentation/eventkit/ekeventstore/refreshsourcesifnecessary()
- (void)refreshSourcesIfNecessary;
// https://developer.apple.com/documentation/eventkit/ekeventstore/sources (order not guaranteed)
@property(nonatomic, readonly) NSArray<EKSource*>* sources;
// https://developer.apple.com/documentation/eventkit/ekeventstore/calendars(for:)
- (NSArray<EKCalendar*>*)calendarsForEntityType:(EKEntityType)entityType;
// https://developer.apple.com/documentation/eventkit/ekeventstore/calendar(withidentifier:)
- (nullable EKCalendar*)calendarWithIdentifier:(NSString*)identifier;
// https://developer.apple.com/documentation/eventkit/ekeventstore/savecalendar(_:commit:)
- (BOOL)saveCalendar:(EKCalendar*)calendar commit:(BOOL)commit error:(NSError* _Nullable* _Nullable)error;
// The kit's fixtures remove only the calendars they made, by identifier.
// https://developer.apple.com/documentation/eventkit/ekeventstore/removecalendar(_:commit:)
- (BOOL)removeCalendar:(EKCalendar*)calendar commit:(BOOL)commit error:(NSError* _Nullable* _Nullable)error
    ORBELIX_MACOS(10.8);
// "updates all the properties of all the objects with their corresponding
// values in the event store"; unsaved changes are lost. A store made before
// the access grant stays empty until then.
// https://developer.apple.com/documentation/eventkit/ekeventstore/reset()
- (void)reset ORBELIX_MACOS(10.8);
// https://developer.apple.com/documentation/eventkit/ekeventstore/predicateforevents(withstart:end:calendars:)
// (nil calendars: every calendar)
- (NSPredicate*)predicateForEventsWithStartDate:(NSDate*)startDate
                                        endDate:(NSDate*)endDate
                                      calendars:(nullable NSArray<EKCalendar*>*)calendars;
// https://developer.apple.com/documentation/eventkit/ekeventstore/events(matching:)
- (NSArray<EKEvent*>*)eventsMatchingPredicate:(NSPredicate*)predicate;
// https://developer.apple.com/documentation/eventkit/ekeventstore/event(withidentifier:)
- (nullable EKEvent*)eventWithIdentifier:(NSString*)identifier;
// https://developer.apple.com/documentation/eventkit/ekeventstore/save(_:span:commit:)
- (BOOL)saveEvent:(EKEvent*)event
             span:(EKSpan)span
           commit:(BOOL)commit
            error:(NSError* _Nullable* _Nullable)error;
@end

#pragma clang assume_nonnull end
