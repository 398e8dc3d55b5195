#include "receipts.h"

#include <gtest/gtest.h>

namespace orbelix::calendar {
namespace {

TEST(Receipt, PendingAndConfirmedForms) {
  EXPECT_EQ(toJson(Receipt{"fp", std::nullopt}).dump(), R"({"fingerprint":"fp"})");
  EXPECT_EQ(toJson(Receipt{"fp", "EVT-1"}).dump(), R"({"eventId":"EVT-1","fingerprint":"fp"})");
}

TEST(Receipt, Decoding) {
  struct Case {
    const char* text;
    std::optional<std::string> eventId;
  };
  const Case readable[] = {
      {R"({"fingerprint":"fp"})", std::nullopt},
      {R"({"fingerprint":"fp","eventId":null})", std::nullopt},
      {R"({"eventId":"EVT-1","fingerprint":"fp"})", "EVT-1"},
      // A notes receipt read as a create receipt: "expectedNotes" is ignored.
      {R"({"fingerprint":"fp","eventId":"EVT-1","expectedNotes":"x"})", "EVT-1"},
  };
  for (const Case& c : readable) {
    SCOPED_TRACE(c.text);
    const Receipt r = receiptFromJson(nlohmann::json::parse(c.text));
    EXPECT_EQ(r.fingerprint, "fp");
    EXPECT_EQ(r.eventId, c.eventId);
  }
  for (const char* text : {R"({"eventId":"EVT-1"})", R"({"fingerprint":null})", R"({"fingerprint":"fp","eventId":7})",
                           R"(["fp"])", R"("fp")"}) {
    SCOPED_TRACE(text);
    EXPECT_ANY_THROW(receiptFromJson(nlohmann::json::parse(text)));
  }
}

TEST(NotesReceipt, RoundTripsAndRefusesOtherRecords) {
  const NotesReceipt receipt{"fp", "EVT-1", "a\n\nb"};
  EXPECT_EQ(toJson(receipt).dump(), R"({"eventId":"EVT-1","expectedNotes":"a\n\nb","fingerprint":"fp"})");
  const NotesReceipt back = notesReceiptFromJson(toJson(receipt));
  EXPECT_EQ(back.fingerprint, "fp");
  EXPECT_EQ(back.eventId, "EVT-1");
  EXPECT_EQ(back.expectedNotes, "a\n\nb");

  for (const char* text : {
           R"({"fingerprint":"fp","eventId":"EVT-1"})",                     // a create receipt
           R"({"fingerprint":"fp"})",                                       // a pending create receipt
           R"({"fingerprint":"fp","eventId":null,"expectedNotes":"x"})",   // null is not text here
           R"({"fingerprint":1,"eventId":"EVT-1","expectedNotes":"x"})",
           R"(["fp","EVT-1","x"])",
       }) {
    SCOPED_TRACE(text);
    EXPECT_ANY_THROW(notesReceiptFromJson(nlohmann::json::parse(text)));
  }
}

}  // namespace
}  // namespace orbelix::calendar
