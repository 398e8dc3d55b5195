#include "reply_writer.h"

#include <unicode/utf8.h>

namespace orbelix::calendar {

namespace {

// What the tree encoder writes for a byte below 0x20, or for '"' and '\\'.
void appendEscape(std::string& out, unsigned char c) {
  static constexpr char kHex[] = "0123456789abcdef";
  switch (c) {
    case '"': out += "\\\""; return;
    case '\\': out += "\\\\"; return;
    case '\b': out += "\\b"; return;
    case '\f': out += "\\f"; return;
    case '\n': out += "\\n"; return;
    case '\r': out += "\\r"; return;
    case '\t': out += "\\t"; return;
    default:
      out += "\\u00";
      out += kHex[c >> 4];
      out += kHex[c & 0xf];
  }
}

bool needsEscape(unsigned char c) { return c < 0x20 || c == '"' || c == '\\'; }

}  // namespace

EnvelopeWriter::EnvelopeWriter() : out_("{\"data\":") {}

void EnvelopeWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) out_ += ',';
  first_.back() = false;
}

void EnvelopeWriter::open(char bracket) {
  separate();
  out_ += bracket;
  first_.push_back(true);
}

void EnvelopeWriter::beginObject() { open('{'); }
void EnvelopeWriter::beginArray() { open('['); }

void EnvelopeWriter::endObject() {
  first_.pop_back();
  out_ += '}';
}

void EnvelopeWriter::endArray() {
  first_.pop_back();
  out_ += ']';
}

void EnvelopeWriter::key(std::string_view name) {
  string(name);
  out_ += ':';
  afterKey_ = true;
}

void EnvelopeWriter::string(std::string_view text) {
  separate();
  out_ += '"';
  // Runs of plain ASCII (all of a time stamp) are copied whole; escapes and
  // multi-byte sequences are handled one at a time.
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const auto size = static_cast<int32_t>(text.size());
  int32_t i = 0, plain = 0;
  while (i < size) {
    const unsigned char c = bytes[i];
    if (c < 0x80 && !needsEscape(c)) {
      ++i;
      continue;
    }
    out_.append(text.data() + plain, static_cast<std::size_t>(i - plain));
    if (c < 0x80) {
      appendEscape(out_, c);
      ++i;
    } else {
      const int32_t from = i;
      UChar32 code;
      U8_NEXT(bytes, i, size, code);
      if (code < 0) failed_ = true;
      out_.append(text.data() + from, static_cast<std::size_t>(i - from));
    }
    plain = i;
  }
  out_.append(text.data() + plain, static_cast<std::size_t>(size - plain));
  out_ += '"';
}

void EnvelopeWriter::boolean(bool value) {
  separate();
  out_ += value ? "true" : "false";
}

std::size_t EnvelopeWriter::stringSlot(std::size_t width) {
  separate();
  out_ += '"';
  const std::size_t slot = out_.size();
  out_.append(width, ' ');
  out_ += '"';
  return slot;
}

void EnvelopeWriter::fill(std::size_t slot, std::size_t width, std::string_view text) {
  for (char c : text)
    if (static_cast<unsigned char>(c) >= 0x80 || needsEscape(static_cast<unsigned char>(c))) failed_ = true;
  out_.replace(slot, width, text);
}

std::optional<std::string> EnvelopeWriter::finish() && {
  if (failed_) return std::nullopt;
  out_ += ",\"ok\":true}";
  return std::move(out_);
}

}  // namespace orbelix::calendar
