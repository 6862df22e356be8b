// Text as players of other scripts type and see it, in the real launcher under Xvfb against the
// dev backend: under a Chinese locale (compiled for the test with localedef) with no input-method
// framework, the sign-in dialog that opens with its e-mail field focused is drawn, the typed text
// shows, and the player signs in; and the chat's emoji picker draws its glyphs in colour.
//
// The screenshots are kept in <build>/test-output/international/.
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "harness.h"
#include "startup_fixture.h"
#include "support/auth_backend.h"
#include "support/chat_backend.h"
#include "support/dev_backend.h"
#include "support/news_backend.h"
#include "support/release_backend.h"

namespace vl::desktop_test {
namespace {

namespace fs = std::filesystem;

// A screenshot's pixels (RGB), for comparing regions of two shots.
class Shot {
 public:
  explicit Shot(const fs::path& png) {
    GError* error = nullptr;
    pixbuf_ = gdk_pixbuf_new_from_file(png.c_str(), &error);
    g_clear_error(&error);
  }
  ~Shot() {
    if (pixbuf_ != nullptr) g_object_unref(pixbuf_);
  }
  Shot(const Shot&) = delete;
  Shot& operator=(const Shot&) = delete;
  bool ok() const { return pixbuf_ != nullptr; }
  int width() const { return gdk_pixbuf_get_width(pixbuf_); }
  int height() const { return gdk_pixbuf_get_height(pixbuf_); }
  const guchar* at(int x, int y) const {
    return gdk_pixbuf_read_pixels(pixbuf_) + static_cast<std::ptrdiff_t>(y) * gdk_pixbuf_get_rowstride(pixbuf_) +
           static_cast<std::ptrdiff_t>(x) * gdk_pixbuf_get_n_channels(pixbuf_);
  }
  // Calls fn(x, y) for every pixel of the region that lies inside the picture.
  template <class Fn>
  void each(const WindowGeometry& r, Fn fn) const {
    const int x1 = std::min(r.x + r.width, width()), y1 = std::min(r.y + r.height, height());
    for (int y = std::max(r.y, 0); y < y1; ++y) {
      for (int x = std::max(r.x, 0); x < x1; ++x) fn(x, y);
    }
  }

 private:
  GdkPixbuf* pixbuf_ = nullptr;
};

// How many pixels of the region differ between two shots of the same window (by more than a
// rounding difference in some channel).
long changed_pixels(const fs::path& before, const fs::path& after, const WindowGeometry& region) {
  Shot a(before), b(after);
  if (!a.ok() || !b.ok() || a.width() != b.width() || a.height() != b.height()) return -1;
  long n = 0;
  a.each(region, [&](int x, int y) {
    const guchar *p = a.at(x, y), *q = b.at(x, y);
    for (int c = 0; c < 3; ++c) {
      if (std::abs(p[c] - q[c]) > 24) {
        ++n;
        return;
      }
    }
  });
  return n;
}

// How many pixels of the region are in colour: bright enough and saturated (the page's own
// colours are dark or pale there; a black-and-white glyph has none).
long coloured_pixels(const Shot& shot, const WindowGeometry& region) {
  long n = 0;
  shot.each(region, [&](int x, int y) {
    const guchar* p = shot.at(x, y);
    const int hi = std::max({p[0], p[1], p[2]}), lo = std::min({p[0], p[1], p[2]});
    if (hi >= 110 && hi - lo >= hi / 2) ++n;
  });
  return n;
}

// How many pixels of the region are light (a glyph on the page's dark ground).
long light_pixels(const Shot& shot, const WindowGeometry& region) {
  long n = 0;
  shot.each(region, [&](int x, int y) {
    const guchar* p = shot.at(x, y);
    if (std::max({p[0], p[1], p[2]}) >= 150) ++n;
  });
  return n;
}

// A place the page reported, in the window's pixels.
WindowGeometry place_of(const Json& place, double scale) {
  if (!place.is_object()) return {};
  return {static_cast<int>(place["x"].get<int>() * scale), static_cast<int>(place["y"].get<int>() * scale),
          static_cast<int>(place["w"].get<int>() * scale), static_cast<int>(place["h"].get<int>() * scale)};
}

std::string window_shot(const XSession& x, const std::string& window, const fs::path& file) {
  std::error_code ec;
  fs::remove(file, ec);
  x.run({"import", "-window", window, file.string()});
  return fs::exists(file) ? file.string() : std::string();
}

// ---- the Chinese locale --------------------------------------------------------------------

// Reports, whenever it changes, the header's sign-in button ("登录"), the sign-in dialog with its
// fields, what the e-mail field holds and where the focus is, and the signed-in account.
constexpr const char* kSignInWatcher = R"JS(
  if (label !== "main") return null;
  const place = (el) => {
    if (!el) return null;
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
  };
  let last = "";
  for (;;) {
    const header = document.querySelector("header");
    const buttons = header ? [...header.querySelectorAll("button")] : [];
    const signIn = buttons.find((b) => b.textContent.trim() === "登录");
    const account = header && header.querySelector('button[aria-haspopup="menu"]');
    const dialog = [...document.querySelectorAll('[role="dialog"]')].find((d) => d.querySelector('input[type="email"]'));
    const email = dialog && dialog.querySelector('input[type="email"]');
    const password = dialog && dialog.querySelector('input[type="password"]');
    const state = {
      signIn: place(signIn),
      account: account ? account.innerText.trim() : null,
      login: dialog
        ? {
            dialog: place(dialog),
            email: place(email),
            password: place(password),
            typed: email.value,
            passwordLength: password.value.length,
            focus: document.activeElement?.getAttribute("type"),
          }
        : null,
      scale: devicePixelRatio,
      height: innerHeight,
    };
    const line = JSON.stringify(state);
    if (line !== last) {
      console.log("VL_ZH " + line);
      last = line;
    }
    await new Promise((r) => setTimeout(r, 100));
  }
)JS";

// zh_CN.UTF-8 compiled into folder (for LOCPATH); the machine may have only the C locales.
void compile_chinese_locale(const fs::path& folder) {
  fs::create_directories(folder);
  Child localedef({"localedef", "-i", "zh_CN", "-f", "UTF-8", (folder / "zh_CN.UTF-8").string()}, {}, true);
  const auto code = localedef.wait(300s);
  ASSERT_TRUE(code == 0 || code == 1) << "localedef failed: " << localedef.output();  // 1: warnings only
  // The C library takes it: a program started with it runs in UTF-8, not the C locale's ASCII.
  Child charmap({"locale", "charmap"},
                {{"LOCPATH", folder.string()}, {"LANG", "zh_CN.UTF-8"}, {"LC_ALL", ""}, {"LC_CTYPE", ""}}, true);
  ASSERT_EQ(charmap.wait(60s), 0);
  ASSERT_EQ(charmap.output(), "UTF-8\n") << "the compiled locale does not load";
}

TEST(ChineseLocale, TheSignInDialogIsDrawnWhileItsFieldHasTheFocusAndThePlayerSignsIn) {
  const fs::path out = fresh_output_dir("international");
  const TempDir locales("locales");
  ASSERT_NO_FATAL_FAILURE(compile_chinese_locale(locales.path()));

  test::DevBackend api;
  test::ReleaseRoutes releases(api);
  test::AuthRoutes auth(api);
  auth.add_default_accounts();
  test::NewsRoutes news(api);

  XSession x;
  LaunchOptions options = with_script(kSignInWatcher);
  options.keyring = true;
  options.prepare = reduce_motion;
  options.env = {
      {"VANTOREL_LAUNCHER_API_BASE", api.base_url()},
      {"VANTOREL_NEWS_API_BASE", api.base_url()},
      {"VANTOREL_CHAT_API_BASE", api.base_url()},
      // A Chinese system as it is set up, with no input-method framework: nothing names one.
      {"LOCPATH", locales.path().string()},
      {"LANG", "zh_CN.UTF-8"},
      {"LC_ALL", ""},
      {"LC_CTYPE", ""},
      {"LC_MESSAGES", ""},
      {"LANGUAGE", ""},
      {"GTK_IM_MODULE", ""},
      {"XMODIFIERS", ""},
  };
  LauncherRun run(x, options);
  PageReports page(run.process(), "VL_ZH ");
  const auto windows = x.wait_for_windows(kMainTitle);
  ASSERT_FALSE(windows.empty()) << run.process().output();
  const std::string win = windows.front();
  x.run({"xdotool", "windowactivate", "--sync", win});

  // The header in Chinese, and the window's height settled (it fits itself to the page).
  ASSERT_TRUE(page.wait_for([](const Json& s) { return s["signIn"].is_object(); }, kStartTimeout))
      << "no 登录 button in the header:\n"
      << page.history() << run.process().output();
  int height = -1;
  auto since = std::chrono::steady_clock::now();
  ASSERT_TRUE(eventually(
      [&] {
        const int now = page.latest().value_or(Json::object()).value("height", -1);
        if (now != height) {
          height = now;
          since = std::chrono::steady_clock::now();
        }
        return std::chrono::steady_clock::now() - since > 1s;
      },
      60s))
      << "the window kept changing its height";
  const fs::path before = out / "1-signed-out.png";
  shoot(x, win, before);
  const Json start = *page.latest();
  const double scale = start.value("scale", 1.0);
  const WindowGeometry button = place_of(start["signIn"], scale);
  x.run({"xdotool", "mousemove", "--window", win, std::to_string(button.x + button.width / 2),
         std::to_string(button.y + button.height / 2), "click", "1"});

  // The dialog opens with the focus in its e-mail field, and the screen shows it.
  const auto focused = page.wait_for(
      [](const Json& s) { return s["login"].is_object() && s["login"].value("focus", "") == "email"; }, 60s);
  ASSERT_TRUE(focused) << "the e-mail field never took the focus:\n" << page.history();
  const WindowGeometry dialog = place_of((*focused)["login"]["dialog"], scale);
  const long dialog_pixels = static_cast<long>(dialog.width) * dialog.height;
  ASSERT_GT(dialog_pixels, 10000);
  const fs::path opened = out / "2-dialog-focused.png";
  long changed = 0;
  EXPECT_TRUE(eventually(
      [&] {
        changed = window_shot(x, win, opened).empty() ? 0 : changed_pixels(before, opened, dialog);
        return changed > dialog_pixels / 4;
      },
      30s))
      << "the window stopped drawing when the field took the focus: " << changed << " of " << dialog_pixels
      << " pixels of the dialog changed (" << opened << ")";

  // Typed text shows in the field.
  x.run({"xdotool", "type", "--delay", "30", "a@b.c"});
  ASSERT_TRUE(
      page.wait_for([](const Json& s) { return s["login"].is_object() && s["login"]["typed"] == "a@b.c"; }, 60s))
      << page.history();
  const WindowGeometry email = place_of((*focused)["login"]["email"], scale);
  const fs::path typed = out / "3-email-typed.png";
  EXPECT_TRUE(eventually(
      [&] {
        changed = window_shot(x, win, typed).empty() ? 0 : changed_pixels(opened, typed, email);
        return changed >= 40;
      },
      30s))
      << "the typed e-mail address is not drawn: " << changed << " pixels of the field changed (" << typed << ")";

  // The password, then Return: signed in, the dialog gone from the screen too.
  const WindowGeometry password = place_of((*focused)["login"]["password"], scale);
  x.run({"xdotool", "mousemove", "--window", win, std::to_string(password.x + password.width / 2),
         std::to_string(password.y + password.height / 2), "click", "1"});
  ASSERT_TRUE(
      page.wait_for([](const Json& s) { return s["login"].is_object() && s["login"]["focus"] == "password"; }, 30s))
      << page.history();
  x.run({"xdotool", "type", "--delay", "30", "pw"});
  ASSERT_TRUE(page.wait_for(
      [](const Json& s) { return s["login"].is_object() && s["login"].value("passwordLength", 0) == 2; }, 30s))
      << page.history();
  x.run({"xdotool", "key", "--clearmodifiers", "Return"});
  ASSERT_TRUE(
      page.wait_for([](const Json& s) { return s["login"].is_null() && s.value("account", "") == "Aster"; }, 60s))
      << "not signed in:\n"
      << page.history() << run.process().output();
  const fs::path signed_in = out / "4-signed-in.png";
  EXPECT_TRUE(eventually(
      [&] {
        changed = window_shot(x, win, signed_in).empty() ? 0 : changed_pixels(typed, signed_in, dialog);
        return changed > dialog_pixels / 4;
      },
      30s))
      << "the closed dialog is still on the screen: " << changed << " of " << dialog_pixels << " pixels changed";
}

// ---- colour emoji ----------------------------------------------------------------------------

// Signs 1001 in, opens the conversation with Birch and the composer's emoji picker, and returns
// the picker's place and each glyph button's place.
const std::string kPickerScript = std::string(R"JS(
  if (label !== "main") return null;
)JS") + kSignInToBirchScript + R"JS(
  const place = (el) => {
    const r = el.getBoundingClientRect();
    return { x: Math.round(r.left), y: Math.round(r.top), w: Math.round(r.width), h: Math.round(r.height) };
  };
  const toggle = await until(
    () => panel() && buttons(panel()).find((b) => b.getAttribute("aria-label") === "Add emoji"), "the emoji button");
  toggle.click();
  const picker = await until(() => document.querySelector('[role="dialog"][aria-label="Emoji picker"]'), "the picker");
  // Slid in all the way: the panel's right edge at the window's.
  await until(() => Math.abs(panel().getBoundingClientRect().right - innerWidth) < 1, "the panel in place");
  await document.fonts.ready;
  return {
    scale: devicePixelRatio,
    picker: place(picker),
    glyphs: buttons(picker).map((b) => ({ emoji: b.textContent, ...place(b) })),
  };
)JS";

TEST(ColourEmoji, ThePickersGlyphsAreDrawnInColour) {
  const fs::path out = fresh_output_dir("international-emoji");
  test::DevBackend api;
  test::AuthRoutes accounts(api);
  accounts.add_default_accounts();
  test::ChatBackend chat(api);
  chat.set_token_lookup([&accounts](const std::string& token) -> std::optional<std::int64_t> {
    for (std::int64_t id : {1001, 1002}) {
      if (accounts.token_of(id) == token) return id;
    }
    return std::nullopt;
  });
  chat.set_friends(1001,
                   Json::array({{{"player_id", 1002}, {"nickname", "Birch"}, {"branch", "prod"}, {"online", true}}}));

  XSession x;
  LaunchOptions options = with_script(kPickerScript);
  options.keyring = true;
  options.prepare = reduce_motion;
  for (const char* var : {"VANTOREL_NEWS_API_BASE", "VANTOREL_LAUNCHER_API_BASE", "VANTOREL_CHAT_API_BASE"}) {
    options.env[var] = api.base_url();
  }
  options.env["LANGUAGE"] = "en";
  LauncherRun run(x, options);
  const Json r = run.result("main", 180s);
  ASSERT_TRUE(r.is_object()) << run.process().output();
  ASSERT_EQ(r["glyphs"].size(), 32u) << r.dump();
  const auto windows = x.wait_for_windows(kMainTitle);
  ASSERT_FALSE(windows.empty());
  const double scale = r.value("scale", 1.0);

  // The glyphs of the grid in colour: faces, hands, hearts and marks are drawn in the colours of
  // the emoji font; a box for a missing glyph or a black-and-white glyph has none. Four glyphs
  // are grey in the colour font's own design (a steel shield, a grey game pad, white eyes, a
  // white skull): for them the shot only has to show a light glyph.
  const std::set<std::string> grey_by_design = {"\U0001F6E1\uFE0F", "\U0001F3AE", "\U0001F440", "\U0001F480"};
  const fs::path file = out / "picker.png";
  std::vector<std::string> grey;
  EXPECT_TRUE(eventually(
      [&] {
        if (window_shot(x, windows.front(), file).empty()) return false;
        Shot shot(file);
        if (!shot.ok()) return false;
        grey.clear();
        for (const auto& g : r["glyphs"]) {
          const std::string emoji = g["emoji"].get<std::string>();
          const WindowGeometry at = place_of(g, scale);
          const bool drawn =
              grey_by_design.count(emoji) != 0 ? light_pixels(shot, at) >= 12 : coloured_pixels(shot, at) >= 12;
          if (!drawn) grey.push_back(emoji);
        }
        return grey.empty();
      },
      60s))
      << "glyphs not drawn in colour: " << Json(grey).dump() << " (" << file << ")";
}

}  // namespace
}  // namespace vl::desktop_test
