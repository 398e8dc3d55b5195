#include "monitor_event.h"

#include <charconv>
#include <mutex>
#include <string_view>
#include <unistd.h>

#include "diagnostics.h"
#include "write_all.h"

namespace orbelix::monitor {
namespace {

void appendNumber(std::string& out, std::uint64_t value) {
  char digits[20];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  out.append(digits, result.ptr);
}

// Only the quotation mark, the backslash and the controls below U+0020 are
// escaped, and only LF, CR and TAB have short forms; every other byte,
// UTF-8 sequences included, goes out unchanged.
void appendString(std::string& out, std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  out.push_back('"');
  for (char c : text) {
    const auto byte = static_cast<unsigned char>(c);
    switch (c) {
      case '"':
        out.append("\\\"");
        break;
      case '\\':
        out.append("\\\\");
        break;
      case '\n':
        out.append("\\n");
        break;
      case '\r':
        out.append("\\r");
        break;
      case '\t':
        out.append("\\t");
        break;
      default:
        if (byte < 0x20) {
          out.append("\\u00");
          out.push_back(kHex[byte >> 4]);
          out.push_back(kHex[byte & 0x0F]);
        } else {
          out.push_back(c);
        }
    }
  }
  out.push_back('"');
}

class LineBuilder {
 public:
  LineBuilder(std::string_view type, std::uint64_t ts) {
    line_.reserve(160);
    line_.append("{\"type\":");
    appendString(line_, type);
    line_.append(",\"ts\":");
    appendNumber(line_, ts);
  }
  void text(std::string_view key, std::string_view value) {
    this->key(key);
    appendString(line_, value);
  }
  void optionalText(std::string_view key, const std::optional<std::string>& value) {
    if (value) text(key, *value);
  }
  void number(std::string_view key, std::uint64_t value) {
    this->key(key);
    appendNumber(line_, value);
  }
  std::string finish() {
    line_.append("}\n");
    return std::move(line_);
  }

 private:
  void key(std::string_view key) {
    line_.push_back(',');
    appendString(line_, key);
    line_.push_back(':');
  }
  std::string line_;
};

std::string_view stateName(AgentState state) {
  switch (state) {
    case AgentState::Ready:
      return "READY";
    case AgentState::Stopped:
      return "STOPPED";
    case AgentState::Error:
      return "ERROR";
  }
  return "ERROR";
}

struct Fields {
  std::uint64_t ts;

  std::string operator()(const ProcessStart& e) const {
    LineBuilder b("process.start", ts);
    b.number("pid", e.pid);
    b.number("ppid", e.ppid);
    b.text("name", e.name);
    b.optionalText("path", e.path);
    return b.finish();
  }
  std::string operator()(const ProcessStop& e) const {
    LineBuilder b("process.stop", ts);
    b.number("pid", e.pid);
    b.text("name", e.name);
    return b.finish();
  }
  std::string operator()(const NetConnection& e) const {
    LineBuilder b("net.connection", ts);
    b.number("pid", e.pid);
    b.text("process", e.process);
    b.text("remoteAddr", e.remoteAddr);
    b.number("remotePort", e.remotePort);
    b.text("protocol", e.protocol);
    return b.finish();
  }
  std::string operator()(const UsbMount& e) const {
    LineBuilder b("usb.mount", ts);
    b.text("drive", e.drive);
    b.optionalText("label", e.label);
    b.optionalText("serial", e.serial);
    return b.finish();
  }
  std::string operator()(const UsbFileCopy& e) const {
    LineBuilder b("usb.file_copy", ts);
    b.text("drive", e.drive);
    b.optionalText("path", e.path);
    b.number("size", e.size);
    b.optionalText("screenshotB64", e.screenshotB64);
    return b.finish();
  }
  std::string operator()(const PrintJob& e) const {
    LineBuilder b("print.job", ts);
    b.text("document", e.document);
    b.text("printer", e.printer);
    return b.finish();
  }
  std::string operator()(const AgentStatus& e) const {
    LineBuilder b("agent.status", ts);
    b.text("status", stateName(e.status));
    b.text("detail", e.detail);
    return b.finish();
  }
};

// Keeps each line whole on standard output.
std::mutex outputLock;

}  // namespace

std::uint64_t timestampMs(const timespec& wallClock) {
  if (wallClock.tv_sec < 0) return 0;
  return static_cast<std::uint64_t>(wallClock.tv_sec) * 1000u +
         static_cast<std::uint64_t>(wallClock.tv_nsec) / 1000000u;
}

std::string eventLine(const MonitorEvent& event, std::uint64_t ts) {
  return std::visit(Fields{ts}, event);
}

void writeEvent(const MonitorEvent& event) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  const std::string line = eventLine(event, timestampMs(now));
  std::lock_guard<std::mutex> hold(outputLock);
  // write(2) has no buffer of its own to flush; a short write is completed
  // so that the parent never sees part of a record. A failure is dropped.
  if (!program::writeAll(STDOUT_FILENO, line)) program::diagnose("write", program::errnoDetail(errno));
}

}  // namespace orbelix::monitor
