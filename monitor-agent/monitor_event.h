// The records the monitor agent sends its parent, and the writer that puts
// each one on standard output as one JSON line.
#pragma once

#include <cstdint>
#include <ctime>
#include <optional>
#include <string>
#include <variant>

namespace orbelix::monitor {

struct ProcessStart {
  std::uint32_t pid = 0;
  std::uint32_t ppid = 0;
  std::string name;
  std::optional<std::string> path;
};

struct ProcessStop {
  std::uint32_t pid = 0;
  std::string name;
};

struct NetConnection {
  std::uint32_t pid = 0;
  std::string process;
  std::string remoteAddr;
  std::uint16_t remotePort = 0;
  std::string protocol;
};

struct UsbMount {
  std::string drive;
  std::optional<std::string> label;
  std::optional<std::string> serial;
};

struct UsbFileCopy {
  std::string drive;
  std::string path;
  std::uint64_t size = 0;
  std::optional<std::string> screenshotB64;
};

struct PrintJob {
  std::string document;
  std::string printer;
};

enum class AgentState { Ready, Stopped, Error };

// The agent's own state: detail is "macos" for Ready and Stopped, the
// handshake code for Error.
struct AgentStatus {
  AgentState status = AgentState::Ready;
  std::string detail;
};

using MonitorEvent =
    std::variant<ProcessStart, ProcessStop, NetConnection, UsbMount, UsbFileCopy, PrintJob, AgentStatus>;

// Wall-clock time as whole milliseconds since 1970 (truncated); 0 before 1970.
std::uint64_t timestampMs(const timespec& wallClock);

// The line for one record with the given "ts", LF included: "type", "ts",
// then the kind's fields in their fixed order, absent optional fields left
// out, no whitespace.
std::string eventLine(const MonitorEvent& event, std::uint64_t ts);

// Stamps the record with the wall clock and writes its line to standard
// output in one piece under the output lock; an output that is full waits
// for its reader. Write errors are ignored: the line is lost and the caller
// goes on.
void writeEvent(const MonitorEvent& event);

}  // namespace orbelix::monitor
