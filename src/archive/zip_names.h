// Entry names of ZIP archives: the CP437 decoding of names without the UTF-8 flag, and the
// rules that turn a name into a path that stays inside the target folder.
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "util/result.h"

namespace vl::archive::zipname {

// The name's bytes read as code page 437 (the ZIP default), as UTF-8. Bytes below 0x80 are
// ASCII.
std::string cp437_to_utf8(std::string_view raw);

// The components of the path that a name stands for inside the target folder: "/" and "\"
// both separate; empty and "." components are dropped and ".." takes the previous one away.
// Fails with the reason when the name holds a NUL, is absolute or carries a drive or root
// ("/x", "\x", "\\server\x", "C:\x", "C:x"), or when ".." would climb above the target. An
// empty list means the target folder itself.
Result<std::vector<std::string>> resolve(std::string_view name);

// The name in single quotes for error texts, control characters shown as \xNN.
std::string quoted(std::string_view name);

}  // namespace vl::archive::zipname
