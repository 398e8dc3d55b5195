#include "reply.h"

#include <gtest/gtest.h>

#include "calendar_store.h"

namespace orbelix::calendar {
namespace {

using nlohmann::json;

TEST(Reply, SuccessIsCompactWithKeysSortedAtEveryLevel) {
  EXPECT_EQ(successEnvelope({{"configured", false}, {"authorized", true}}),
            R"({"data":{"authorized":true,"configured":false},"ok":true})");
  json data{{"calendars", json::array({{{"title", "Рабочий"}, {"id", "B"}, {"writable", true}, {"kind", "local"}}})}};
  EXPECT_EQ(successEnvelope(data),
            R"({"data":{"calendars":[{"id":"B","kind":"local","title":"Рабочий","writable":true}]},"ok":true})");
  EXPECT_EQ(successEnvelope(json::object()), R"({"data":{},"ok":true})");
}

TEST(Reply, FailureCarriesTheMessageAsRawUtf8) {
  EXPECT_EQ(failureEnvelope("Неверный запрос"), R"({"ok":false,"error":"Неверный запрос"})");
  EXPECT_EQ(failureEnvelope("a \"quoted\"\n"), R"({"ok":false,"error":"a \"quoted\"\n"})");
}

TEST(Reply, InvalidUtf8CannotBeEncoded) {
  EXPECT_EQ(successEnvelope({{"title", "\xD0"}}), std::nullopt);
  EXPECT_EQ(successEnvelope({{"deep", {{"title", "ok\xFF"}}}}), std::nullopt);
  EXPECT_EQ(failureEnvelope("\xC3\x28"), std::nullopt);
}

TEST(Reply, MessageOfAnErrorIsTheFailuresOwnOrTheGenericOne) {
  EXPECT_EQ(messageOf(std::make_exception_ptr(Failure("Неверный запрос"))), "Неверный запрос");
  EXPECT_EQ(messageOf(std::make_exception_ptr(StoreError("disk"))), kGenericFailureMessage);
  EXPECT_EQ(messageOf(std::make_exception_ptr(42)), kGenericFailureMessage);
  std::exception_ptr parseError;
  try {
    json unread = json::parse("{");
  } catch (...) {
    parseError = std::current_exception();
  }
  ASSERT_TRUE(parseError);
  EXPECT_EQ(messageOf(parseError), kGenericFailureMessage);
}

}  // namespace
}  // namespace orbelix::calendar
