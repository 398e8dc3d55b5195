// The stand-in for the Accessibility check and CoreGraphics on machines
// without them, driven by the environment:
//   ORBELIX_INPUT_TRUSTED      "0": not trusted; anything else or unset: trusted
//   ORBELIX_INPUT_POST_ALLOWED "0": posting refused; anything else or unset: allowed
//   ORBELIX_INPUT_DISPLAY      "X,Y,W,H" main display bounds (default 0,0,1920,1080)
//   ORBELIX_INPUT_KEYBOARD     "iso" or "jis": the keyboard type; anything else or unset: ANSI
//   ORBELIX_INPUT_EVENTS       event log path; each posted event is one line
//   ORBELIX_INPUT_EVENT_LIMIT  only the first N event creations succeed
// The events' flags, the mouse event numbers and the movement of moves and
// drags are not logged: the log's lines are those of events without them. The double-click interval is
// always the default one.
#include "event_system.h"

#include "decimal_text.h"

#include <array>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <fcntl.h>
#include <optional>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <type_traits>
#include <unistd.h>

namespace orbelix::input {
namespace {

std::string_view env(const char* name) {
  const char* value = std::getenv(name);
  return value ? std::string_view(value) : std::string_view();
}

DisplayBounds parseDisplay(std::string_view text) {
  if (text.empty()) return {0, 0, 1920, 1080};
  std::array<double, 4> v{};
  for (std::size_t i = 0; i < v.size(); ++i) {
    std::size_t comma = text.find(',');
    bool last = i + 1 == v.size();
    if (last != (comma == std::string_view::npos)) return {};
    auto number = parseDecimal(text.substr(0, comma));
    if (!number) return {};  // unreadable: a display without area
    v[i] = *number;
    if (!last) text.remove_prefix(comma + 1);
  }
  return {v[0], v[1], v[2], v[3]};
}

// Unset, empty or unreadable: no limit.
std::optional<unsigned long long> parseLimit(std::string_view text) {
  if (text.empty()) return std::nullopt;
  unsigned long long value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) return std::nullopt;
  return value;
}

class StandInEventSystem final : public EventSystem {
 public:
  StandInEventSystem()
      : logPath_(env("ORBELIX_INPUT_EVENTS")), limit_(parseLimit(env("ORBELIX_INPUT_EVENT_LIMIT"))) {}
  ~StandInEventSystem() override {
    if (logFd_ >= 0) ::close(logFd_);
  }

  bool isTrusted(bool) override { return env("ORBELIX_INPUT_TRUSTED") != "0"; }

  // Apart from the trust, as on a Mac, where a trusted process can be refused.
  bool mayPost(bool) override { return env("ORBELIX_INPUT_POST_ALLOWED") != "0"; }

  DisplayBounds mainDisplayBounds() override { return parseDisplay(env("ORBELIX_INPUT_DISPLAY")); }

  // Any other value is a type the system does not know, which counts as ANSI.
  KeyboardType keyboardType() override {
    const std::string_view type = env("ORBELIX_INPUT_KEYBOARD");
    if (type == "iso") return KeyboardType::Iso;
    if (type == "jis") return KeyboardType::Jis;
    return KeyboardType::Ansi;
  }

  std::chrono::nanoseconds doubleClickInterval() override { return kDefaultDoubleClickInterval; }

  bool postMouse(std::uint32_t type, double x, double y, std::uint32_t button, std::int64_t clickState,
                 std::int64_t, std::int64_t, std::int64_t, EventFlags) override {
    if (!create()) return false;
    Line line("mouse ");
    line.number(type).space().number(x).space().number(y).space().number(button);
    // Only a multiple click's count (on its press, drags and release): a
    // single click's line is that of an event without it.
    if (clickState >= 2) line.space().number(clickState);
    post(line);
    return true;
  }

  bool postScroll(std::int32_t wheel1, std::int32_t wheel2, EventFlags) override {
    if (!create()) return false;
    Line line("scroll ");
    line.number(wheel1).space().number(wheel2);
    post(line);
    return true;
  }

  bool postKey(std::uint16_t virtualKey, bool down, EventFlags) override {
    if (!create()) return false;
    Line line("key ");
    line.number(virtualKey).space().text(down ? "down" : "up");
    post(line);
    return true;
  }

 private:
  // One event-log line in a fixed buffer. The widest double in fixed form
  // (DBL_MAX, or the smallest subnormal) has fewer than 340 characters.
  class Line {
   public:
    explicit Line(std::string_view head) { text(head); }
    Line& text(std::string_view s) {
      for (char c : s) {
        if (size_ + 1 < buffer_.size()) buffer_[size_++] = c;
      }
      return *this;
    }
    Line& space() { return text(" "); }
    template <typename T>
    Line& number(T value) {
      char* first = buffer_.data() + size_;
      char* last = buffer_.data() + buffer_.size() - 1;  // room for the LF
      if constexpr (std::is_floating_point_v<T>) {
        char* end = shortestFixed(value, first, last);
        if (end != nullptr) size_ = static_cast<std::size_t>(end - buffer_.data());
      } else {
        std::to_chars_result r = std::to_chars(first, last, value);
        if (r.ec == std::errc()) size_ = static_cast<std::size_t>(r.ptr - buffer_.data());
      }
      return *this;
    }
    std::string_view finish() {
      buffer_[size_++] = '\n';
      return {buffer_.data(), size_};
    }

   private:
    std::array<char, 1024> buffer_{};
    std::size_t size_ = 0;
  };

  bool create() {
    if (limit_) {
      if (*limit_ == 0) return false;
      --*limit_;
    }
    return true;
  }

  // One write per event, before the post returns, so a reader that has seen
  // a later reply also sees the event. A log that cannot be opened or
  // written loses the event, as a posted event is lost on the real system.
  // Neither may hold up the agent: a FIFO as the log, without a reader or
  // with one that has stopped reading, would block an open or a write for
  // good, so both are non-blocking (a regular file is unaffected).
  // An event is logged whole or not at all: a write cut short (a full disk,
  // a file size limit) is undone by cutting the file back to its length
  // before it, so no fragment is left for the next line to be glued to.
  void post(Line& line) {
    if (logPath_.empty()) return;
    if (logFd_ < 0) {
      logFd_ = ::open(logPath_.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_NONBLOCK | O_CLOEXEC, 0600);
      // Started with standard output closed, the log would take its number
      // and receive the reply lines too.
      if (logFd_ >= 0 && logFd_ <= STDERR_FILENO) {
        const int moved = ::fcntl(logFd_, F_DUPFD_CLOEXEC, STDERR_FILENO + 1);
        ::close(logFd_);
        logFd_ = moved;
      }
      if (logFd_ < 0) return;
    }
    std::string_view bytes = line.finish();
    const ssize_t n = ::write(logFd_, bytes.data(), bytes.size());
    // Appending writes at the end, so a write cut short after n bytes ends
    // the file n bytes past where the line began; only then is the length
    // asked for, keeping the common path at one system call. A FIFO's bytes
    // cannot be taken back: a line of up to PIPE_BUF bytes goes into it whole
    // or not at all, a longer one may be cut there.
    if (n > 0 && static_cast<std::size_t>(n) < bytes.size()) {
      struct stat after {};
      if (::fstat(logFd_, &after) == 0 && S_ISREG(after.st_mode) && after.st_size >= n) {
        [[maybe_unused]] int cut = ::ftruncate(logFd_, after.st_size - n);
      }
    }
  }

  std::string logPath_;
  std::optional<unsigned long long> limit_;
  int logFd_ = -1;
};

}  // namespace

std::unique_ptr<EventSystem> EventSystem::Create() { return std::make_unique<StandInEventSystem>(); }

}  // namespace orbelix::input
