/*
 * Lets a test run steer the launcher through environment variables and hear back in single lines
 * on standard output. from_environment decides whether hooks exist at all; the constructor then
 * reads the settings and script files once, so later edits to them change nothing. After that the
 * object reacts to the life of windows: content_made adds a script ahead of a page, page_loaded
 * starts another after it, and that one's outcome arrives later in script_done. Reports go out
 * through print, whose lock keeps the lines of different threads apart.
 */
#include "desktop/gtk/test_hooks.h"

#include <fmt/format.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>
#include <string_view>

#include "desktop/gtk/app_core.h"
#include "desktop/gtk/gtk_app.h"
#include "desktop/gtk/web_window.h"
#include "desktop/loop_periods.h"
#include "util/exercise_record.h"
#include "util/fs.h"
#include "util/log.h"

namespace vl::desktop::gtk {

namespace {

class EnvironmentHooks : public TestHooks {
 public:
  explicit EnvironmentHooks(AppCore& core);
  const CommandTable& commands() const override { return commands_; }
  void content_made(WebKitUserContentManager* content) override;
  void page_loaded(WebWindow& window) override;
  void create_windows() override;
  void asset_served(WebKitWebView* view, std::string_view path) override;
  // One line on standard output; any thread.
  void print(std::string_view line);

 private:
  AppCore& core_;
  CommandTable commands_;
  // Empty when the variable is unset, the file could not be read or it holds nothing; page_loaded
  // then runs no script, and content_made treats start_script_ the same way.
  std::string script_;
  std::string start_script_;
  std::string windows_;
  std::mutex out_mu_;
};

}  // namespace

std::unique_ptr<TestHooks> TestHooks::from_environment(AppCore& core) {
  // The record of exercised commands and events has a switch of its own: it is on for every
  // launcher a test run starts, hooks or not.
  exercise_record::record_to_environment_folder();
  const char* on = std::getenv("VANTOREL_TEST_HOOKS");
  // The value has to be exactly "1": "true" or "11" gives null just as an unset variable does.
  if (on == nullptr || std::strcmp(on, "1") != 0) return nullptr;
  return std::make_unique<EnvironmentHooks>(core);
}

EnvironmentHooks::EnvironmentHooks(AppCore& core) : core_(core) {
  log::get(log::kCore)->warn("test hooks are on (VANTOREL_TEST_HOOKS=1)");
  if (const char* path = std::getenv("VANTOREL_TEST_SCRIPT")) {
    auto r = fs::read_file(path);
    if (r.outcome == fs::ReadOutcome::Ok) {
      script_ = r.bytes;
    } else {
      // The "-" stands where a window's label would, since no window is involved. The hooks stay
      // on, without a script.
      print(fmt::format("VANTOREL_TEST_ERROR - cannot read the test script {}", path));
    }
  }
  if (const char* path = std::getenv("VANTOREL_TEST_START_SCRIPT")) {
    auto r = fs::read_file(path);
    if (r.outcome == fs::ReadOutcome::Ok) {
      start_script_ = r.bytes;
    } else {
      print(fmt::format("VANTOREL_TEST_ERROR - cannot read the start script {}", path));
    }
  }
  if (const char* w = std::getenv("VANTOREL_TEST_WINDOWS")) windows_ = w;
  // VANTOREL_TEST_PUSH_PERIOD_MS=<ms> (100 at least) shortens the push poller's period.
  if (const char* period = std::getenv("VANTOREL_TEST_PUSH_PERIOD_MS")) {
    char* end = nullptr;
    const long long ms = std::strtoll(period, &end, 10);
    // The whole text has to be a number: "250" leaves end at the terminator and passes, "250ms"
    // stops at the "m", an empty value leaves end equal to period, and "99" is below the floor. A
    // refused value leaves the poller's period alone.
    if (end != period && *end == '\0' && ms >= 100) {
      core_.app().manage<LoopPeriods>().by_loop["push"] = std::chrono::milliseconds(ms);
    }
  }

  commands_.add(
      make_command<std::string>("test_echo", Runs::AtOnce, {"text"},
                                [](App&, std::string text) -> Result<Json> { return Json(std::move(text)); }));
  commands_.add(
      make_command<std::string>("test_echo_task", Runs::Task, {"text"}, [](App& app, std::string text) -> Result<Json> {
        // An App that is not a GtkApp makes the cast null, and onMainThread is then reported as
        // false.
        auto* gtk = dynamic_cast<GtkApp*>(&app);
        return Json{{"text", text}, {"onMainThread", gtk != nullptr && gtk->on_main_thread()}};
      }));
  commands_.add(
      make_command<std::string>("test_fail", Runs::AtOnce, {"text"},
                                [](App&, std::string text) -> Result<Json> { return fail(std::move(text)); }));
}

void EnvironmentHooks::print(std::string_view line) {
  // Held over all three calls, so a line, its end and its flush stay together when two threads
  // print at once.
  std::lock_guard lk(out_mu_);
  std::fwrite(line.data(), 1, line.size(), stdout);
  std::fputc('\n', stdout);
  // Output to a pipe is buffered in blocks; without the flush a test waiting for this line might
  // not see it until much more was printed.
  std::fflush(stdout);
}

void EnvironmentHooks::create_windows() {
  // This is a substring match, so a longer value that contains "toast" counts too. The look-up by
  // label keeps a repeated call from making a second window.
  if (windows_.find("toast") == std::string::npos || core_.find("toast")) return;
  WindowOptions toast;
  toast.label = "toast";
  toast.url = "index.html?view=toast";
  toast.title = "Vantorel";
  toast.width = 368;
  toast.height = 392;
  toast.visible = false;
  toast.focus = false;
  toast.focusable = false;
  toast.decorations = false;
  toast.transparent = true;
  toast.always_on_top = true;
  toast.skip_taskbar = true;
  toast.notification = true;
  toast.resizable = false;
  if (auto r = core_.create_window(toast); !r) print(fmt::format("VANTOREL_TEST_ERROR toast {}", r.error()));
}

namespace {
// What script_done needs once the page has answered. The label is a copy, so the report can name
// the window without reaching for the WebWindow.
struct ScriptRun {
  EnvironmentHooks* hooks;
  std::string label;
};

// Completes the call begun in page_loaded and takes over the ScriptRun allocated there, which is
// freed on the error path as well as on the result path.
void script_done(GObject* source, GAsyncResult* result, gpointer data) {
  std::unique_ptr<ScriptRun> run(static_cast<ScriptRun*>(data));
  Error error;
  auto value = Ref<JSCValue>::adopt(
      webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result, error.out()));
  if (!value) {
    std::string text = message_of(error, "unknown failure");
    // A report is one line, so an error text of the two lines "a" and "b" goes out as "a b".
    for (auto& c : text) {
      if (c == '\n') c = ' ';
    }
    run->hooks->print(fmt::format("VANTOREL_TEST_ERROR {} {}", run->label, text));
    return;
  }
  // Indent 0 keeps the JSON on one line. A value without a JSON form, such as undefined, yields no
  // string and prints as null.
  OwnedString json(jsc_value_to_json(value.get(), 0));
  run->hooks->print(fmt::format("VANTOREL_TEST_RESULT {} {}", run->label, json ? json.get() : "null"));
}
}  // namespace

void EnvironmentHooks::content_made(WebKitUserContentManager* content) {
  if (start_script_.empty()) return;
  WebKitUserScript* script = webkit_user_script_new(start_script_.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                    WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  // The manager keeps its own reference to the script, so ours is dropped right after.
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

void EnvironmentHooks::asset_served(WebKitWebView* view, std::string_view path) {
  std::string label = "-";
  if (view != nullptr) {
    // Views are matched by address; a view that belongs to no live window keeps the "-".
    for (const auto& window : core_.live_windows()) {
      if (window->web_view() != view) continue;
      label = window->label();
      break;
    }
  }
  print(fmt::format("VANTOREL_TEST_SERVED {} {}", label, path));
}

void EnvironmentHooks::page_loaded(WebWindow& window) {
  WebKitWebView* view = window.web_view();
  if (view == nullptr) return;
  const char* uri = webkit_web_view_get_uri(view);
  print(fmt::format("VANTOREL_TEST_LOADED {} {}", window.label(), uri != nullptr ? uri : ""));
  if (script_.empty()) return;
  GVariantDict dict;
  g_variant_dict_init(&dict, nullptr);
  // The label travels as a named argument instead of being pasted into the script's text, so
  // quotes in it need no escaping.
  g_variant_dict_insert(&dict, "label", "s", window.label().c_str());
  GVariant* args = g_variant_dict_end(&dict);
  webkit_web_view_call_async_javascript_function(view, script_.c_str(), static_cast<gssize>(script_.size()), args,
                                                 nullptr, "vantorel-test-script", nullptr, script_done,
                                                 new ScriptRun{this, window.label()});
}

}  // namespace vl::desktop::gtk
