// Why one of the launcher's own JSON files (the settings, a branch's install state) could not
// be read or written. Each file names its own type through a tag, so a result of one file is
// never taken for the other's; the shape and the texts are one.
#pragma once

#include <string>
#include <string_view>

namespace vl {

// Tag: a type with `static constexpr std::string_view kNoun`, the file's name in the texts
// ("settings", "state").
template <class Tag>
struct JsonFileError {
  enum class Kind { Io, Json };
  Kind kind = Kind::Io;
  std::string detail;  // the OS error text, or the JSON reader's message with its position

  // "I/O error: {detail}" or "invalid {noun} JSON: {detail}": the text callers answer.
  std::string text() const {
    if (kind == Kind::Io) return "I/O error: " + detail;
    return "invalid " + std::string(Tag::kNoun) + " JSON: " + detail;
  }
};

}  // namespace vl
