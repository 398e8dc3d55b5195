// planNotesAppend over arbitrary texts and receipts: it must never crash, and
// its answer must agree with the rules it implements.
#include <fuzzer/FuzzedDataProvider.h>
#include <unicode/utf8.h>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "notes.h"
#include "reply.h"
#include "text.h"

namespace {

using namespace orbelix::calendar;

// Request text always arrives as valid UTF-8 (the JSON reader checks it).
bool validUtf8(const std::string& s) {
  const auto* bytes = reinterpret_cast<const uint8_t*>(s.data());
  const auto length = static_cast<int32_t>(s.size());
  int32_t i = 0;
  while (i < length) {
    UChar32 c;
    U8_NEXT(bytes, i, length, c);
    if (c < 0) return false;
  }
  return true;
}

void require(bool condition) {
  if (!condition) std::abort();
}

std::string repeated(const std::string& unit, int times) {
  std::string s;
  for (int i = 0; i < times; ++i) s += unit;
  return s;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  FuzzedDataProvider in(data, size);
  const auto mode = in.ConsumeIntegral<uint8_t>();
  // Repetition reaches the length limits, which short inputs never would.
  const int previousTimes = in.ConsumeIntegralInRange<int>(1, 1 << 15);
  const int additionTimes = in.ConsumeIntegralInRange<int>(1, 1 << 12);
  const std::string previousUnit = in.ConsumeRandomLengthString(64);
  const std::string additionUnit = in.ConsumeRandomLengthString(64);
  const std::string other = in.ConsumeRandomLengthString(64);
  if (!validUtf8(previousUnit) || !validUtf8(additionUnit) || !validUtf8(other)) return 0;
  const std::string previous = (mode & 16) ? repeated(previousUnit, previousTimes) : previousUnit;
  const std::string addition = (mode & 32) ? repeated(additionUnit, additionTimes) : additionUnit;

  std::optional<NotesReceipt> receipt;
  if (mode & 1) {
    receipt = NotesReceipt{(mode & 2) ? "fp" : "fp-other", (mode & 4) ? "EVT" : "EVT-other",
                           (mode & 8) ? previous : other};
  }

  const bool additionFits =
      !text::trimWhiteSpace(addition).empty() && text::utf16Length(addition) <= 10'000;
  try {
    const std::optional<std::string> result = planNotesAppend(previous, addition, "EVT", "fp", receipt);
    require(additionFits);
    if (receipt) {
      // With a receipt the only success is "already applied".
      require(!result);
      require((mode & 2) && (mode & 4) && text::canonicallyEqual(receipt->expectedNotes, previous));
    } else {
      require(result.has_value());
      require(*result == (previous.empty() ? addition : previous + "\n\n" + addition));
      require(text::utf16Length(*result) <= 100'000);
    }
  } catch (const Failure& f) {
    if (f.message == "Описание должно содержать от 1 до 10000 символов") {
      require(!additionFits);
    } else if (f.message == "Исход добавления описания неизвестен или заметки изменены. Проверьте встречу") {
      require(additionFits && receipt);
      require(!((mode & 2) && (mode & 4) && text::canonicallyEqual(receipt->expectedNotes, previous)));
    } else if (f.message == "Заметки встречи слишком велики") {
      require(additionFits && !receipt);
      require(text::utf16Length(previous) + 2 + text::utf16Length(addition) > 100'000);
    } else {
      require(false);
    }
  }
  return 0;
}
