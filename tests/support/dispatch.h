// Runs one command through the launcher's own dispatch, as a page's call would, and waits for
// its answer.
#pragma once

#include <chrono>
#include <future>
#include <memory>
#include <string>

#include "commands/dispatch.h"

namespace vl::test {

// The answer of the command (a rejection's text as the error); "Command … not found" when the
// dispatch does not know the name, "no answer within N s" when none came in time.
inline Result<Json> dispatch(desktop::App& app, const std::string& cmd, Json args = Json::object(),
                             std::chrono::seconds timeout = std::chrono::seconds(60)) {
  // Shared with the reply, which may still come after a time-out.
  auto done = std::make_shared<std::promise<Result<Json>>>();
  auto answer = done->get_future();
  Invoke invoke{cmd, std::move(args), "main", [done](Result<Json> r) { done->set_value(std::move(r)); }};
  if (!invoke_dispatch(app, invoke)) return fail(command_not_found(cmd));
  if (answer.wait_for(timeout) != std::future_status::ready) {
    return fail("no answer within " + std::to_string(timeout.count()) + " s");
  }
  return answer.get();
}

}  // namespace vl::test
