// The process frame of calendar-bridge: argument, binding directory, request
// lock, request, dispatch and the one reply envelope.
#pragma once

#include <filesystem>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>

#include "calendar_store.h"
#include "reply.h"

namespace orbelix::calendar {

struct CalendarHelper {
  // The whole process: returns the exit status.
  static int main(int argc, char** argv);
};

// Dispatches one request object by its "action"; returns the reply's "data".
ReplyData run(const nlohmann::json& request, const std::filesystem::path& bindingDirectory, CalendarStore& store);

// The reply to one request read whole from standard input: the size rule,
// the strict parse, `run`, and the envelope. `envelope` is absent only when
// not even the failure envelope can be encoded.
struct Reply {
  std::optional<std::string> envelope;
  int exitStatus = 1;
};
Reply respond(const std::string& input, const std::filesystem::path& bindingDirectory, CalendarStore& store);

}  // namespace orbelix::calendar
