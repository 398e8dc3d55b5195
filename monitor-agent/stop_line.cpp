#include "stop_line.h"

namespace orbelix::monitor {
namespace {

constexpr char kStop[] = "STOP";
constexpr std::size_t kStopLength = sizeof kStop - 1;

bool isLeadingSpace(char c) { return c == ' ' || c == '\t' || c == '\f' || c == '\r'; }

}  // namespace

bool StopLineScanner::push(char byte) {
  if (byte == '\n') {
    const bool stop = state_ == State::Stop;
    state_ = State::Leading;
    matched_ = 0;
    return stop;
  }
  if (state_ == State::Leading) {
    if (isLeadingSpace(byte)) return false;
    state_ = State::Matching;
  }
  if (state_ == State::Matching) {
    if (byte != kStop[matched_]) {
      state_ = State::Other;
    } else if (++matched_ == kStopLength) {
      state_ = State::Stop;
    }
  }
  return false;
}

}  // namespace orbelix::monitor
