// The kit's host application (OrbelixVerify.app): plays the desktop
// application's part on a Mac. Started with `open`, it is the responsible
// process for the helpers it starts from its own Contents/Helpers, so the
// calendar prompt names it and shows its usage strings, as it will name the
// desktop application. It runs the case table on a thread of its own while
// the main thread runs the window (the prompt and AppKit need it), writes
// the report and summary.txt (the summary line, which the script prints),
// and exits 0 only if no case failed. Stop, SIGINT and SIGTERM end the run
// early; the kit still removes its calendars before it exits.
//
// --dry-run lists the cases and calendars on standard output without a
// window and without opening the calendar store.

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>

#include "calendar_fixture.h"
#include "console_progress.h"
#include "host_options.h"
#include "host_window.h"
#include "runner.h"
#include "system_info.h"

using namespace orbelix::verify;

namespace {

// Set by Stop and by the signal handler (a lock-free store is safe there).
std::atomic<bool> gInterrupted{false};

void onSignal(int) { gInterrupted.store(true); }

std::string utf8(NSString* s) {
  if (s == nil) return std::string();
  NSData* data = [s dataUsingEncoding:NSUTF8StringEncoding allowLossyConversion:YES];
  if (data == nil || data.length == 0) return std::string();
  return std::string(static_cast<const char*>(data.bytes), data.length);
}

bool writeSummary(const std::string& reportDir, const std::string& line) {
  std::FILE* f = std::fopen((reportDir + "/summary.txt").c_str(), "w");
  if (f == nullptr) return false;
  const bool ok = std::fputs((line + "\n").c_str(), f) >= 0;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

@interface OrbelixHostDelegate : NSObject <NSApplicationDelegate>
@end

@implementation OrbelixHostDelegate {
 @public
  HostOptions _options;
  std::unique_ptr<HostWindow> _window;
  std::unique_ptr<CalendarFixture> _fixture;
  std::unique_ptr<SystemInfo> _system;
  id _activity;
  bool _stopShown;
}

- (void)applicationDidFinishLaunching:(NSNotification*)notification {
  (void)notification;
  // User-initiated work: no App Nap for a window in the background (it
  // would slow the run and inflate the wall times the report measures), and
  // no idle sleep; for the life of the process.
  const std::string reason = "running the Orbelix verification kit's cases";
  _activity = [NSProcessInfo.processInfo
      beginActivityWithOptions:NSActivityUserInitiated
                        reason:[[NSString alloc] initWithBytes:reason.data()
                                                        length:reason.size()
                                                      encoding:NSUTF8StringEncoding]];
  _window = HostWindow::Open([self] { [self showStopping]; gInterrupted.store(true); });
  if (@available(macOS 14.0, *)) {
    [NSApp activate];
  } else {
    [NSApp activateIgnoringOtherApps:YES];
  }
  // A signal only sets the flag; the window learns of it here.
  [NSTimer scheduledTimerWithTimeInterval:0.25
                                  repeats:YES
                                    block:^(NSTimer*) {
                                      if (gInterrupted.load()) [self showStopping];
                                    }];
  _fixture = CalendarFixture::Create();
  _system = SystemInfo::Create();
  const RunOptions run = runOptionsFor(_options, &gInterrupted);
  HostWindow* window = _window.get();
  CalendarFixture* fixture = _fixture.get();
  SystemInfo* system = _system.get();
  std::thread([self, run, window, fixture, system] {
    RunCounts counts;
    std::string failure;
    try {
      counts = runKit(run, *fixture, *system, *window);
    } catch (const std::exception& e) {
      failure = e.what();
    }
    dispatch_async(dispatch_get_main_queue(), ^{
      [self finishWith:counts failure:failure];
    });
  }).detach();
}

- (void)showStopping {
  if (_stopShown) return;
  _stopShown = true;
  _window->stopping();
}

// The exit status is the only one `open -W` does not pass on, so the
// summary line goes into the report folder too; without it (the report
// could not be written) the script counts the run as failed.
- (void)finishWith:(RunCounts)counts failure:(const std::string&)failure {
  int status = counts.failed == 0 ? 0 : 1;
  std::string line = summaryLine(counts);
  if (!failure.empty()) {
    line = "verify-host: the report could not be written: " + failure;
    status = 1;
  } else if (!writeSummary(_options.reportDir, line)) {
    line += " (summary.txt could not be written)";
    status = 1;
  }
  std::fprintf(stderr, "%s\n", line.c_str());
  _window->finished(line, _options.reportDir);
  // Long enough to be read; the report stays.
  [NSTimer scheduledTimerWithTimeInterval:5
                                  repeats:NO
                                    block:^(NSTimer*) {
                                      std::exit(status);
                                    }];
}

// Quitting while the cases run would leave the kit's calendars behind: the
// run is stopped instead, and the application exits once they are removed.
- (NSApplicationTerminateReply)applicationShouldTerminate:(NSApplication*)sender {
  (void)sender;
  gInterrupted.store(true);
  [self showStopping];
  return NSTerminateCancel;
}
@end

int main(int argc, char** argv) {
  HostArguments parsed;
  std::string bundle;
  @autoreleasepool {
    bundle = utf8(NSBundle.mainBundle.bundlePath);
  }
  parsed = parseHostArguments(
      std::vector<std::string>(argv + 1, argv + argc), [](const char* name) { return std::getenv(name); }, bundle);
  if (!parsed.options) {
    std::fprintf(stderr, "verify-host: %s\n", parsed.error.c_str());
    return 2;
  }
  const HostOptions& options = *parsed.options;
  if (options.dryRun) {
    ConsoleProgress progress(stdout);
    auto fixture = CalendarFixture::Create();
    auto system = SystemInfo::Create();
    try {
      runKit(runOptionsFor(options, &gInterrupted), *fixture, *system, progress);
    } catch (const std::exception& e) {
      std::fprintf(stderr, "verify-host: %s\n", e.what());
      return 1;
    }
    return 0;
  }
  // SIGINT and SIGTERM stop the run as Stop does (SA_RESTART: the helpers'
  // reads and waits go on).
  struct sigaction action {};
  action.sa_handler = onSignal;
  action.sa_flags = SA_RESTART;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  @autoreleasepool {
    NSApplication* app = NSApplication.sharedApplication;
    [app setActivationPolicy:NSApplicationActivationPolicyRegular];
    OrbelixHostDelegate* delegate = [[OrbelixHostDelegate alloc] init];
    delegate->_options = options;
    delegate->_stopShown = false;
    app.delegate = delegate;  // weak: `delegate` lives to the end of this scope, past run
    [app run];
  }
  return 0;
}
