// Recognises the stop request in what the parent writes after the
// handshake: a line that, after leading space, TAB, LF, form feed or CR
// bytes (not vertical tab), begins with "STOP". The bytes are taken one at a
// time and nothing is stored, so a line of any length costs no memory.
#pragma once

#include <cstddef>

namespace orbelix::monitor {

class StopLineScanner {
 public:
  // Takes the next byte of input; true when it is the LF that ends a stop
  // line. Any other line is forgotten at its LF.
  bool push(char byte);

 private:
  enum class State { Leading, Matching, Stop, Other };
  State state_ = State::Leading;
  std::size_t matched_ = 0;
};

}  // namespace orbelix::monitor
