// A success envelope written as it goes, for replies too large to build as a
// JSON tree first (the snapshot's 10,000 intervals): the bytes that
// successEnvelope gives for the same data, straight into one buffer.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace orbelix::calendar {

// Writes {"data":<value>,"ok":true}, compact, texts as raw UTF-8 with the
// tree encoder's escapes. The caller writes one value, the data object, and
// gives the members of every object in ascending key order (the envelope's
// keys are sorted). A text that is not valid UTF-8 makes the whole envelope
// unencodable, as it does for the tree encoder.
class EnvelopeWriter {
 public:
  EnvelopeWriter();

  // Room for this many bytes in all, so that the buffer grows once.
  void reserve(std::size_t bytes);

  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  void key(std::string_view name);
  void string(std::string_view text);
  void boolean(bool value);
  // An object of two text members, firstKey < secondKey: the same bytes as
  // beginObject, key, string, key, string, endObject, written in one piece
  // when keys and texts need no escape (the snapshot's 10,000 intervals).
  void pairObject(std::string_view firstKey, std::string_view first, std::string_view secondKey,
                  std::string_view second);

  // A text value of exactly `width` bytes given later with fill, for a value
  // known only once what follows it is written. Returns its place.
  std::size_t stringSlot(std::size_t width);
  // The slot's text: ASCII with nothing to escape, else the envelope is
  // unencodable. A text of another width than the slot's still fits.
  void fill(std::size_t slot, std::size_t width, std::string_view text);

  // The envelope, or nullopt when a text could not be encoded.
  std::optional<std::string> finish() &&;

 private:
  void separate();
  void open(char bracket);
  void close(char bracket);
  // `count` more bytes at the end, to be written through the pointer.
  char* grow(std::size_t count) {
    if (out_.size() - size_ < count) enlarge(count);
    char* at = out_.data() + size_;
    size_ += count;
    return at;
  }
  void enlarge(std::size_t count);
  void append(std::string_view bytes);
  void appendEscaped(std::string_view text);

  // The envelope so far is out_[0, size_); the rest is room.
  std::string out_;
  std::size_t size_ = 0;
  std::vector<char> first_;  // per open object or array: nothing written in it yet
  bool afterKey_ = false;
  bool failed_ = false;
};

}  // namespace orbelix::calendar
