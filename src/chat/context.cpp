/*
 * Decides from the settings whether chat may run and gathers the account data a request needs.
 * Both entry points load the settings at each call, so a branch change takes effect at the next
 * one.
 */
#include "chat/context.h"

#include "auth/accounts.h"
#include "settings/settings.h"

namespace vl::chat {

std::string_view context_error_text(ChatContextError e) {
  switch (e) {
    case ChatContextError::Unavailable:
      return "chat is unavailable (developer mode + test branch required)";
    case ChatContextError::NotSignedIn:
      return "not signed in for this branch";
  }
  return "not signed in for this branch";
}

namespace {
Branch current_branch() { return effective_branch(settings::load_settings()); }
}  // namespace

bool chat_available() { return current_branch() != Branch::PublicTest; }

ContextResult branch_context(desktop::App& app) {
  // Read once, so that the session, the branch token and the stored branch agree even if the
  // settings change meanwhile.
  const Branch branch = current_branch();
  if (branch == Branch::PublicTest) return fail(ChatContextError::Unavailable);
  auto session = auth::chat_session(app, branch);
  // Any failure to get a session is reported as not signed in.
  if (!session) return fail(ChatContextError::NotSignedIn);
  return ChatContext{std::move(session->token), branch_access_token(branch), session->player_id, branch};
}

}  // namespace vl::chat
