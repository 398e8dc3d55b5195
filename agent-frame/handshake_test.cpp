#include "handshake.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "input_feed_test.h"

namespace orbelix::agent {
namespace {

const std::string kCap43(43, 'a');
const std::string kCap128(128, 'Z');
const std::string kMixed = "AZaz09-_" + std::string(35, 'q');  // every class, 43 bytes

// The capability when accepted, the code otherwise.
std::string verdict(const HelloResult& result) {
  return result.accepted ? "accepted " + result.capability : std::string(result.code);
}

struct HelloCase {
  const char* name;
  std::string text;
  std::string verdict;
};

TEST(CheckHello, FieldsLengthsAndCharacters) {
  const HelloCase cases[] = {
      {"43 letters", "HELLO\t" + kCap43, "accepted " + kCap43},
      {"128 letters", "HELLO\t" + kCap128, "accepted " + kCap128},
      {"every allowed class", "HELLO\t" + kMixed, "accepted " + kMixed},
      {"42 letters", "HELLO\t" + std::string(42, 'a'), "invalid_capability"},
      {"129 letters", "HELLO\t" + std::string(129, 'a'), "invalid_capability"},
      {"HELLO alone", "HELLO", "capability_required"},
      {"empty capability", "HELLO\t", "invalid_capability"},
      {"empty third field", "HELLO\t" + kCap43 + "\t", "invalid_capability"},
      {"empty second, then third", "HELLO\t\t" + kCap43, "invalid_capability"},
      {"lower-case hello", "hello\t" + kCap43, "hello_required"},
      {"space instead of TAB", "HELLO " + kCap43, "hello_required"},
      {"space before HELLO", " HELLO\t" + kCap43, "hello_required"},
      {"longer first word", "HELLOX\t" + kCap43, "hello_required"},
      {"empty first field", "\t" + kCap43, "hello_required"},
      {"empty line", "", "hello_required"},
      {"bad first field wins over missing capability", "HI", "hello_required"},
      {"equals sign", "HELLO\t" + kCap43 + "=", "invalid_capability"},
      {"plus", "HELLO\t+" + kCap43, "invalid_capability"},
      {"slash", "HELLO\t" + kCap43 + "/", "invalid_capability"},
      {"dot", "HELLO\t" + kCap43 + ".", "invalid_capability"},
      {"inner space", "HELLO\t" + kCap43.substr(1) + " " + "b", "invalid_capability"},
      {"trailing space", "HELLO\t" + kCap43 + " ", "invalid_capability"},
      {"non-ASCII letter", "HELLO\t" + kCap43 + "\xC3\xA9", "invalid_capability"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(verdict(checkHello(c.text)), c.verdict) << c.name;
  }
}

TEST(PerformHandshake, ReadingOutcomesComeBeforeTheFieldChecks) {
  const HelloCase cases[] = {
      {"nothing written", "", "hello_required"},
      {"LF", "HELLO\t" + kCap43 + "\n", "accepted " + kCap43},
      {"CR LF", "HELLO\t" + kCap43 + "\r\n", "accepted " + kCap43},
      {"no LF before the end", "HELLO\t" + kCap43, "accepted " + kCap43},
      {"0xFF is invalid_utf8, not invalid_capability", "HELLO\t\xFF\n", "invalid_utf8"},
      {"257 bytes with LF", "HELLO\t" + std::string(250, 'a') + "\n", "line_too_large"},
      {"empty line", "\n", "hello_required"},
  };
  for (const auto& c : cases) {
    InputFeed feed(c.text);
    StdinReader reader(feed.fd());
    EXPECT_EQ(verdict(performHandshake(reader, 256)), c.verdict) << c.name;
  }
}

TEST(PerformHandshake, DescriptorNotOpenIsHelloRequired) {
  StdinReader reader(-1);
  EXPECT_EQ(verdict(performHandshake(reader, 256)), "hello_required");
}

TEST(PerformHandshake, ReadFailureIsStdinReadFailed) {
  const int dir = open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  ASSERT_GE(dir, 0);
  StdinReader reader(dir);
  EXPECT_EQ(verdict(performHandshake(reader, 256)), "stdin_read_failed");
  close(dir);
}

TEST(PerformHandshake, BytesAfterTheLineStayBufferedForTheNextReader) {
  InputFeed feed("HELLO\t" + kCap43 + "\nSTOP\n");
  StdinReader reader(feed.fd());
  ASSERT_TRUE(performHandshake(reader, 256).accepted);
  StdinReader later = std::move(reader);
  const InputLine line = readInputLine(later, 256);
  EXPECT_EQ(line.status, LineStatus::Text);
  EXPECT_EQ(line.text, "STOP");
}

}  // namespace
}  // namespace orbelix::agent
