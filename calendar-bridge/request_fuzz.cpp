// Any bytes as a request, against an in-memory store: always exactly one
// well-formed envelope whose "ok" agrees with the exit status.
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unistd.h>

#include "calendar_store_fake.h"
#include "entry.h"

namespace {

using namespace orbelix::calendar;

const std::filesystem::path& bindingDirectory() {
  static const std::filesystem::path directory = [] {
    char name[] = "/tmp/request_fuzz.XXXXXX";
    if (!::mkdtemp(name)) std::abort();
    return std::filesystem::path(name);
  }();
  return directory;
}

void check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FakeCalendarStore fake;
  fake.status = size % 2 ? kAuthorizationFullAccess : kAuthorizationDenied;
  fake.addSource("L", "On My Mac", kSourceLocal);
  fake.addSource("I", "iCloud", kSourceCalDAV);
  fake.addSource("G", "Google", kSourceCalDAV);
  fake.addCalendar("A", "Календарь", "L");
  fake.addCalendar("B", "Shared", "I", false);
  fake.addCalendar("C", "Other", "G");

  const std::string input(reinterpret_cast<const char*>(data), size);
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
  return 0;
}
