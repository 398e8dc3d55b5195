#include "monitor_event.h"

#include <gtest/gtest.h>

#include <string>

namespace orbelix::monitor {
namespace {

TEST(EventLine, EveryKindWithItsFieldsInOrder) {
  struct Case {
    MonitorEvent event;
    std::string line;
  };
  const Case cases[] = {
      {ProcessStart{4001, 100, "demo-app", "/opt/demo/demo-app"},
       R"({"type":"process.start","ts":7,"pid":4001,"ppid":100,"name":"demo-app","path":"/opt/demo/demo-app"})"},
      {ProcessStop{4001, "demo-app"}, R"({"type":"process.stop","ts":7,"pid":4001,"name":"demo-app"})"},
      {NetConnection{4002, "demo-app", "203.0.113.7", 443, "tcp"},
       R"({"type":"net.connection","ts":7,"pid":4002,"process":"demo-app","remoteAddr":"203.0.113.7","remotePort":443,"protocol":"tcp"})"},
      {UsbMount{"E:", "KINGSTON", "07A1C0FFEE"},
       R"({"type":"usb.mount","ts":7,"drive":"E:","label":"KINGSTON","serial":"07A1C0FFEE"})"},
      {UsbFileCopy{"E:", "E:\\clients-export.xlsx", 24576, "iVBORw0KGgo"},
       R"({"type":"usb.file_copy","ts":7,"drive":"E:","path":"E:\\clients-export.xlsx","size":24576,"screenshotB64":"iVBORw0KGgo"})"},
      {PrintJob{"contract.pdf", "Microsoft Print to PDF"},
       R"({"type":"print.job","ts":7,"document":"contract.pdf","printer":"Microsoft Print to PDF"})"},
      {AgentStatus{AgentState::Ready, "macos"}, R"({"type":"agent.status","ts":7,"status":"READY","detail":"macos"})"},
      {AgentStatus{AgentState::Stopped, "macos"},
       R"({"type":"agent.status","ts":7,"status":"STOPPED","detail":"macos"})"},
      {AgentStatus{AgentState::Error, "hello_required"},
       R"({"type":"agent.status","ts":7,"status":"ERROR","detail":"hello_required"})"},
      // Absent optional fields leave no key at all.
      {ProcessStart{1, 2, "n", std::nullopt}, R"({"type":"process.start","ts":7,"pid":1,"ppid":2,"name":"n"})"},
      {UsbMount{"E:", std::nullopt, std::nullopt}, R"({"type":"usb.mount","ts":7,"drive":"E:"})"},
      {UsbMount{"E:", std::nullopt, "S"}, R"({"type":"usb.mount","ts":7,"drive":"E:","serial":"S"})"},
      {UsbFileCopy{"E:", "p", 1, std::nullopt}, R"({"type":"usb.file_copy","ts":7,"drive":"E:","path":"p","size":1})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eventLine(c.event, 7), c.line + "\n");
  }
}

TEST(EventLine, NumbersInPlainDecimal) {
  EXPECT_EQ(eventLine(ProcessStop{0, ""}, 0), "{\"type\":\"process.stop\",\"ts\":0,\"pid\":0,\"name\":\"\"}\n");
  EXPECT_EQ(eventLine(ProcessStop{4294967295u, ""}, 18446744073709551615u),
            "{\"type\":\"process.stop\",\"ts\":18446744073709551615,\"pid\":4294967295,\"name\":\"\"}\n");
  EXPECT_EQ(eventLine(UsbFileCopy{"", "", 18446744073709551615u, std::nullopt}, 1750000000000),
            "{\"type\":\"usb.file_copy\",\"ts\":1750000000000,\"drive\":\"\",\"path\":\"\","
            "\"size\":18446744073709551615}\n");
  EXPECT_EQ(eventLine(NetConnection{1, "", "", 65535, ""}, 1),
            R"({"type":"net.connection","ts":1,"pid":1,"process":"","remoteAddr":"","remotePort":65535,"protocol":""})"
            "\n");
}

TEST(EventLine, StringEscaping) {
  struct Case {
    std::string text;
    std::string written;
  };
  const Case cases[] = {
      {"tab\tcr\rlf\n", R"(tab\tcr\rlf\n)"},
      {"quote\" backslash\\", R"(quote\" backslash\\)"},
      {std::string("\x01\x08\x0c\x1f\0", 5), R"(\u0001\u0008\u000c\u001f\u0000)"},
      {"slash / and DEL \x7f", "slash / and DEL \x7f"},
      {"caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80", "caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x98\x80"},
      {"", ""},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(eventLine(PrintJob{c.text, "p"}, 1),
              "{\"type\":\"print.job\",\"ts\":1,\"document\":\"" + c.written + "\",\"printer\":\"p\"}\n")
        << c.written;
  }
}

TEST(Timestamp, TruncatedMillisecondsAndZeroBefore1970) {
  struct Case {
    timespec clock;
    std::uint64_t ms;
  };
  const Case cases[] = {
      {{1750000000, 0}, 1750000000000},
      {{1750000000, 999999999}, 1750000000999},  // truncated, not rounded
      {{1750000000, 1999999}, 1750000000001},
      {{0, 0}, 0},
      {{0, 5000000}, 5},
      {{-1, 999999999}, 0},
      {{-86400, 0}, 0},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(timestampMs(c.clock), c.ms) << c.clock.tv_sec << "." << c.clock.tv_nsec;
  }
}

}  // namespace
}  // namespace orbelix::monitor
