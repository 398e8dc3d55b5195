#include "reply_writer.h"

#include <gtest/gtest.h>

#include "reply.h"

namespace orbelix::calendar {
namespace {

using nlohmann::json;

std::string allControlCharacters() {
  std::string text;
  for (char c = 0; c < 0x20; ++c) text += c;
  return text + "\x7f";
}

// Texts the tree encoder writes as they are, with escapes, or refuses.
const std::string kTexts[] = {
    "",
    "plain / text",
    "\"quoted\" and \\back\\slashed",
    allControlCharacters(),
    "Рабочий календарь",
    "\xF0\x9F\x91\xA8\xE2\x80\x8D\xF0\x9F\x91\xA9 e\xCC\x81",  // 4-byte sequences, ZWJ, combining mark
    "\xEF\xBF\xBE \xF4\x8F\xBF\xBF",                           // a noncharacter, the last code point
    std::string("nul\0inside", 10),
    // Not UTF-8: cut short, stray bytes, overlong forms, a surrogate, past U+10FFFF.
    "\xD0",
    "ok\xFF",
    "\x80",
    "\xC0\x80",
    "\xE0\x80\xAF",
    "\xED\xA0\x80",
    "\xF4\x90\x80\x80",
    "\xE2\x82",
};

// The same data through the writer and through the tree encoder.
TEST(EnvelopeWriter, WritesWhatTheTreeEncoderWrites) {
  for (const std::string& text : kTexts) {
    SCOPED_TRACE(json(text).dump(-1, ' ', true, json::error_handler_t::replace));
    EnvelopeWriter writer;
    writer.beginObject();
    writer.key("a");
    writer.string(text);
    writer.key("b");
    writer.beginArray();
    writer.string(text);
    writer.beginObject();
    writer.endObject();
    writer.beginArray();
    writer.endArray();
    writer.pairObject("end", text, "start", text + "2");
    writer.boolean(false);
    writer.beginObject();
    writer.key(text);  // a text as a key too
    writer.boolean(true);
    writer.endObject();
    writer.endArray();
    writer.key("c");
    writer.beginArray();
    writer.endArray();
    writer.endObject();
    const json pair = {{"end", text}, {"start", text + "2"}};
    const json tree = {{"a", text}, {"b", {text, json::object(), json::array(), pair, false, {{text, true}}}},
                       {"c", json::array()}};
    EXPECT_EQ(std::move(writer).finish(), successEnvelope(tree));
  }
}

TEST(EnvelopeWriter, SlotTakesItsTextLater) {
  auto written = [](std::string_view later) {
    EnvelopeWriter writer;
    writer.beginObject();
    writer.key("at");
    const std::size_t slot = writer.stringSlot(20);
    writer.key("list");
    writer.beginArray();
    writer.string("x");
    writer.endArray();
    writer.endObject();
    writer.fill(slot, 20, later);
    return std::move(writer).finish();
  };
  EXPECT_EQ(written("2025-03-02T21:14:05Z"), R"({"data":{"at":"2025-03-02T21:14:05Z","list":["x"]},"ok":true})");
  EXPECT_EQ(written("+10000-01-01T00:59:59Z"), R"({"data":{"at":"+10000-01-01T00:59:59Z","list":["x"]},"ok":true})");
  EXPECT_EQ(written("Я"), std::nullopt);
  EXPECT_EQ(written("a\"b"), std::nullopt);
}

}  // namespace
}  // namespace orbelix::calendar
