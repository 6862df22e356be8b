// The front end's push-feed commands: the feed itself and the player's read marks and muted
// categories, which live in the settings file.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "desktop/app.h"
#include "push/feed.h"
#include "util/result.h"

namespace vl {
class CommandTable;
}

namespace vl::push {

// Stores lang as the UI language, fetches the recent feed (with the active account's token of
// the effective branch when one is signed in) and answers what lies above the clearing floor
// read after the request, so a clear made meanwhile is honoured.
Result<std::vector<PushFeedItem>, PushFeedError> refresh_push_feed(desktop::App& app, const std::string& lang);

// Each one read-change-write of the settings file under the settings lock; the read marks only
// ever rise. The answer is the settings error's text on failure.
Status ack_push_seen(std::int64_t id);
Status clear_push_notifications(std::int64_t id);
Status mute_category(const std::string& category);
Status unmute_category(const std::string& category);

// Adds refresh_push_feed (a task) and ack_push_seen, clear_push_notifications, mute_category
// and unmute_category (answered at once).
void register_commands(CommandTable& table);

}  // namespace vl::push
