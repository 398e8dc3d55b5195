#include "floor_command.h"

#include <charconv>
#include <stdexcept>

namespace orbelix::verify {
namespace {

std::int64_t millis(const std::string& text) {
  std::int64_t value = 0;
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) throw std::runtime_error("not a time: " + text);
  return value;
}

}  // namespace

FloorOutcome runFloorCommand(const std::vector<std::string>& args, StoreFloor& floor) {
  FloorOutcome outcome;
  try {
    const std::string op = args.empty() ? "" : args[0];
    if (op == "status" && args.size() == 1) {
      outcome.out = std::to_string(floor.authorizationStatus()) + "\n";
    } else if (op == "snapshot" && args.size() >= 4) {
      std::vector<std::string> ids(args.begin() + 3, args.end());
      outcome.out = std::to_string(floor.rangeQuery(ids, millis(args[1]), millis(args[2]))) + "\n";
    } else if (op == "create" && args.size() == 6) {
      outcome.out = floor.saveEvent(args[1], args[4], millis(args[2]), millis(args[3]), args[5]) + "\n";
    } else if (op == "notes" && args.size() == 3) {
      floor.saveNotes(args[1], args[2]);
      outcome.out = "saved\n";
    } else {
      throw std::runtime_error("usage: status | snapshot START END CAL... | create CAL START END TITLE URL | "
                               "notes EVENT NOTES");
    }
  } catch (const std::exception& e) {
    outcome = FloorOutcome{1, "", std::string("verify-floor: ") + e.what() + "\n"};
  }
  return outcome;
}

}  // namespace orbelix::verify
