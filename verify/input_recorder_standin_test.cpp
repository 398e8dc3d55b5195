// The stand-in recorder: the event log read back as observations, what it
// shows held, and the releases it makes after a case that left something
// held (an agent killed while it held keys releases nothing itself).
#include <gtest/gtest.h>

#include <fstream>

#include "input_recorder.h"

namespace orbelix::verify {
namespace {

TEST(InputObservation, LogLinesReadBackAsTheyWereWritten) {
  for (const char* line : {"mouse 5 720.0109864957657 225.00343327992675 0", "mouse 1 0 0 0", "mouse 2 1439 899 0 3",
                           "mouse 25 -0.5 100000 2", "scroll -120 0", "scroll 3 -5", "key 56 down", "key 117 up"}) {
    auto o = observationFromLogLine(line);
    ASSERT_TRUE(o.has_value()) << line;
    EXPECT_EQ(o->logLine(), line);
  }
  auto press = observationFromLogLine("mouse 1 10 20 0");
  EXPECT_EQ(press->clickState, 1) << "a press without a count is a single click";
  EXPECT_EQ(observationFromLogLine("mouse 6 10 20 0")->clickState, 0) << "a drag carries no click count";
  for (const char* line : {"", "mouse 5 1 2", "mouse 5 x 2 0", "key 56 pressed", "scroll 1", "wheel 1 2"})
    EXPECT_FALSE(observationFromLogLine(line).has_value()) << line;
}

TEST(InputRecorderStandIn, ShowsWhatTheLogLeftHeldAndReleasesIt) {
  auto recorder = InputRecorder::Create();
  ASSERT_EQ(recorder->backend(), "stand-ins");
  const auto env = recorder->agentEnvironment({});
  ASSERT_TRUE(env.has_value());
  const std::string log = env->at("ORBELIX_INPUT_EVENTS");
  recorder->startRecording();
  {
    // An agent that pressed Shift, KeyA and the left button and released
    // only KeyA before it was killed.
    std::ofstream out(log);
    out << "mouse 5 300 200 0\nkey 56 down\nkey 0 down\nmouse 1 300 200 0\nkey 0 up\n";
  }
  EXPECT_EQ(recorder->recorded(0).size(), 5u);
  HeldInput held = recorder->held();
  EXPECT_EQ(held.keys, std::vector<int>{56});
  EXPECT_EQ(held.buttons, std::vector<int>{0});
  EXPECT_EQ(recorder->restore(), "released key 56 button 0");
  EXPECT_FALSE(recorder->held().any());
  auto after = recorder->recorded(0);
  ASSERT_EQ(after.size(), 7u);
  EXPECT_EQ(after[5].logLine(), "key 56 up");
  EXPECT_EQ(after[6].logLine(), "mouse 2 300 200 0") << "the button released where the pointer is";
  EXPECT_EQ(recorder->restore(), "") << "nothing is left to release";
}

// Both permissions apart, as a Mac has them, and the kit's keyboard type.
TEST(InputRecorderStandIn, GivesEachSetupItsOwnPermissions) {
  auto recorder = InputRecorder::Create();
  auto untrusted = recorder->agentEnvironment({false, true});
  ASSERT_TRUE(untrusted.has_value());
  EXPECT_EQ(untrusted->at("ORBELIX_INPUT_TRUSTED"), "0");
  EXPECT_EQ(untrusted->at("ORBELIX_INPUT_POST_ALLOWED"), "1");
  auto refused = recorder->agentEnvironment({true, false});
  ASSERT_TRUE(refused.has_value());
  EXPECT_EQ(refused->at("ORBELIX_INPUT_TRUSTED"), "1");
  EXPECT_EQ(refused->at("ORBELIX_INPUT_POST_ALLOWED"), "0");
  EXPECT_EQ(recorder->agentEnvironment({}).value().at("ORBELIX_INPUT_KEYBOARD"), "ansi");
}

}  // namespace
}  // namespace orbelix::verify
