/*
 * Binds the page's fetch_news command to the blocking fetch, handing back the articles as JSON or
 * the error's text as the failure.
 */
#include "news/commands.h"

#include "commands/table.h"
#include "news/news.h"

namespace vl::news {

void register_commands(CommandTable& table) {
  table.add(make_command<std::optional<std::string>>(
      "fetch_news", Runs::Task, {"lang"}, [](desktop::App&, std::optional<std::string> lang) -> Result<Json> {
        auto items = fetch_news(lang);
        if (!items) return fail(items.error().text());
        return json::encode(*items);
      }));
}

}  // namespace vl::news
