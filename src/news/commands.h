// The front end's news command.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::news {

// Adds fetch_news (a task; `lang` text or null).
void register_commands(CommandTable& table);

}  // namespace vl::news
