/*
 * Serves the application interface on the caller's own thread: events go to exercise_record and
 * then to the sink when one is set, and an exit request only stores its code for exit_code() to
 * report.
 */
#include "desktop/headless.h"

#include "build_config.h"
#include "desktop/autostart_xdg.h"
#include "desktop/product.h"
#include "util/exercise_record.h"

namespace vl::desktop {

namespace {
class NoOpener : public Opener {
 public:
  Status open(const std::string&) override { return fail("no desktop session to open it in"); }
};
}  // namespace

HeadlessApp::HeadlessApp() : autostart_(std::make_unique<XdgAutostart>()), opener_(std::make_unique<NoOpener>()) {}
// The body runs before any member is destroyed, so the runtime shuts down while the sink, opener
// and autostart still exist.
HeadlessApp::~HeadlessApp() { runtime_.shutdown(); }

std::shared_ptr<Window> HeadlessApp::window(std::string_view) { return nullptr; }

void HeadlessApp::emit(std::string_view event, const Json& payload) {
  exercise_record::event(event);
  if (sink_) sink_("", event, payload);
}
void HeadlessApp::emit_to(std::string_view label, std::string_view event, const Json& payload) {
  exercise_record::event(event);
  if (sink_) sink_(label, event, payload);
}
void HeadlessApp::exit(int code) { exit_code_ = code; }
void HeadlessApp::run_on_main(std::function<void()> fn) { fn(); }
std::string HeadlessApp::version() const { return build::kVersion; }
std::string HeadlessApp::name() const { return kProductName; }
std::string HeadlessApp::identifier() const { return kAppIdentifier; }

std::optional<int> HeadlessApp::exit_code() const {
  // Read once, so the check and the answer use the same value even if exit() runs between them.
  int c = exit_code_;
  if (c < 0) return std::nullopt;
  return c;
}

}  // namespace vl::desktop
