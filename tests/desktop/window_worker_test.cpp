// Window operations called from runtime workers while the main loop runs, as background loops
// (the toast watchdog) call them: a real GtkApp in this process, its loop on a thread of its
// own, real windows under a private Xvfb with openbox. Each change is checked on the window
// itself (toolkit state on the main thread, the X server's input shape), each query against
// what the main thread sees. The last test is of the window's page: what its owner hears when
// the page goes away.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fmt/format.h>
#include <algorithm>
#include <atomic>
#include <cstdio>
#include <cstdlib>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "desktop/gtk/gtk_app.h"
#include "desktop/gtk/native.h"
#include "desktop/gtk/web_window.h"
#include "harness.h"
#include "toast/toast.h"
#include "x11_input_shape.h"

namespace vl::desktop_test {
namespace {

using desktop::Position;
using desktop::Size;
using desktop::Window;
using desktop::gtk::GtkApp;

// The Xvfb screen of XSession.
constexpr int kScreenWidth = 1600, kScreenHeight = 1200;

// One X session and one GtkApp for the whole test program; the toolkit's main thread is the
// loop thread started here, and the test body is just another thread.
class Desktop : public ::testing::Environment {
 public:
  void SetUp() override {
    x_ = std::make_unique<XSession>();
    home_ = make_temp_dir("window-worker");
    for (const char* sub : {"home", "data", "config", "cache", "run"}) std::filesystem::create_directories(home_ / sub);
    std::filesystem::permissions(home_ / "run", std::filesystem::perms::owner_all);
    ::setenv("DISPLAY", x_->display().c_str(), 1);
    ::setenv("HOME", (home_ / "home").c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home_ / "data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home_ / "config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home_ / "cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home_ / "run").c_str(), 1);
    ::setenv("NO_AT_BRIDGE", "1", 1);
    // Nothing here needs a session bus; never reach the developer's own.
    ::setenv("DBUS_SESSION_BUS_ADDRESS", ("unix:path=" + (home_ / "run" / "no-bus").string()).c_str(), 1);
    ::unsetenv("WAYLAND_DISPLAY");

    std::promise<std::string> started;
    auto ready = started.get_future();
    loop_ended_ = loop_end_.get_future();
    loop_ = std::thread([this, &started, ended = std::move(loop_end_)]() mutable {
      auto app = GtkApp::create();
      if (!app) {
        started.set_value(app.error());
        ended.set_value();
        return;
      }
      app_ = app->get();
      app_->set_keep_running_without_windows(true);
      app_->run([&started](GtkApp&) { started.set_value(""); });
      // Left standing, as the launcher leaves its own (it ends with _Exit): tearing the web
      // context down can wait for ever on a web process that is still starting.
      [[maybe_unused]] auto* left_standing = app->release();
      ended.set_value();
      // And the thread with it: WebKit made this thread its main one, and a thread that ends
      // takes WebKit's run loop down with it, which can wait for ever on WebKit's own threads.
      for (;;) std::this_thread::sleep_for(std::chrono::hours(1));
    });
    ASSERT_EQ(ready.wait_for(kStartTimeout), std::future_status::ready);
    const std::string error = ready.get();
    ASSERT_EQ(error, "") << "the application did not start";
  }

  void TearDown() override {
    if (app_ != nullptr) app_->exit(0);
    if (loop_.joinable()) {
      // A main loop that does not end when asked is a fault of its own: show where every thread
      // stands and fail, rather than wait out the test's time limit with nothing to show.
      if (loop_ended_.wait_for(kLoopEndWait) != std::future_status::ready) {
        ADD_FAILURE() << "the main loop did not end within " << kLoopEndWait.count() << " s of exit(0)";
        print_thread_stacks();
        std::fflush(nullptr);
        std::_Exit(1);
      }
      loop_.detach();
    }
    app_ = nullptr;
    x_.reset();
    std::error_code ec;
    std::filesystem::remove_all(home_, ec);
  }

  static GtkApp& app() { return *app_; }
  static const XSession& x() { return *x_; }

 private:
  static constexpr std::chrono::seconds kLoopEndWait{30};

  // Every thread's stack of this process, by the debugger, to standard error.
  static void print_thread_stacks() {
    Child gdb({"gdb", "-p", std::to_string(::getpid()), "-batch", "-nx", "-ex", "thread apply all bt"}, {}, true);
    if (!gdb.wait(60s)) gdb.stop();
    std::fprintf(stderr, "%s\n", gdb.output().c_str());
  }

  static inline GtkApp* app_ = nullptr;
  static inline std::unique_ptr<XSession> x_;
  std::filesystem::path home_;
  std::promise<void> loop_end_;
  std::future<void> loop_ended_;
  std::thread loop_;
};

[[maybe_unused]] auto* const kDesktop = ::testing::AddGlobalTestEnvironment(new Desktop);

template <class T>
T wait_for(std::future<T> f, const char* what) {
  if (f.wait_for(kStartTimeout) != std::future_status::ready) {
    ADD_FAILURE() << what << " did not finish";
    return T{};
  }
  return f.get();
}

// fn's answer, computed on the toolkit's main thread.
template <class F>
auto on_main(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  auto p = std::make_shared<std::promise<R>>();
  Desktop::app().run_on_main([p, fn] { p->set_value(fn()); });
  return wait_for(p->get_future(), "a main-thread check");
}

// fn's answer, computed on a worker thread of the application's runtime.
template <class F>
auto from_worker(F fn) -> decltype(fn()) {
  using R = decltype(fn());
  auto p = std::make_shared<std::promise<R>>();
  Desktop::app().runtime().spawn([p, fn] {
    EXPECT_FALSE(Desktop::app().on_main_thread());
    p->set_value(fn());
  });
  return wait_for(p->get_future(), "a worker task");
}

// True once holds() is true on the main thread; it is checked there as the loop runs, so the
// test waits on the window's state, not on a guess at how long the toolkit takes.
bool settles(std::function<bool()> holds) {
  struct Wait {
    std::function<bool()> holds;
    std::promise<bool> done;
    std::atomic<bool> given_up{false};
  };
  auto wait = std::make_shared<Wait>();
  wait->holds = std::move(holds);
  auto result = wait->done.get_future();
  Desktop::app().run_on_main([wait] {
    auto* keep = new std::shared_ptr<Wait>(wait);
    g_timeout_add_full(
        G_PRIORITY_DEFAULT, 10,
        [](gpointer data) -> gboolean {
          auto& w = **static_cast<std::shared_ptr<Wait>*>(data);
          if (w.given_up) return G_SOURCE_REMOVE;
          if (!w.holds()) return G_SOURCE_CONTINUE;
          w.done.set_value(true);
          return G_SOURCE_REMOVE;
        },
        keep, [](gpointer data) { delete static_cast<std::shared_ptr<Wait>*>(data); });
  });
  if (result.wait_for(kStartTimeout) == std::future_status::ready) return result.get();
  wait->given_up = true;
  return false;
}

std::shared_ptr<Window> make_window(const std::string& label, bool visible) {
  desktop::WindowOptions o;
  o.label = label;
  o.title = "worker " + label;
  o.width = 400;
  o.height = 300;
  o.visible = visible;
  auto w = Desktop::app().create_window(o);
  EXPECT_TRUE(w) << (w ? "" : w.error());
  return w ? *w : nullptr;
}

GdkWindow* gdk_of(Window& w) {
  GtkWindow* gtk = desktop::gtk::native_window(w);
  return gtk != nullptr ? gtk_widget_get_window(GTK_WIDGET(gtk)) : nullptr;
}

bool shown(Window& w) {
  GtkWindow* gtk = desktop::gtk::native_window(w);
  return gtk != nullptr && gtk_widget_get_mapped(GTK_WIDGET(gtk)) && gdk_window_is_viewable(gdk_of(w));
}

std::optional<int> input_rectangles(Window& w) {
  return input_shape_rectangles(Desktop::x().display(), x11_id(gdk_of(w)));
}

TEST(WindowFromWorker, ChangesReachTheWindow) {
  auto win = make_window("changes", false);
  ASSERT_TRUE(win);
  Window& w = *win;
  struct Case {
    const char* what;
    std::function<Status(Window&)> change;        // on a worker
    std::function<bool(Window&)> window_shows;    // on the main thread
    std::function<void(Window&)> worker_queries;  // on a worker, after the window shows it
  };
  // In order, on one window: each row starts from the state the previous one left.
  const Case cases[] = {
      {"show", [](Window& w) { return w.show(); }, shown,
       [](Window& w) { EXPECT_EQ(w.is_visible().value_or(false), true); }},
      {"set_size",
       [](Window& w) {
         return w.set_size(Size{640, 480});
       },
       [](Window& w) { return gdk_window_get_width(gdk_of(w)) == 640 && gdk_window_get_height(gdk_of(w)) == 480; },
       [](Window& w) {
         auto s = w.inner_size();
         ASSERT_TRUE(s) << s.error();
         EXPECT_EQ(s->width, 640);
         EXPECT_EQ(s->height, 480);
       }},
      {"set_position",
       [](Window& w) {
         return w.set_position(Position{200, 150});
       },
       [](Window& w) {
         GdkRectangle frame;
         gdk_window_get_frame_extents(gdk_of(w), &frame);
         return frame.x == 200 && frame.y == 150;
       },
       [](Window& w) {
         auto p = w.outer_position();
         ASSERT_TRUE(p) << p.error();
         EXPECT_EQ(p->x, 200);
         EXPECT_EQ(p->y, 150);
       }},
      {"ignore cursor events", [](Window& w) { return w.set_ignore_cursor_events(true); },
       [](Window& w) { return input_rectangles(w) == 0; }, nullptr},
      {"take cursor events again", [](Window& w) { return w.set_ignore_cursor_events(false); },
       [](Window& w) { return input_rectangles(w).value_or(0) > 0; }, nullptr},
      {"hide", [](Window& w) { return w.hide(); }, [](Window& w) { return !shown(w); },
       [](Window& w) { EXPECT_EQ(w.is_visible().value_or(true), false); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Status s = from_worker([&] { return c.change(w); });
    ASSERT_TRUE(s) << s.error();
    ASSERT_TRUE(settles([&] { return c.window_shows(w); }));
    if (c.worker_queries) from_worker([&] { return c.worker_queries(w), 0; });
  }
  ASSERT_TRUE(win->close());
}

TEST(WindowFromWorker, QueriesAnswerWhatTheMainThreadSees) {
  auto win = make_window("queries", true);
  ASSERT_TRUE(win);
  Window& w = *win;
  ASSERT_TRUE(settles([&] { return shown(w); }));
  struct Case {
    const char* what;
    std::function<std::string(Window&)> worker;     // the operation, from a worker
    std::function<std::string(Window&)> main_sees;  // the toolkit's own answer
  };
  auto text = [](auto r, auto show) { return r ? show(*r) : "error: " + r.error(); };
  const Case cases[] = {
      {"is_visible", [&](Window& w) { return text(w.is_visible(), [](bool v) { return std::to_string(v); }); },
       [](Window& w) { return std::to_string(shown(w)); }},
      {"is_minimized", [&](Window& w) { return text(w.is_minimized(), [](bool v) { return std::to_string(v); }); },
       [](Window& w) { return std::to_string((gdk_window_get_state(gdk_of(w)) & GDK_WINDOW_STATE_ICONIFIED) != 0); }},
      {"inner_size",
       [&](Window& w) { return text(w.inner_size(), [](Size s) { return fmt::format("{}x{}", s.width, s.height); }); },
       [](Window& w) {
         return fmt::format("{}x{}", gdk_window_get_width(gdk_of(w)), gdk_window_get_height(gdk_of(w)));
       }},
      {"outer_position",
       [&](Window& w) { return text(w.outer_position(), [](Position p) { return fmt::format("{},{}", p.x, p.y); }); },
       [](Window& w) {
         GdkRectangle frame;
         gdk_window_get_frame_extents(gdk_of(w), &frame);
         return fmt::format("{},{}", frame.x, frame.y);
       }},
      {"current_monitor",
       [&](Window& w) {
         return text(w.current_monitor(), [](const std::optional<desktop::MonitorInfo>& m) {
           return m ? fmt::format("{},{} {}x{} @{}", m->x, m->y, m->width, m->height, m->scale) : std::string("none");
         });
       },
       [](Window& w) {
         GdkMonitor* m = gdk_display_get_monitor_at_window(gdk_window_get_display(gdk_of(w)), gdk_of(w));
         GdkRectangle wa;
         gdk_monitor_get_workarea(m, &wa);
         // No panel on this X session: the work area is the whole screen.
         EXPECT_EQ(wa.width, kScreenWidth);
         EXPECT_EQ(wa.height, kScreenHeight);
         return fmt::format("{},{} {}x{} @{}", wa.x, wa.y, wa.width, wa.height,
                            static_cast<double>(gdk_monitor_get_scale_factor(m)));
       }},
      {"scale_factor", [&](Window& w) { return text(w.scale_factor(), [](double s) { return fmt::format("{}", s); }); },
       [](Window& w) {
         return fmt::format(
             "{}", static_cast<double>(gtk_widget_get_scale_factor(GTK_WIDGET(desktop::gtk::native_window(w)))));
       }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(from_worker([&] { return c.worker(w); }), on_main([&] { return c.main_sees(w); }));
  }
  ASSERT_TRUE(win->close());
}

TEST(WindowFromWorker, AClosedWindowRefusesEveryOperation) {
  auto win = make_window("closing", true);
  ASSERT_TRUE(win);
  ASSERT_TRUE(from_worker([&] { return win->close(); }));
  ASSERT_TRUE(settles([] { return Desktop::app().window("closing") == nullptr; }));
  Window& w = *win;
  const std::string closed = "window `closing` is closed";
  struct Case {
    const char* what;
    std::function<std::string(Window&)> op;
  };
  auto error_of = [](const auto& r) { return r ? std::string("no error") : std::string(r.error()); };
  const Case cases[] = {
      {"show", [&](Window& w) { return error_of(w.show()); }},
      {"hide", [&](Window& w) { return error_of(w.hide()); }},
      {"set_size",
       [&](Window& w) {
         return error_of(w.set_size(Size{300, 200}));
       }},
      {"set_position",
       [&](Window& w) {
         return error_of(w.set_position(Position{10, 10}));
       }},
      {"set_ignore_cursor_events", [&](Window& w) { return error_of(w.set_ignore_cursor_events(true)); }},
      {"is_visible", [&](Window& w) { return error_of(w.is_visible()); }},
      {"inner_size", [&](Window& w) { return error_of(w.inner_size()); }},
      {"current_monitor", [&](Window& w) { return error_of(w.current_monitor()); }},
      {"scale_factor", [&](Window& w) { return error_of(w.scale_factor()); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(from_worker([&] { return c.op(w); }), closed);
  }
}

// Workers change and query one window at the same time: every query answers (none waits out
// its time limit), and the changes of one worker reach the window in the order it made them.
TEST(WindowFromWorker, ManyWorkersAtOnceNeitherBlockNorReorder) {
  auto win = make_window("busy", true);
  ASSERT_TRUE(win);
  Window& w = *win;
  ASSERT_TRUE(settles([&] { return shown(w); }));
  constexpr int kWorkers = 8, kRounds = 25;
  std::atomic<int> failures{0};
  std::vector<std::future<void>> done;
  for (int i = 0; i < kWorkers; ++i) {
    auto p = std::make_shared<std::promise<void>>();
    done.push_back(p->get_future());
    Desktop::app().runtime().spawn([&, i, p] {
      for (int r = 0; r < kRounds; ++r) {
        if (!w.set_size(Size{300.0 + i * 10, 200.0 + r})) ++failures;
        if (!w.is_visible() || !w.inner_size() || !w.current_monitor()) ++failures;
        if (!w.set_ignore_cursor_events(r % 2 == 0)) ++failures;
      }
      p->set_value();
    });
  }
  for (auto& f : done) ASSERT_EQ(f.wait_for(kStartTimeout), std::future_status::ready);
  EXPECT_EQ(failures.load(), 0);
  // The last of a series from one worker wins.
  from_worker([&] {
    for (int width : {500, 560, 720}) EXPECT_TRUE(w.set_size(Size{static_cast<double>(width), 540}));
    EXPECT_TRUE(w.set_ignore_cursor_events(false));
    return 0;
  });
  EXPECT_TRUE(
      settles([&] { return gdk_window_get_width(gdk_of(w)) == 720 && gdk_window_get_height(gdk_of(w)) == 540; }));
  EXPECT_TRUE(settles([&] { return input_rectangles(w).value_or(0) > 0; }));
  ASSERT_TRUE(win->close());
}

// A page that goes away tells its window's owner: on every new load (a reload) and when its
// process ends, after which the page loads again by itself. The pop-up's ready flag hangs on it.
TEST(WindowPage, AReloadOrAnEndedProcessTellsThePageIsGoneAndAnEndedPageLoadsAgain) {
  auto gone = std::make_shared<std::atomic<int>>(0);
  desktop::WindowOptions o;
  o.label = "page";
  o.title = "worker page";
  o.visible = false;
  o.on_page_gone = [gone] { ++*gone; };
  auto made = Desktop::app().create_window(o);
  ASSERT_TRUE(made) << made.error();
  auto win = *made;
  auto commits = std::make_shared<std::atomic<int>>(0);
  on_main([&] {
    g_signal_connect_data(
        desktop::gtk::native_web_view(*win), "load-changed",
        G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent e, gpointer data) {
          if (e == WEBKIT_LOAD_COMMITTED) ++**static_cast<std::shared_ptr<std::atomic<int>>*>(data);
        }),
        new std::shared_ptr<std::atomic<int>>(commits),
        [](gpointer data, GClosure*) { delete static_cast<std::shared_ptr<std::atomic<int>>*>(data); },
        GConnectFlags{});
    return 0;
  });
  auto idle = [&] { return !webkit_web_view_is_loading(desktop::gtk::native_web_view(*win)); };
  ASSERT_TRUE(settles([&] { return gone->load() >= 1 && idle(); })) << "the first load starts with no page";

  struct Case {
    const char* what;
    std::function<void(WebKitWebView*)> act;
  };
  const Case cases[] = {
      {"reload", [](WebKitWebView* v) { webkit_web_view_reload(v); }},
      {"the page's process ends", [](WebKitWebView* v) { webkit_web_view_terminate_web_process(v); }},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const int gone_before = gone->load(), commits_before = commits->load();
    on_main([&] { return c.act(desktop::gtk::native_web_view(*win)), 0; });
    EXPECT_TRUE(settles([&] { return gone->load() > gone_before; }));
    EXPECT_TRUE(settles([&] { return commits->load() > commits_before && idle(); })) << "no new page came";
  }
  ASSERT_TRUE(win->close());
}

// A page made to wait for another window's first page (the hidden pop-up's waits for the main
// window's) starts loading once that page has loaded, or once that window has gone; with no such
// window it loads at once. Made and checked in one turn of the main loop, so the first page
// cannot have finished in between.
TEST(WindowPage, APageMadeToWaitLoadsOnceTheFirstHasLoadedOrGone) {
  struct Case {
    const char* what;
    bool first_exists;
    bool close_first;
  };
  const Case cases[] = {
      {"the first page loads", true, false},
      {"the first window closes before its page has loaded", true, true},
      {"no such window", false, false},
  };
  int n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    desktop::WindowOptions first;
    first.label = fmt::format("first-{}", n);
    first.title = "first";
    first.visible = false;
    desktop::WindowOptions second = first;
    second.label = fmt::format("second-{}", n++);
    second.title = "second";
    second.load_after = first.label;
    struct Made {
      std::shared_ptr<Window> first, second;
      bool first_loading = false, second_started = false;
    };
    const Made made = on_main([&] {
      Made m;
      if (c.first_exists) {
        if (auto f = Desktop::app().create_window(first)) m.first = *f;
      }
      if (auto w = Desktop::app().create_window(second)) m.second = *w;
      if (m.first) m.first_loading = webkit_web_view_is_loading(desktop::gtk::native_web_view(*m.first));
      if (m.second) m.second_started = webkit_web_view_get_uri(desktop::gtk::native_web_view(*m.second)) != nullptr;
      if (c.close_first && m.first) (void)m.first->close();
      return m;
    });
    ASSERT_TRUE(made.second);
    ASSERT_EQ(made.first != nullptr, c.first_exists);
    if (c.first_exists) {
      ASSERT_TRUE(made.first_loading);
      EXPECT_FALSE(made.second_started) << "the page did not wait";
    } else {
      EXPECT_TRUE(made.second_started);
    }
    auto loaded = [](const std::shared_ptr<Window>& w) {
      auto* v = desktop::gtk::native_web_view(*w);
      return v != nullptr && webkit_web_view_get_uri(v) != nullptr && !webkit_web_view_is_loading(v);
    };
    EXPECT_TRUE(settles([&] { return loaded(made.second); })) << "the waiting page never loaded";
    if (c.first_exists && !c.close_first) {
      EXPECT_TRUE(on_main([&] { return loaded(made.first); }));
      EXPECT_TRUE(made.first->close());
    }
    EXPECT_TRUE(made.second->close());
  }
}

// Two toasts at the moment the pop-up is made (it was missing): both callers find no window, one
// makes it, and the other's making fails because the window exists by then. Both calls succeed
// and both toasts wait for the new page; once that page has called in, the next toast goes to
// it at once instead of waiting, unseen, for a call that never comes again.
TEST(ToastPopupWindow, TwoToastsWhileThePopUpIsMadeBothReachItsPageAndItStaysReady) {
  auto& app = Desktop::app();
  app.manage<toast::ToastState>();
  ASSERT_EQ(app.window(toast::kToastLabel), nullptr);
  auto numbered = [](std::int64_t id) { return toast::ToastPayload{id, "t", "b", std::nullopt, std::nullopt}; };
  std::promise<void> go;
  auto gate = go.get_future().share();
  std::vector<std::future<Status>> raised;
  for (std::int64_t id : {1, 2}) {
    raised.push_back(std::async(std::launch::async, [&app, gate, numbered, id] {
      gate.wait();
      return toast::show_toast(app, numbered(id));
    }));
  }
  go.set_value();
  for (auto& r : raised) {
    const Status s = wait_for(std::move(r), "a toast");
    EXPECT_TRUE(s.ok()) << s.error();
  }
  auto popup = app.window(toast::kToastLabel);
  ASSERT_TRUE(popup);
  // The new page calls in once it has loaded (its load tells the state the page before it is gone).
  ASSERT_TRUE(settles([&] {
    auto* v = desktop::gtk::native_web_view(*popup);
    return v != nullptr && webkit_web_view_get_uri(v) != nullptr && !webkit_web_view_is_loading(v);
  }));
  const Json taken = on_main([&] { return toast::toast_window_ready(app); });
  std::vector<std::int64_t> ids;
  for (const auto& t : taken) ids.push_back(t["id"]);
  std::sort(ids.begin(), ids.end());
  EXPECT_EQ(ids, (std::vector<std::int64_t>{1, 2}));

  EXPECT_TRUE(toast::show_toast(app, numbered(3)).ok());
  EXPECT_EQ(on_main([&] { return toast::toast_window_ready(app); }), Json::array())
      << "the third toast waited instead of going to the ready page";
  ASSERT_TRUE(popup->close());
}

}  // namespace
}  // namespace vl::desktop_test
