#include "run_loop.h"

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <memory>
#include <pthread.h>
#include <string>
#include <string_view>
#include <unistd.h>

#include "diagnostics.h"
#include "handshake.h"
#include "line_reader.h"
#include "stop_line.h"
#include "utf8.h"

namespace orbelix::monitor {
namespace {

constexpr std::size_t kMaxLineLength = 256;
constexpr std::chrono::milliseconds kDefaultInterval{2000};
constexpr std::uint64_t kMinInterval = 250;
constexpr std::uint64_t kMaxInterval = 60000;
constexpr std::chrono::milliseconds kSlice{100};
constexpr const char* kPlatform = "macos";

// What the watcher thread owns: the reader handed over by the handshake and
// its share of the stop flag.
struct Watcher {
  std::unique_ptr<agent::StdinReader> reader;
  std::shared_ptr<StopFlag> flag;
};

// Returns at a stop line, at the end of input or on a failed read: all three
// mean stop.
void awaitStopRequest(agent::StdinReader& reader) {
  StopLineScanner scanner;
  while (reader.fill() == agent::StdinReader::Fill::Data) {
    const std::string_view bytes = reader.buffered();
    for (std::size_t i = 0; i < bytes.size(); ++i) {
      if (scanner.push(bytes[i])) {
        reader.consume(i + 1);
        return;
      }
    }
    reader.consume(bytes.size());
  }
}

void* watchStdin(void* argument) {
  // What the thread needs moves onto its own stack and the block it came in
  // is freed at once, so nothing is freed after the flag is set: a thread's
  // first free makes the C library map an allocator arena for it, which
  // would hold up the main thread just as it is to write STOPPED.
  std::unique_ptr<Watcher> handed(static_cast<Watcher*>(argument));
  agent::StdinReader reader = std::move(*handed->reader);
  const std::shared_ptr<StopFlag> flag = std::move(handed->flag);
  handed.reset();
  awaitStopRequest(reader);
  flag->set();
  return nullptr;
}

// Returns 0, or pthread_create's error number.
int startWatcher(std::unique_ptr<agent::StdinReader> reader, std::shared_ptr<StopFlag> flag) {
  auto* watcher = new Watcher{std::move(reader), std::move(flag)};
  pthread_t thread;
  if (const int error = pthread_create(&thread, nullptr, watchStdin, watcher); error != 0) {
    delete watcher;
    return error;
  }
  pthread_detach(thread);
  return 0;
}

void writeStatus(AgentState state, std::string_view detail) {
  writeEvent(AgentStatus{state, std::string(detail)});
}

}  // namespace

std::chrono::milliseconds pollIntervalFrom(const char* value) {
  if (value == nullptr) return kDefaultInterval;
  std::string_view text(value);
  if (!program::isValidUtf8(text)) return kDefaultInterval;
  // By hand: strtoull would take leading spaces and a wrapping "-", and
  // from_chars refuses the "+".
  if (!text.empty() && text.front() == '+') text.remove_prefix(1);
  if (text.empty()) return kDefaultInterval;
  std::uint64_t number = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return kDefaultInterval;
    const auto digit = static_cast<std::uint64_t>(c - '0');
    if (number > (UINT64_MAX - digit) / 10) return kDefaultInterval;
    number = number * 10 + digit;
  }
  return std::chrono::milliseconds(std::clamp(number, kMinInterval, kMaxInterval));
}

std::chrono::milliseconds pollIntervalFromEnv() {
  return pollIntervalFrom(std::getenv("ORBELIX_MONITOR_POLL_MS"));
}

MonitorEvent demoEvent(std::uint32_t tick) {
  // The pid sums wrap with the tick, modulo 2^32.
  switch (tick % 6) {
    case 1:
      return ProcessStart{4000u + tick, 100, "demo-app", "/opt/demo/demo-app"};
    case 2:
      return NetConnection{4000u + tick, "demo-app", "203.0.113.7", 443, "tcp"};
    case 3:
      return UsbMount{"E:", "KINGSTON", "07A1C0FFEE"};
    case 4:
      return UsbFileCopy{"E:", "E:\\clients-export.xlsx", 24576,
                         "iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAAAAAA"};
    case 5:
      return PrintJob{"contract.pdf", "Microsoft Print to PDF"};
    default:
      return ProcessStop{3995u + tick, "demo-app"};
  }
}

void waitInterruptible(std::chrono::milliseconds interval, const StopFlag& flag,
                       const SliceSleep& sleep) {
  auto remaining = interval;
  while (remaining > std::chrono::milliseconds::zero()) {
    if (flag.isSet()) return;
    const auto slice = std::min(remaining, kSlice);
    sleep(slice);
    remaining -= slice;
  }
}

void waitInterruptible(std::chrono::milliseconds interval, const StopFlag& flag) {
  waitInterruptible(interval, flag, [&flag](std::chrono::milliseconds slice) { flag.sleepFor(slice); });
}

int runMonitorAgent() {
  // A parent that stops reading must show up as failed writes, not end us.
  std::signal(SIGPIPE, SIG_IGN);

  auto reader = std::make_unique<agent::StdinReader>(STDIN_FILENO);
  const agent::HelloResult hello = agent::performHandshake(*reader, kMaxLineLength);
  if (!hello.accepted) {
    program::diagnose("handshake", program::codeDetail("ERROR " + std::string(hello.code), hello.error));
    writeStatus(AgentState::Error, hello.code);
    return 1;
  }
  writeStatus(AgentState::Ready, kPlatform);

  auto flag = std::make_shared<StopFlag>();
  if (const int error = startWatcher(std::move(reader), flag); error != 0) {
    // Written with or without the diagnostics; with them, the one line of
    // this failure carries the error number as well.
    if (program::diagnosticsEnabled()) {
      program::diagnose("spawn-thread", "failed to spawn thread: " + program::errnoDetail(error));
    } else {
      static constexpr char kMessage[] = "monitor-agent: failed to spawn thread\n";
      [[maybe_unused]] const ssize_t ignored = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    }
    return 1;
  }
  const auto interval = pollIntervalFromEnv();

  std::uint32_t tick = 0;
  while (!flag->isSet()) {
    ++tick;
    writeEvent(demoEvent(tick));
    waitInterruptible(interval, *flag);
  }
  writeStatus(AgentState::Stopped, kPlatform);
  return 0;
}

}  // namespace orbelix::monitor
