// Any bytes as up to four requests (separated by the byte 0x1E, which no JSON
// text holds), run one after another against one in-memory store and one
// binding directory, both set up afresh for every input: configured, with a
// confirmed create command whose appointment lies far in the future, so that
// every action can be reached. Checked after each request:
// - exactly one well-formed envelope, whose "ok" agrees with the exit status;
// - a command id that already had a receipt file never saves an event (no
//   second appointment, no second append);
// - no two appointments carry the same command link;
// - a successful "create" names an appointment with its command link.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <unistd.h>

#include "calendar_store_fake.h"
#include "create.h"
#include "entry.h"

namespace {

using namespace orbelix::calendar;
namespace fs = std::filesystem;

constexpr const char* kConfirmedId = "11111111-1111-4111-8111-111111111111";
constexpr char kSeparator = '\x1e';
constexpr std::size_t kMaxRequests = 4;

void check(bool condition) {
  if (!condition) std::abort();
}

const fs::path& bindingDirectory() {
  static const fs::path directory = [] {
    char name[] = "/tmp/request_fuzz.XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    return fs::path(name) / "binding";
  }();
  return directory;
}

void writeFile(const fs::path& file, const std::string& bytes) {
  std::ofstream(file, std::ios::binary) << bytes;
}

// A leading space (still valid JSON) takes calendar access away.
void prepare(FakeCalendarStore& fake, bool denied) {
  fake.status = denied ? kAuthorizationDenied : kAuthorizationFullAccess;
  fake.addSource("L", "On My Mac", kSourceLocal);
  fake.addSource("I", "iCloud", kSourceCalDAV);
  fake.addSource("G", "Google", kSourceCalDAV);
  fake.addCalendar("A", "Календарь", "L");
  fake.addCalendar("B", "Shared", "I", false);
  fake.addCalendar("C", "Other", "G");
  fake.addCalendar("W", "Orbelix", "L");
  Event appointment;
  appointment.id = "E1";
  appointment.calendarId = "W";
  appointment.title = "Interview";
  appointment.start = 4070944800000;  // 2099-01-01T10:00:00Z
  appointment.end = 4070948400000;    // 2099-01-01T11:00:00Z
  appointment.url = commandLink(kConfirmedId);
  fake.events.push_back(appointment);

  const fs::path& directory = bindingDirectory();
  std::error_code ignored;
  fs::remove_all(directory, ignored);
  fs::create_directories(directory);
  writeFile(directory / "selection.json", R"({"calendarIds":["A","B"],"targetId":"W"})");
  writeFile(receiptPath(directory, kConfirmedId), R"({"eventId":"E1","fingerprint":"fp"})");
}

// The command id of a writing request, when it is text that names a file.
std::string commandIdOf(const nlohmann::json& request) {
  if (!request.is_object()) return "";
  const auto action = request.find("action");
  const auto id = request.find("id");
  if (action == request.end() || id == request.end() || !id->is_string()) return "";
  if (*action != "create" && *action != "appendNotes") return "";
  return isCommandId(id->get<std::string>()) ? id->get<std::string>() : "";
}

void runOne(const std::string& input, FakeCalendarStore& fake) {
  const nlohmann::json request = nlohmann::json::parse(input, nullptr, false);
  const std::string id = commandIdOf(request);
  const bool hadReceipt = !id.empty() && fs::exists(fs::symlink_status(receiptPath(bindingDirectory(), id)));

  fake.calls.clear();
  Reply reply = respond(input, bindingDirectory(), fake);

  check(reply.envelope.has_value());
  check(reply.exitStatus == 0 || reply.exitStatus == 1);
  const auto envelope = nlohmann::json::parse(*reply.envelope);  // throws, and so fails, if not JSON
  check(envelope.is_object() && envelope.size() == 2);
  check(envelope.contains("ok") && envelope["ok"].is_boolean());
  check(envelope["ok"].get<bool>() == (reply.exitStatus == 0));
  if (reply.exitStatus == 0)
    check(envelope.contains("data") && envelope["data"].is_object() && reply.envelope->rfind("{\"data\":", 0) == 0);
  else
    check(envelope.contains("error") && envelope["error"].is_string() && !envelope["error"].get<std::string>().empty());

  if (hadReceipt)
    for (const auto& call : fake.calls) check(call.rfind("saveEvent", 0) != 0);

  std::map<std::string, int> perLink;
  for (const auto& event : fake.events)
    if (event.url) check(++perLink[*event.url] == 1);

  if (reply.exitStatus == 0 && request.is_object() && request.value("action", "") == "create") {
    const Event* created = fake.find(envelope["data"].value("eventId", ""));
    check(created != nullptr && created->url == commandLink(id));
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FakeCalendarStore fake;
  prepare(fake, size > 0 && data[0] == ' ');
  const std::string input(reinterpret_cast<const char*>(data), size);
  std::size_t begin = 0;
  for (std::size_t n = 0; n < kMaxRequests && begin <= input.size(); ++n) {
    std::size_t end = input.find(kSeparator, begin);
    if (end == std::string::npos || n + 1 == kMaxRequests) end = input.size();
    runOne(input.substr(begin, end - begin), fake);
    begin = end + 1;
  }
  return 0;
}
