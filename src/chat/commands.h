// The chat commands of the page: is_chat_available, chat_send, chat_history,
// chat_conversations, chat_social and chat_ack, each run as a task.
#pragma once

namespace vl {
class CommandTable;
}

namespace vl::chat {

void register_commands(CommandTable& table);

}  // namespace vl::chat
