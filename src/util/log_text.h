// Text from outside (a language code the page sent, an address built from the environment) as
// it may go into a log line: control characters cannot forge or break a record.
#pragma once

#include <string>
#include <string_view>

namespace vl {

// The text with every C0 control character, DEL and every C1 control (U+0080 to U+009F) written
// as \xNN (\x0a for a line feed); everything else, backslashes included, is copied as it is.
std::string log_escaped(std::string_view text);

}  // namespace vl
