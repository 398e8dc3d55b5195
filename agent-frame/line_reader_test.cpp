#include "line_reader.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <string>
#include <sys/resource.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "child_process.h"
#include "input_feed_test.h"

namespace orbelix::agent {
namespace {

// One outcome of readInputLine, flattened for comparison: the text, "<end>",
// or the failure code in angle brackets.
std::string outcome(const InputLine& line) {
  switch (line.status) {
    case LineStatus::Text:
      return line.text;
    case LineStatus::End:
      return "<end>";
    case LineStatus::Failed:
      return "<" + std::string(line.code) + ">";
  }
  return "?";
}

// Every outcome until the end of input (or a failed read).
std::vector<std::string> readAll(const std::string& input, std::size_t maxLength) {
  InputFeed feed(input);
  StdinReader reader(feed.fd());
  std::vector<std::string> outcomes;
  for (;;) {
    InputLine line = readInputLine(reader, maxLength);
    outcomes.push_back(outcome(line));
    if (line.status == LineStatus::End || line.code == "stdin_read_failed") break;
  }
  return outcomes;
}

struct ReaderCase {
  const char* name;
  std::string input;
  std::vector<std::string> outcomes;
};

TEST(ReadInputLine, LinesLimitsTrimmingAndCodes) {
  const std::string a255(255, 'a'), a256(256, 'a'), a257(257, 'a');
  const ReaderCase cases[] = {
      {"no input", "", {"<end>"}},
      {"two lines", "one\ntwo\n", {"one", "two", "<end>"}},
      {"last line without LF", "one\ntwo", {"one", "two", "<end>"}},
      {"255 text bytes and LF pass", a255 + "\n", {a255, "<end>"}},
      {"256 text bytes and LF are too large", a256 + "\n", {"<line_too_large>", "<end>"}},
      {"256 bytes without LF pass", a256, {a256, "<end>"}},
      {"257 bytes without LF are too large", a257, {"<line_too_large>", "<end>"}},
      {"CR counts towards the length", a255 + "\r\n", {"<line_too_large>", "<end>"}},
      {"overlong line consumed up to its LF", a257 + a257 + "\nnext\n",
       {"<line_too_large>", "next", "<end>"}},
      {"CR LF", "abc\r\n", {"abc", "<end>"}},
      {"several CR before LF", "abc\r\r\r\n", {"abc", "<end>"}},
      {"CR at the end of input", "abc\r", {"abc", "<end>"}},
      {"only CR LF is an empty text", "\r\n\n", {"", "", "<end>"}},
      {"inner CR kept", "a\rb\n", {"a\rb", "<end>"}},
      {"spaces and TABs kept", " \ta b\t \n", {" \ta b\t ", "<end>"}},
      {"invalid UTF-8", "ok\n\xFF\nafter\n", {"ok", "<invalid_utf8>", "after", "<end>"}},
      {"length checked before UTF-8", std::string(300, '\xFF') + "\n", {"<line_too_large>", "<end>"}},
      {"CR after a truncated sequence is trimmed first", "\xC3\r\n", {"<invalid_utf8>", "<end>"}},
      {"valid UTF-8 kept", "caf\xC3\xA9\n", {"caf\xC3\xA9", "<end>"}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(readAll(c.input, 256), c.outcomes) << c.name;
  }
}

TEST(ReadInputLine, MaximumIsAParameter) {
  const std::string a511(511, 'b'), a512(512, 'b');
  EXPECT_EQ(readAll(a511 + "\n", 512), (std::vector<std::string>{a511, "<end>"}));
  EXPECT_EQ(readAll(a512 + "\n", 512), (std::vector<std::string>{"<line_too_large>", "<end>"}));
}

TEST(ReadInputLine, DescriptorNotOpenIsEndOfInput) {
  StdinReader reader(-1);
  EXPECT_EQ(outcome(readInputLine(reader, 256)), "<end>");
}

TEST(ReadInputLine, OtherReadFailureIsStdinReadFailed) {
  int fds[2];
  ASSERT_TRUE(orbelix::testing::closeOnExecPipe(fds));
  struct Case {
    const char* name;
    int fd;
  } cases[] = {
      {"directory (EISDIR)", open("/", O_RDONLY | O_DIRECTORY | O_CLOEXEC)},
      // Open but not for reading: read gives EBADF as for a closed descriptor.
      {"write-only descriptor (EBADF)", fds[1]},
  };
  for (const auto& c : cases) {
    ASSERT_GE(c.fd, 0) << c.name;
    StdinReader reader(c.fd);
    EXPECT_EQ(outcome(readInputLine(reader, 256)), "<stdin_read_failed>") << c.name;
  }
  for (const auto& c : cases) close(c.fd);
  close(fds[0]);
}

TEST(ReadInputLine, NonBlockingDescriptorIsWaitedFor) {
  int fds[2];
  ASSERT_TRUE(orbelix::testing::closeOnExecPipe(fds));
  ASSERT_EQ(fcntl(fds[0], F_SETFL, O_NONBLOCK), 0);
  std::thread writer([&] {
    for (const char* part : {"la", "te\n"}) {
      std::this_thread::sleep_for(std::chrono::milliseconds(50));
      ASSERT_EQ(write(fds[1], part, strlen(part)), static_cast<ssize_t>(strlen(part)));
    }
    close(fds[1]);
  });
  StdinReader reader(fds[0]);
  const std::string first = outcome(readInputLine(reader, 256));
  const std::string second = outcome(readInputLine(reader, 256));
  writer.join();
  EXPECT_EQ(first, "late");
  EXPECT_EQ(second, "<end>");
  close(fds[0]);
}

void onSignal(int) {}

TEST(ReadInputLine, ReadInterruptedBySignalIsRepeated) {
  struct sigaction action {};
  action.sa_handler = onSignal;  // no SA_RESTART: the read returns EINTR
  struct sigaction previous {};
  ASSERT_EQ(sigaction(SIGUSR1, &action, &previous), 0);

  int fds[2];
  ASSERT_EQ(pipe(fds), 0);
  const pthread_t readerThread = pthread_self();
  std::thread writer([&] {
    for (int i = 0; i < 5; ++i) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      pthread_kill(readerThread, SIGUSR1);
    }
    ASSERT_EQ(write(fds[1], "late\n", 5), 5);
    close(fds[1]);
  });
  StdinReader reader(fds[0]);
  const std::string first = outcome(readInputLine(reader, 256));
  writer.join();
  EXPECT_EQ(first, "late");
  EXPECT_EQ(outcome(readInputLine(reader, 256)), "<end>");
  close(fds[0]);
  sigaction(SIGUSR1, &previous, nullptr);
}

long maxRssKb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_maxrss;
}

TEST(ReadInputLine, HundredMegabyteLineCostsNoMemory) {
  constexpr std::size_t kSize = 100u << 20;
  const long before = maxRssKb();
  InputFeed feed(kSize, 'x', "\nafter\n");
  StdinReader reader(feed.fd());
  EXPECT_EQ(outcome(readInputLine(reader, 256)), "<line_too_large>");
  EXPECT_EQ(outcome(readInputLine(reader, 256)), "after");
  EXPECT_EQ(outcome(readInputLine(reader, 256)), "<end>");
  EXPECT_LT(maxRssKb() - before, 20 * 1024) << "the reader kept the overlong line";
}

}  // namespace
}  // namespace orbelix::agent
