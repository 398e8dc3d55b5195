/*
 * Sends requests through run and respond against a fake calendar store and a temporary binding
 * directory. A request's data or its failure text comes back as one string, and the fake's call
 * log shows how far the request got. Together the cases pin an order of checks: the action text,
 * then access, then the stored selection and its calendars, and last the action name.
 */
#include "entry.h"

#include <cstdio>
#include <gtest/gtest.h>

#include "calendar_store_fake.h"
#include "child_process.h"
#include "reply.h"

namespace orbelix::calendar {
namespace {

using nlohmann::json;
using orbelix::testing::TempDir;
using orbelix::testing::writeFile;

struct DispatchTest : ::testing::Test {
  DispatchTest() {
    fake.addSource("L", "On My Mac", kSourceLocal);
    fake.addCalendar("cal-L", "Calendar", "L");
  }
  std::string outcome(const json& request) {
    // Leaves only this request's calls in the log, so a test can compare the whole log after each
    // outcome.
    fake.calls.clear();
    try {
      const std::optional<std::string> envelope = run(request, dir.path(), fake).envelope();
      // dump writes object keys in sorted order, so the expected texts list them alphabetically.
      return envelope ? json::parse(*envelope)["data"].dump() : "(unencodable)";
    } catch (...) {
      return messageOf(std::current_exception());
    }
  }
  FakeCalendarStore fake;
  TempDir dir;
};

TEST_F(DispatchTest, ActionMustBeShortText) {
  // 513 characters is one over the limit of 512, and "Action" counts as absent because keys match
  // by exact case.
  for (const json& request : {json::object(), json{{"action", 5}}, json{{"action", nullptr}}, json{{"action", ""}},
                              json{{"action", std::string(513, 's')}}, json{{"Action", "status"}}})
    EXPECT_EQ(outcome(request), "Неверное поле action") << request.dump();
  EXPECT_TRUE(fake.calls.empty());
}

TEST_F(DispatchTest, StatusAndAuthorizeNeedNoAccess) {
  fake.status = kAuthorizationDenied;
  fake.accessGranted = false;
  EXPECT_EQ(outcome({{"action", "status"}}), R"({"authorized":false,"configured":false})");
  EXPECT_EQ(fake.calls, std::vector<std::string>{"authorizationStatus"});
  EXPECT_EQ(outcome({{"action", "authorize"}}), R"({"authorized":false})");
  EXPECT_EQ(fake.calls, std::vector<std::string>{"requestAccess"});
}

TEST_F(DispatchTest, OtherActionsCheckAccessThenRefreshOnce) {
  fake.status = kAuthorizationWriteOnly;
  for (const char* action : {"list", "configure", "snapshot", "create", "appendNotes", "Status", "nope"}) {
    // Write-only access is not enough, and an unknown name gets this same refusal because access
    // is judged before the name.
    EXPECT_EQ(outcome({{"action", action}}), "Разрешите Orbelix доступ к календарю в настройках macOS") << action;
    EXPECT_EQ(fake.calls, std::vector<std::string>{"authorizationStatus"}) << action;
  }
  fake.status = kAuthorizationFullAccess;
  EXPECT_EQ(outcome({{"action", "list"}}),
            R"({"calendars":[{"id":"cal-L","kind":"local","source":"On My Mac","sourceId":"L","title":"Calendar","writable":true}]})");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"authorizationStatus", "refresh", "calendars"}));
  // The request has no calendarIds, and the refusal comes after the refresh but before the
  // calendars are asked for.
  EXPECT_EQ(outcome({{"action", "configure"}}), "Выберите от 1 до 30 календарей");
  EXPECT_EQ(fake.calls, (std::vector<std::string>{"authorizationStatus", "refresh"}));
}

TEST_F(DispatchTest, UnknownNamesNeedAResolvableSelectionFirst) {
  // An unknown name, or a known one in another case, gets its own message
  // only after access, the selection and its calendars all check out.
  for (const char* action : {"Status", "LIST", "delete"}) {
    // Removes the selection left by the previous pass, so each name starts without one.
    std::remove(dir.file("selection.json").c_str());
    EXPECT_EQ(outcome({{"action", action}}), kGenericFailureMessage) << action;
    writeFile(dir.file("selection.json"), R"({"calendarIds":["cal-L","gone"],"targetId":"cal-L"})");
    EXPECT_EQ(outcome({{"action", action}}), "Выбранный календарь недоступен. Проверьте подключение") << action;
    writeFile(dir.file("selection.json"), R"({"calendarIds":["cal-L"],"targetId":"cal-L"})");
    EXPECT_EQ(outcome({{"action", action}}), "Неизвестная команда календаря") << action;
  }
}

// A success whose data holds a text that is not UTF-8 is refused whole.
TEST_F(DispatchTest, UnencodableDataGivesTheGenericFailure) {
  // \xD0 opens a two-byte UTF-8 sequence that nothing completes.
  fake.addCalendar("cal-bad", "Bad \xD0", "L");
  const Reply reply = respond(R"({"action":"list"})", dir.path(), fake);
  EXPECT_EQ(reply.envelope, failureEnvelope(kGenericFailureMessage));
  EXPECT_EQ(reply.exitStatus, 1);
}

}  // namespace
}  // namespace orbelix::calendar
