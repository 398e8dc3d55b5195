// The kit's input cases: what a real display and keyboard show of
// input-agent, played in the same table and report as the calendar and
// monitor cases (cases.h). Each case first proves that the recording window
// is key and the pointer inside it (else it fails with that reason and posts
// nothing), starts its own agent, and passes on what the recorder saw
// (input_recorder.h), comparing the fields of the stand-in's event log on
// every backend and the richer ones (movement, flags, repeats, scroll
// details) where the backend has them. After each case, whatever its end,
// the agent's input is closed and the recorder releases what is still held
// and puts the pointer back.
#pragma once

#include <vector>

#include "cases.h"

namespace orbelix::verify {

std::vector<Case> inputCases();

}  // namespace orbelix::verify
