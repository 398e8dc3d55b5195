#include "diagnostics.h"
#include "info_plist_section.h"
#include "run_loop.h"
#include "version_request.h"

int main(int argc, char** argv) {
  // Every other argument is ignored.
  if (orbelix::program::isVersionRequest(argc, argv)) return orbelix::program::printVersion("monitor-agent");
  orbelix::program::startDiagnostics("monitor-agent");
  return orbelix::monitor::runMonitorAgent();
}
