// Grapheme clusters and canonical equivalence by Foundation: composed
// character sequences and canonical decomposition (form D) of NSString.

#import <Foundation/Foundation.h>

#include "text.h"

namespace orbelix::calendar::text {

namespace {

// Nil for bytes that are not UTF-8.
NSString* fromUtf8(std::string_view utf8) {
  return [[NSString alloc] initWithBytes:utf8.data() length:utf8.size() encoding:NSUTF8StringEncoding];
}

}  // namespace

std::size_t graphemeCount(std::string_view utf8) {
  if (utf8.empty()) return 0;
  @autoreleasepool {
    NSString* s = fromUtf8(utf8);
    if (s == nil) return utf8.size();
    std::size_t count = 0;
    for (NSUInteger i = 0, length = s.length; i < length; ++count)
      i = NSMaxRange([s rangeOfComposedCharacterSequenceAtIndex:i]);
    return count;
  }
}

bool canonicallyEqual(std::string_view a, std::string_view b) {
  if (a == b) return true;
  @autoreleasepool {
    NSString* sa = fromUtf8(a);
    NSString* sb = fromUtf8(b);
    if (sa == nil || sb == nil) return false;
    // isEqualToString: compares UTF-16 units literally, so the two
    // decompositions must match exactly.
    return [sa.decomposedStringWithCanonicalMapping isEqualToString:sb.decomposedStringWithCanonicalMapping];
  }
}

}  // namespace orbelix::calendar::text
