// verify-floor: one store operation per process, for the kit's floor times.
#include <cstdio>

#include "floor_command.h"

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  auto floor = orbelix::verify::StoreFloor::Create();
  auto outcome = orbelix::verify::runFloorCommand(args, *floor);
  std::fputs(outcome.out.c_str(), stdout);
  std::fputs(outcome.err.c_str(), stderr);
  return outcome.exitCode;
}
