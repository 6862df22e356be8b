// An application handle without windows, for the command-line runner and for tests: events
// go to a callback, window look-ups find nothing, and the caller's thread is the main thread.
//
// Thread safety: the App members may be called from any thread (run_on_main runs fn at once on
// the caller's thread, emit calls the sink there). set_event_sink, set_autostart and
// set_opener are called before the handle is shared.
#pragma once

#include <atomic>
#include <functional>
#include <memory>
#include <optional>

#include "desktop/app.h"

namespace vl::desktop {

class HeadlessApp : public App {
 public:
  using EventSink = std::function<void(std::string_view label, std::string_view event, const Json& payload)>;

  HeadlessApp();
  ~HeadlessApp() override;

  std::shared_ptr<Window> window(std::string_view label) override;
  void emit(std::string_view event, const Json& payload) override;
  void emit_to(std::string_view label, std::string_view event, const Json& payload) override;
  void exit(int code) override;
  void run_on_main(std::function<void()> fn) override;
  std::string version() const override;
  std::string name() const override;
  std::string identifier() const override;
  Runtime& runtime() override { return runtime_; }
  Autostart& autostart() override { return *autostart_; }
  Opener& opener() override { return *opener_; }

  void set_event_sink(EventSink sink) { sink_ = std::move(sink); }
  void set_autostart(std::unique_ptr<Autostart> a) { autostart_ = std::move(a); }
  void set_opener(std::unique_ptr<Opener> o) { opener_ = std::move(o); }
  // The code passed to exit(), if any.
  std::optional<int> exit_code() const;

 private:
  Runtime runtime_;
  std::unique_ptr<Autostart> autostart_;
  std::unique_ptr<Opener> opener_;
  EventSink sink_;
  std::atomic<int> exit_code_{-1};
};

}  // namespace vl::desktop
