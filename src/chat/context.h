// Whether chat may be used on the effective branch, and with which account.
//
// Thread safety: callable from any thread; reads the settings file without the settings lock
// and the account vault under its own lock, never across a request.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "desktop/app.h"
#include "settings/branch.h"
#include "util/result.h"

namespace vl::chat {

// What one chat request is made with. Made afresh for every request and dropped after it.
struct ChatContext {
  std::string token;                        // bearer token of the branch's active account
  std::optional<std::string> branch_token;  // the branch's access token on test and dev
  std::int64_t player_id = 0;
  Branch branch = Branch::Prod;  // the effective branch the context was made for
};

enum class ChatContextError {
  Unavailable,  // the effective branch is public_test
  NotSignedIn,  // the effective branch has no active account
};

// "chat is unavailable (developer mode + test branch required)" / "not signed in for this branch".
std::string_view context_error_text(ChatContextError e);

using ContextResult = Result<ChatContext, ChatContextError>;

// The context of the effective branch, read anew on every call.
ContextResult branch_context(desktop::App& app);

// True unless the effective branch is public_test; the vault is not looked at.
bool chat_available();

}  // namespace vl::chat
