#include "reply_writer.h"

#include <algorithm>
#include <array>
#include <cstring>

#include "text.h"

namespace orbelix::calendar {

namespace {

// Bytes copied as they are: ASCII that needs no escape.
constexpr std::array<bool, 256> kPlain = [] {
  std::array<bool, 256> plain{};
  for (int c = 0x20; c < 0x80; ++c) plain[static_cast<std::size_t>(c)] = c != '"' && c != '\\';
  return plain;
}();

bool plain(unsigned char c) { return kPlain[c]; }

bool allPlain(std::string_view text) {
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  return std::all_of(bytes, bytes + text.size(), [](unsigned char c) { return kPlain[c]; });
}

constexpr std::string_view kHead = "{\"data\":";
constexpr std::string_view kTail = ",\"ok\":true}";

}  // namespace

EnvelopeWriter::EnvelopeWriter() { append(kHead); }

void EnvelopeWriter::reserve(std::size_t bytes) {
  if (bytes > out_.size()) out_.resize(bytes);
}

void EnvelopeWriter::enlarge(std::size_t count) { out_.resize(std::max(out_.size() * 2, size_ + count + 64)); }

void EnvelopeWriter::append(std::string_view bytes) { std::memcpy(grow(bytes.size()), bytes.data(), bytes.size()); }

void EnvelopeWriter::separate() {
  if (afterKey_) {
    afterKey_ = false;
    return;
  }
  if (first_.empty()) return;
  if (!first_.back()) *grow(1) = ',';
  first_.back() = false;
}

void EnvelopeWriter::open(char bracket) {
  separate();
  *grow(1) = bracket;
  first_.push_back(true);
}

void EnvelopeWriter::close(char bracket) {
  first_.pop_back();
  *grow(1) = bracket;
}

void EnvelopeWriter::beginObject() { open('{'); }
void EnvelopeWriter::beginArray() { open('['); }
void EnvelopeWriter::endObject() { close('}'); }
void EnvelopeWriter::endArray() { close(']'); }

void EnvelopeWriter::key(std::string_view name) {
  string(name);
  *grow(1) = ':';
  afterKey_ = true;
}

void EnvelopeWriter::string(std::string_view text) {
  separate();
  // Plain text (every time stamp, most keys) is copied in one piece.
  if (allPlain(text)) {
    char* at = grow(text.size() + 2);
    at[0] = '"';
    std::memcpy(at + 1, text.data(), text.size());
    at[text.size() + 1] = '"';
    return;
  }
  *grow(1) = '"';
  appendEscaped(text);
  *grow(1) = '"';
}

// What the tree encoder writes: '"', '\\' and the short escapes of JSON,
// other bytes below 0x20 as \u00xx in lower case, everything else as it is
// once it reads as UTF-8.
void EnvelopeWriter::appendEscaped(std::string_view text) {
  static constexpr char kHex[] = "0123456789abcdef";
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const std::size_t size = text.size();
  std::size_t i = 0, run = 0;  // bytes [run, i) are still to be copied
  while (i < size) {
    const unsigned char c = bytes[i];
    if (plain(c)) {
      ++i;
      continue;
    }
    append(text.substr(run, i - run));
    if (c < 0x80) {
      switch (c) {
        case '"': append("\\\""); break;
        case '\\': append("\\\\"); break;
        case '\b': append("\\b"); break;
        case '\f': append("\\f"); break;
        case '\n': append("\\n"); break;
        case '\r': append("\\r"); break;
        case '\t': append("\\t"); break;
        default: {
          char* at = grow(6);
          std::memcpy(at, "\\u00", 4);
          at[4] = kHex[c >> 4];
          at[5] = kHex[c & 0xf];
        }
      }
      ++i;
    } else {
      const std::size_t from = i;
      if (text::nextCodePoint(text, i) == text::kNotUtf8) failed_ = true;
      append(text.substr(from, i - from));
    }
    run = i;
  }
  append(text.substr(run));
}

void EnvelopeWriter::pairObject(std::string_view firstKey, std::string_view first, std::string_view secondKey,
                                std::string_view second) {
  if (!allPlain(firstKey) || !allPlain(first) || !allPlain(secondKey) || !allPlain(second)) {
    beginObject();
    key(firstKey);
    string(first);
    key(secondKey);
    string(second);
    endObject();
    return;
  }
  separate();
  // {"k":"v","k":"v"}: 4 quotes per member, a colon each, the comma and braces.
  char* at = grow(firstKey.size() + first.size() + secondKey.size() + second.size() + 13);
  const auto put = [&at](std::string_view bytes) {
    std::memcpy(at, bytes.data(), bytes.size());
    at += bytes.size();
  };
  put("{\"");
  put(firstKey);
  put("\":\"");
  put(first);
  put("\",\"");
  put(secondKey);
  put("\":\"");
  put(second);
  put("\"}");
}

void EnvelopeWriter::boolean(bool value) {
  separate();
  append(value ? "true" : "false");
}

std::size_t EnvelopeWriter::stringSlot(std::size_t width) {
  separate();
  *grow(1) = '"';
  const std::size_t slot = size_;
  std::memset(grow(width), ' ', width);
  *grow(1) = '"';
  return slot;
}

void EnvelopeWriter::fill(std::size_t slot, std::size_t width, std::string_view text) {
  if (!allPlain(text)) failed_ = true;
  if (text.size() == width) {
    std::memcpy(out_.data() + slot, text.data(), width);
    return;
  }
  out_.resize(size_);
  out_.replace(slot, width, text);
  size_ = out_.size();
}

std::optional<std::string> EnvelopeWriter::finish() && {
  if (failed_) return std::nullopt;
  append(kTail);
  out_.resize(size_);
  return std::move(out_);
}

}  // namespace orbelix::calendar
