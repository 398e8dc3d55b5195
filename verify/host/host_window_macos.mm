// The host's window, in plain AppKit views with fixed frames: nothing here
// needs more than labels, a bar and a button. Progress calls copy their text
// and hand it to the main queue, as AppKit's views are the main thread's.

#import <AppKit/AppKit.h>
#import <Foundation/Foundation.h>
#include <dispatch/dispatch.h>

#include <cstdio>
#include <mutex>

#include "console_progress.h"
#include "host_window.h"

using orbelix::verify::HostWindow;

// The Stop button's target: calls back into C++.
@interface OrbelixStopTarget : NSObject
@end

@implementation OrbelixStopTarget {
 @public
  std::function<void()> _onStop;
}
- (void)stop:(id)sender {
  (void)sender;
  if (_onStop) _onStop();
}
@end

namespace orbelix::verify {
namespace {

NSString* ns(const std::string& utf8) {
  NSString* s = [[NSString alloc] initWithBytes:utf8.data() length:utf8.size() encoding:NSUTF8StringEncoding];
  return s != nil ? s : [[NSString alloc] initWithBytes:"?" length:1 encoding:NSUTF8StringEncoding];
}

constexpr CGFloat kWidth = 620, kHeight = 330, kMargin = 20;

class AppKitHostWindow final : public HostWindow {
 public:
  explicit AppKitHostWindow(std::function<void()> onStop) : echo_(stderr) {
    window_ = [[NSWindow alloc] initWithContentRect:NSMakeRect(0, 0, kWidth, kHeight)
                                          styleMask:NSWindowStyleMaskTitled | NSWindowStyleMaskMiniaturizable
                                            backing:NSBackingStoreBuffered
                                              defer:NO];
    window_.releasedWhenClosed = NO;
    window_.title = ns("Orbelix Verify");
    NSView* content = window_.contentView;
    CGFloat y = kHeight - kMargin - 20;
    heading_ = label(content, y, 20, "Checking the Orbelix helpers against this Mac's calendars and system.");
    y -= 36;
    case_ = label(content, y, 20, "Starting.");
    y -= 26;
    bar_ = [[NSProgressIndicator alloc] initWithFrame:NSMakeRect(kMargin, y, kWidth - 2 * kMargin, 20)];
    bar_.indeterminate = NO;
    bar_.minValue = 0;
    bar_.maxValue = 1;
    bar_.doubleValue = 0;
    [content addSubview:bar_];
    y -= 30;
    verdict_ = label(content, y, 20, "");
    y -= 26;
    note_ = label(content, y, 20, "");
    y -= 96;
    person_ = label(content, y, 90, "Nothing to do for now: the kit tells you here when it needs you.");
    stopTarget_ = [[OrbelixStopTarget alloc] init];
    stopTarget_->_onStop = std::move(onStop);
    stop_ = [NSButton buttonWithTitle:ns("Stop") target:stopTarget_ action:@selector(stop:)];
    stop_.frame = NSMakeRect(kWidth - kMargin - 100, kMargin - 8, 100, 32);
    [content addSubview:stop_];
    [window_ center];
    [window_ makeKeyAndOrderFront:nil];
  }

  // ---- Progress: from the run's thread ----

  void caseStarted(int index, int total, const std::string& name) override {
    echo_.caseStarted(index, total, name);
    // Blocks capture C++ references as references: the texts are copied
    // into locals first, which the block copies.
    const std::string text = "Case " + std::to_string(index) + " of " + std::to_string(total) + ": " + name;
    const double done = total > 0 ? static_cast<double>(index - 1) / total : 0;
    onMain(^{
      case_.stringValue = ns(text);
      bar_.doubleValue = done;
    });
  }

  void caseFinished(const std::string& name, const std::string& verdict, const std::string& detail) override {
    echo_.caseFinished(name, verdict, detail);
    const std::string text = name + ": " + verdict + (detail.empty() ? "" : " (" + detail + ")");
    onMain(^{
      verdict_.stringValue = ns(text);
    });
  }

  void note(const std::string& text) override {
    echo_.note(text);
    const std::string copy = text;
    onMain(^{
      note_.stringValue = ns(copy);
    });
  }

  void personMustNow(const std::string& instruction, int timeoutSeconds) override {
    echo_.personMustNow(instruction, timeoutSeconds);
    const std::string text = "Please: " + instruction + "\n\nThe kit waits at most " + std::to_string(timeoutSeconds) +
                             " s for it, then goes on with the case failed.";
    onMain(^{
      person_.stringValue = ns(text);
      // The prompt is the system's, in front of this window: bring the
      // application forward so that both are seen.
      if (@available(macOS 14.0, *)) {
        [NSApp activate];
      } else {
        [NSApp activateIgnoringOtherApps:YES];
      }
    });
  }

  void personNoLongerNeeded() override {
    echo_.personNoLongerNeeded();
    onMain(^{
      person_.stringValue = ns("Nothing to do for now: the kit tells you here when it needs you.");
    });
  }

  // ---- from the main thread ----

  void stopping() override {
    stop_.enabled = NO;
    heading_.stringValue = ns("Stopping: the case in progress ends failed, then the kit removes its calendars.");
  }

  void finished(const std::string& summary, const std::string& reportDir) override {
    stop_.enabled = NO;
    bar_.doubleValue = 1;
    heading_.stringValue = ns("Done. The report is in " + reportDir);
    case_.stringValue = ns(summary);
    person_.stringValue = ns("Nothing to do: the window closes by itself.");
  }

 private:
  static NSTextField* label(NSView* content, CGFloat y, CGFloat height, const std::string& text) {
    NSTextField* field = [NSTextField wrappingLabelWithString:ns(text)];
    field.frame = NSMakeRect(kMargin, y, kWidth - 2 * kMargin, height);
    [content addSubview:field];
    return field;
  }

  // The block runs later, on the main thread; the window outlives the run.
  static void onMain(dispatch_block_t block) { dispatch_async(dispatch_get_main_queue(), block); }

  ConsoleProgress echo_;
  NSWindow* window_ = nil;
  NSTextField* heading_ = nil;
  NSTextField* case_ = nil;
  NSProgressIndicator* bar_ = nil;
  NSTextField* verdict_ = nil;
  NSTextField* note_ = nil;
  NSTextField* person_ = nil;
  NSButton* stop_ = nil;
  OrbelixStopTarget* stopTarget_ = nil;
};

}  // namespace

std::unique_ptr<HostWindow> HostWindow::Open(std::function<void()> onStop) {
  return std::make_unique<AppKitHostWindow>(std::move(onStop));
}

}  // namespace orbelix::verify
