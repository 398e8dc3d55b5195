// Any text as a point in time: refused with one of the two messages, or read
// into an instant whose written form reads back to the same whole second.
#include <cstdlib>
#include <string>

#include "fields.h"
#include "reply.h"

using namespace orbelix::calendar;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const nlohmann::json value = std::string(reinterpret_cast<const char*>(data), size);
  Millis read;
  try {
    read = fields::instant(&value);
  } catch (const Failure& failure) {
    if (failure.message != "Неверное время") std::abort();
    return 0;
  }
  const std::string written = fields::iso(read);
  // Years outside 0000-9999 (reachable through an offset) have no 4-digit form.
  const Millis wholeSecond = read - ((read % 1000) + 1000) % 1000;
  if (wholeSecond < -62167219200000 || wholeSecond > 253402300799000) return 0;
  const nlohmann::json again = written;
  if (written.size() != 20 || written.back() != 'Z' || fields::instant(&again) != wholeSecond) std::abort();
  return 0;
}
