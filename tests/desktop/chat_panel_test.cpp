// The chat panel in the real launcher under Xvfb against the dev backend: player 1001 signs in,
// opens the conversation with 1002, a message that 1002 posts to the backend arrives in it, and
// the composer holds its 200 code unit limit as this web view's own editing inserts text; a real
// Return key (no input method) sends, and the backend stores the text. Then, with the main
// window closed to the tray, the next message raises a chat toast whose click brings the window
// back with that conversation open.
//
// A screenshot of the panel is kept in <build>/test-output/chat/.
#include <gtest/gtest.h>

#include <filesystem>

#include "harness.h"
#include "startup_fixture.h"
#include "support/auth_backend.h"
#include "support/chat_backend.h"
#include "support/dev_backend.h"

namespace vl::desktop_test {
namespace {

constexpr const char* kPosted = "hello from the backend";
constexpr const char* kWhileHidden = "are you still there?";

// The page's last report shows the panel in place on a conversation that holds `text`.
bool shows_open_with(const Child& launcher, const std::string& text) {
  std::string last;
  for (const auto& line : launcher.lines()) {
    if (line.find("VL_CHAT state ") != std::string::npos) last = line;
  }
  return last.find(R"("open":true,"inPlace":true)") != std::string::npos && last.find(text) != std::string::npos;
}

// Signs in from the panel's teaser through the sign-in dialog, opens the conversation, waits for
// the posted message and types at the limit. Reports its steps on the console as
// "VL_CHAT <step>".
const std::string kScript = std::string(R"JS(
  if (label !== "main") return null;
)JS") + kSignInToBirchScript +
                            R"JS(
  const area = await until(() => panel() && panel().querySelector("textarea"), "the composer");
  console.log("VL_CHAT ready");
  const texts = () => [...document.querySelectorAll('[data-testid="chat-text"]')];
  await until(() => texts().some((el) => el.textContent === "hello from the backend"), "the posted message");

  // Text goes in as this web view inserts typed text, its own maxlength handling included.
  area.focus();
  const lengths = [];
  for (const piece of ["a".repeat(199), "\u{1F600}", "bc"]) {
    const before = area.value;
    document.execCommand("insertText", false, piece);
    await until(() => area.value !== before || piece === "\u{1F600}", "the text area to change");
    await new Promise((r) => requestAnimationFrame(r));
    lengths.push(area.value.length);
  }
  const lone = /[\uD800-\uDBFF](?![\uDC00-\uDFFF])|(?<![\uD800-\uDBFF])[\uDC00-\uDFFF]/.test(area.value);
  const sendEnabled = !buttons(panel()).find((b) => b.getAttribute("aria-label") === "Send").disabled;
  area.focus();
  console.log("VL_CHAT typed");
  const want = "a".repeat(199) + "b";
  const bubble = await until(
    () => texts().find((el) => el.textContent === want && el.closest('[data-status="sent"]')), "the sent bubble");
  const result = { lengths, lone, sendEnabled, left: area.value, bubbles: texts().length, sent: !!bubble };

  // From here on the page reports what the panel shows whenever that changes.
  buttons(panel()).find((b) => b.getAttribute("aria-label") === "Close").click();
  let last = "";
  setInterval(() => {
    const d = panel();
    // In place: slid in all the way to the window's right edge.
    const inPlace = !!d && Math.abs(d.getBoundingClientRect().right - innerWidth) < 1;
    const state = JSON.stringify({
      open: !!d,
      inPlace,
      texts: d ? [...d.querySelectorAll('[data-testid="chat-text"]')].map((el) => el.textContent) : [],
    });
    if (state !== last) console.log("VL_CHAT state " + (last = state));
  }, 100);
  return result;
)JS";

TEST(ChatPanel, BackendMessageArrivesAndTheComposerHoldsItsLimitInTheWebView) {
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
  LaunchOptions options = with_script(kScript);
  options.keyring = true;
  for (const char* var : {"VANTOREL_NEWS_API_BASE", "VANTOREL_LAUNCHER_API_BASE", "VANTOREL_CHAT_API_BASE"}) {
    options.env[var] = api.base_url();
  }
  LauncherRun run(x, options);
  ASSERT_TRUE(eventually([&] { return output_contains(run.process(), "VL_CHAT ready"); }, 180s))
      << run.process().output();
  // The poller starts from the newest message it finds: post once it holds a receive.
  ASSERT_TRUE(chat.wait_held(1, 120s)) << run.process().output();
  chat.post(1002, 1001, kPosted);

  ASSERT_TRUE(eventually([&] { return output_contains(run.process(), "VL_CHAT typed"); }, 120s))
      << run.process().output();
  auto ids = x.find_windows(kMainTitle);
  ASSERT_FALSE(ids.empty());
  x.run({"xdotool", "windowactivate", "--sync", ids.front()});
  x.run({"xdotool", "key", "--clearmodifiers", "Return"});

  const Json r = run.result("main", 120s);
  ASSERT_TRUE(r.is_object()) << r.dump();
  // 199 units; the emoji (two units) does not fit whole and is refused; then one more unit fits.
  EXPECT_EQ(r["lengths"], Json::parse("[199,199,200]")) << r.dump();
  EXPECT_FALSE(r["lone"].get<bool>()) << "a surrogate pair was cut";
  EXPECT_TRUE(r["sendEnabled"].get<bool>());
  EXPECT_EQ(r["left"], "") << "Return sent the text and cleared the box";
  EXPECT_TRUE(r["sent"].get<bool>());
  EXPECT_EQ(r["bubbles"], 2);

  const auto stored = chat.messages();
  ASSERT_EQ(stored.size(), 2u);
  EXPECT_EQ(stored[0]["text"], kPosted);
  EXPECT_EQ(stored[1]["sender_id"], 1001);
  EXPECT_EQ(stored[1]["recipient_id"], 1002);
  EXPECT_EQ(stored[1]["text"], std::string(199, 'a') + "b");

  const auto dir = std::filesystem::path(VL_TEST_BINARY_DIR) / "test-output" / "chat";
  std::filesystem::create_directories(dir);
  EXPECT_FALSE(x.screenshot(dir / "panel.png").empty());

  // Closed to the tray, the page cannot show the next message: a toast says it came.
  ASSERT_TRUE(eventually([&] { return output_contains(run.process(), R"(VL_CHAT state {"open":false)"); }, 60s));
  // A toast of the first message (raised if the window had no focus then) has gone by now.
  ASSERT_TRUE(eventually([&] { return x.find_windows("Vantorel").empty(); }, 60s));
  close_with_keyboard(x, ids.front());
  ASSERT_TRUE(eventually([&] { return !visible_main(x); }, 60s)) << run.process().output();
  ASSERT_TRUE(chat.wait_held(1, 120s)) << run.process().output();
  chat.post(1002, 1001, kWhileHidden);
  std::optional<WindowGeometry> popup;
  ASSERT_TRUE(eventually(
      [&] {
        for (const auto& id : x.find_windows("Vantorel")) {
          if ((popup = x.geometry(id)) && popup->width > 1 && popup->height > 1) return true;
        }
        return false;
      },
      120s))
      << run.process().output();
  EXPECT_FALSE(x.screenshot(dir / "toast.png").empty());
  x.run({"xdotool", "mousemove", "--sync", std::to_string(popup->x + popup->width / 2),
         std::to_string(popup->y + popup->height / 2), "click", "1"});

  ASSERT_TRUE(eventually([&] { return visible_main(x).has_value(); }, 60s)) << run.process().output();
  EXPECT_TRUE(eventually([&] { return shows_open_with(run.process(), kWhileHidden); }, 60s)) << run.process().output();
  EXPECT_FALSE(x.screenshot(dir / "opened-from-toast.png").empty());
}

}  // namespace
}  // namespace vl::desktop_test
