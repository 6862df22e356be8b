// The bridge between the real pages and the back end: launcher commands (at once and as a
// task), plugin commands under each window's permissions, calls without the page's key (from
// frames, remote or not, and forged ones), events, navigation kept on the app's own pages, the
// embedded files as the web view receives them, and shell open through the desktop's handler.
#include <gtest/gtest.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "harness.h"
#include "startup_fixture.h"
#include "support/settings_env.h"
#include "util/process.h"

namespace vl::desktop_test {
namespace {

// Helpers every script below starts with.
constexpr const char* kPrelude = R"JS(
  const ipc = window.__VANTOREL_IPC__;
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  async function call(cmd, args) {
    try { return { ok: await ipc.invoke(cmd, args) }; } catch (e) { return { err: e }; }
  }
  const raw = (m) => window.webkit.messageHandlers.vantorel.postMessage(m).then((t) => JSON.parse(t));
)JS";

// A page server on loopback for frames and navigations to somewhere else.
class RemoteSite {
 public:
  // Routes are registered and the port bound before the thread starts, so origin() is usable as
  // soon as the constructor returns. Port 0 would mean that nothing had been bound yet.
  RemoteSite() {
    // The frame reports one of three outcomes to its parent: no message handler at all, a reply
    // text, or a rejected promise. Its call carries an empty key, and the text goes up unparsed,
    // so the test has to parse it. The type of the ipc object is sent along each time.
    server_.Get("/frame.html", [](const httplib::Request&, httplib::Response& res) {
      res.set_content(R"HTML(<!doctype html><script>
        const report = (v) => parent.postMessage({ kind: "remote", ...v }, "*");
        const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.vantorel;
        if (!h) report({ noHandler: true, ipc: typeof window.__VANTOREL_IPC__ });
        else h.postMessage({ cmd: "plugin:app|version", args: {}, key: "" }).then(
          (t) => report({ text: t, ipc: typeof window.__VANTOREL_IPC__ }),
          (e) => report({ rejected: String(e), ipc: typeof window.__VANTOREL_IPC__ }));
      </script>)HTML",
                      "text/html");
    });
    server_.Get("/top.html", [this](const httplib::Request&, httplib::Response& res) {
      top_requests_++;
      res.set_content("<!doctype html><title>elsewhere</title><p>elsewhere</p>", "text/html");
    });
    port_ = server_.bind_to_any_port("127.0.0.1");
    thread_ = std::thread([this] { server_.listen_after_bind(); });
  }
  // listen_after_bind() returns only once the server is stopped, so stop() has to come before
  // join(). The other order would block here, and leaving the thread unjoined would end the
  // process.
  ~RemoteSite() {
    server_.stop();
    thread_.join();
  }
  std::string origin() const { return "http://127.0.0.1:" + std::to_string(port_); }

 private:
  httplib::Server server_;
  int port_ = 0;
  std::thread thread_;
  std::atomic<int> top_requests_{0};
};

std::string replace_all(std::string s, const std::string& from, const std::string& to) {
  for (std::size_t at = 0; (at = s.find(from, at)) != std::string::npos; at += to.size())
    s.replace(at, from.size(), to);
  return s;
}

// One script makes all the calls in a single page and gathers the answers in one object, which is
// checked afterwards field by field. A new case needs both a field in the script and an
// expectation below it.
TEST(Bridge, CallsFromTheMainPage) {
  // Declared before the session and the launcher so that it is destroyed after them: the page can
  // still reach the site for as long as the launcher runs.
  RemoteSite remote;
  XSession x;
  // call() turns a resolved promise into {ok} and a rejected one into {err}, so a failure never
  // ends the script. JSON.stringify drops undefined members, so a check for a null ok also shows
  // that the command answered null and not undefined. The refused navigation comes last because it
  // may cost the script its normal reply.
  std::string script = std::string(kPrelude) + R"JS(
  const out = {};
  // launcher commands: at once, as a task (answered from a worker), failing, unknown
  out.echo = await call("test_echo", { text: "h\u00e9llo \"quoted\"" });
  out.echoTask = await call("test_echo_task", { text: "from a task" });
  out.fail = await call("test_fail", { text: "it failed" });
  out.missingArg = await call("test_echo", {});
  out.noArgs = await call("test_echo");
  out.unknown = await call("no_such_command", {});
  // plugin commands under the main window's grants
  out.version = await call("plugin:app|version");
  out.name = await call("plugin:app|name");
  out.close = await call("plugin:window|close");
  out.unknownPlugin = await call("plugin:nothing|here");
  out.notImplemented = await call("plugin:menu|new");
  out.monitor = await call("plugin:window|current_monitor");
  out.setSize = await call("plugin:window|set_size", { width: 1000, height: 700 });
  out.center = await call("plugin:window|center");
  out.tooSmall = await call("plugin:window|set_size", { width: 100, height: 100 });
  out.badSize = await call("plugin:window|set_size", { width: "wide", height: 700 });
  out.shellFile = await call("plugin:shell|open", { path: "file:///etc/passwd" });
  out.shellPath = await call("plugin:shell|open", { path: "/etc/passwd" });
  // forged calls: no key, a wrong key, not even an object
  out.noKey = await raw({ cmd: "plugin:app|version", args: {} });
  out.wrongKey = await raw({ cmd: "test_echo", args: { text: "x" }, key: "0".repeat(32) });
  out.notAnObject = await raw("plugin:app|version");
  // a lone UTF-16 surrogate is the argument's fault, named with its command; not with the key
  out.loneHigh = await call("test_echo", { text: "a\ud800b" });
  out.loneLow = await call("test_echo", { text: "\udc00" });
  out.nested = await call("test_echo", { text: "fine", extra: { deeper: ["\ud83d"] } });
  out.pairIsFine = await call("test_echo", { text: "\ud83d\ude00" });
  out.loneWrongKey = await raw({ cmd: "test_echo", args: { text: "\ud800" }, key: "0".repeat(32) });
  // events: page -> back end -> every window's page
  let got = null;
  const off = ipc.onEvent((name, payload) => { if (name === "test-ping") got = payload; });
  out.listen = await call("plugin:event|listen", { event: "test-ping", handler: 1 });
  out.emit = await call("plugin:event|emit", { event: "test-ping", payload: { n: 1, text: "\u00fc" } });
  for (let i = 0; i < 200 && got === null; i++) await sleep(25);
  out.event = got;
  out.unlisten = await call("plugin:event|unlisten", { event: "test-ping", eventId: out.listen.ok });
  out.badEvent = await call("plugin:event|listen", { event: "bad name!", handler: 2 });
  off();
  // files that are not in the table, and another host on the app's scheme
  out.missingStatus = (await fetch("/no-such-file.png")).status;
  out.otherHost = await fetch("vantorel://elsewhere/index.html").then((r) => r.status, () => "failed");
  // frames: one of the app's own origin and a remote one, neither has the key
  const reports = {};
  window.addEventListener("message", (e) => { if (e.data && e.data.kind) reports[e.data.kind] = e.data; });
  const same = document.createElement("iframe");
  same.srcdoc = "<script>window.webkit.messageHandlers.vantorel.postMessage({cmd:'plugin:app|version',args:{}})" +
    ".then(t=>parent.postMessage({kind:'same',text:t,ipc:typeof window.__VANTOREL_IPC__},'*'))<\/script>";
  document.body.appendChild(same);
  const remote = document.createElement("iframe");
  remote.src = "@REMOTE@/frame.html";
  document.body.appendChild(remote);
  for (let i = 0; i < 400 && !(reports.same && reports.remote); i++) await sleep(25);
  out.frames = reports;
  // navigation away from the app's pages is refused; the page and its key stay
  window.open("@REMOTE@/top.html", "_blank");
  location.href = "@REMOTE@/top.html";
  await sleep(2500);
  out.stillHere = location.href;
  out.afterNavigation = await call("plugin:app|version");
  // The answer goes to the console too: WebKit may drop the reply to a script that was running
  // while its page's navigation was started and refused, though the page and the script go on.
  console.log("VL_BRIDGE_RESULT " + label + " " + JSON.stringify(out));
  return out;
)JS";
  // The port is chosen at run time, so the script carries a placeholder. It stands in three
  // places: the remote frame's source, window.open and location.href.
  script = replace_all(script, "@REMOTE@", remote.origin());
  LauncherRun run(x, with_script(script));
  // Reads the console line and not run.result(), for the reason given at the end of the script.
  // The script's own waits add up to at most 5 s for the event, 10 s for the frames and 2.5 s
  // after the navigation, which leaves ample room within 120 s for starting up and for the calls.
  auto answer = console_json(run.process(), "VL_BRIDGE_RESULT main ", 120s);
  ASSERT_TRUE(answer) << run.process().output();
  // Kept non-const on purpose: operator[] then adds a null for an absent name, so a field the
  // script never set shows up as a failed comparison.
  Json r = std::move(*answer);
  ASSERT_TRUE(r.is_object()) << run.process().output();

  // The double braces build an object: a list of two-element lists that each begin with a string
  // is read as name and value pairs. The same reply is expected for a missing key, a wrong key and
  // a message that is no object, so a caller can't tell these cases apart.
  const Json refused = {{"err", "bridge call refused: missing or wrong key"}};
  EXPECT_EQ(r["echo"], Json({{"ok", "h\u00e9llo \"quoted\""}}));
  // onMainThread is reported by the command itself, and false shows that the task's body ran on
  // another thread even though the page awaits it like any other call.
  EXPECT_EQ(r["echoTask"], Json({{"ok", {{"text", "from a task"}, {"onMainThread", false}}}}));
  EXPECT_EQ(r["fail"], Json({{"err", "it failed"}}));
  EXPECT_NE(r["missingArg"]["err"].get<std::string>().find("missing required key text"), std::string::npos)
      << r["missingArg"];
  EXPECT_TRUE(r["noArgs"].contains("err")) << r["noArgs"];
  EXPECT_EQ(r["unknown"], Json({{"err", "Command no_such_command not found"}}));
  EXPECT_EQ(r["version"], Json({{"ok", "0.5.12"}}));
  EXPECT_EQ(r["name"], Json({{"ok", "Vantorel Launcher"}}));
  EXPECT_EQ(r["close"], Json({{"err", "Command plugin:window|close not allowed by ACL"}}));
  // A plugin that does not exist gets the same refusal as a real command without a grant, so the
  // permission check comes before any lookup. The next case has its grant and therefore gets past
  // that check to a different error.
  EXPECT_EQ(r["unknownPlugin"], Json({{"err", "Command plugin:nothing|here not allowed by ACL"}}));
  EXPECT_EQ(r["notImplemented"], Json({{"err", "Command plugin:menu|new is not available in this launcher"}}));
  const Json& monitor = r["monitor"]["ok"];
  EXPECT_EQ(monitor["size"], Json({{"width", 1600}, {"height", 1200}})) << r["monitor"];
  EXPECT_EQ(monitor["position"], Json({{"x", 0}, {"y", 0}}));
  EXPECT_EQ(monitor["scaleFactor"], 1.0);
  EXPECT_TRUE(monitor["name"].is_string());
  EXPECT_EQ(r["setSize"], Json({{"ok", nullptr}}));
  EXPECT_EQ(r["center"], Json({{"ok", nullptr}}));
  // The call succeeds although the size is below the minimum. What became of it is measured on the
  // real window at the end of the test, which works because this is the last set_size with valid
  // arguments.
  EXPECT_EQ(r["tooSmall"], Json({{"ok", nullptr}}));
  EXPECT_NE(r["badSize"]["err"].get<std::string>().find("width"), std::string::npos) << r["badSize"];
  // The wording matters: this is the command's own refusal of the address, not the permission
  // error, so the main window does hold the grant for shell open.
  EXPECT_NE(r["shellFile"]["err"].get<std::string>().find("shell open refused"), std::string::npos) << r["shellFile"];
  EXPECT_NE(r["shellPath"]["err"].get<std::string>().find("shell open refused"), std::string::npos) << r["shellPath"];
  EXPECT_EQ(r["noKey"], refused);
  EXPECT_EQ(r["wrongKey"], refused);
  EXPECT_EQ(r["notAnObject"], refused);
  const std::string lone = "the text holds a lone UTF-16 surrogate, which is not valid Unicode";
  EXPECT_EQ(r["loneHigh"], Json({{"err", "invalid args `text` for command `test_echo`: " + lone}}));
  EXPECT_EQ(r["loneLow"], Json({{"err", "invalid args `text` for command `test_echo`: " + lone}}));
  // The surrogate sits two levels down, in extra.deeper[0], but the error names the top-level
  // argument. The check thus covers the whole argument tree, including an argument that the other
  // calls to this command don't pass.
  EXPECT_EQ(r["nested"], Json({{"err", "invalid args `extra` for command `test_echo`: " + lone}}));
  // The pair D83D DE00 stands for U+1F600: 0x10000 + 0x3D * 0x400 + 0x200. In UTF-8 that is the
  // four bytes F0 9F 98 80.
  EXPECT_EQ(r["pairIsFine"], Json({{"ok", "\xF0\x9F\x98\x80"}}));
  // The key is checked before the arguments, so a caller without it learns nothing about what was
  // wrong with its text.
  EXPECT_EQ(r["loneWrongKey"], refused);
  // The integer is the id of the registration; the script hands it back as eventId to unlisten.
  EXPECT_TRUE(r["listen"]["ok"].is_number_integer()) << r["listen"];
  EXPECT_EQ(r["emit"], Json({{"ok", nullptr}}));
  EXPECT_EQ(r["event"], Json({{"n", 1}, {"text", "\u00fc"}}));
  EXPECT_EQ(r["unlisten"], Json({{"ok", nullptr}}));
  EXPECT_TRUE(r["badEvent"].contains("err")) << r["badEvent"];
  EXPECT_EQ(r["missingStatus"], 404);
  // The field holds either a status number or the text "failed" when fetch rejects. Both are
  // accepted, since a string never equals 200.
  EXPECT_NE(r["otherHost"], 200);

  const Json& frames = r["frames"];
  // These have to be assertions: frames is const, and operator[] on a const object must not be
  // given a name that is absent.
  ASSERT_TRUE(frames.contains("same")) << frames;
  // The frame passed on the reply as JSON text inside the JSON result, so it is parsed a second
  // time before comparing.
  EXPECT_EQ(Json::parse(frames["same"]["text"].get<std::string>()), refused);
  EXPECT_EQ(frames["same"]["ipc"], "undefined") << "the key is handed to the top frame only";
  ASSERT_TRUE(frames.contains("remote")) << "the remote frame did not load: " << frames;
  // Whether a remote frame sees the message handler at all is left open. If its call was answered,
  // the answer must be the refusal; otherwise the frame must have found no handler or had its
  // promise rejected.
  if (frames["remote"].contains("text")) {
    EXPECT_EQ(Json::parse(frames["remote"]["text"].get<std::string>()), refused);
  } else {
    EXPECT_TRUE(frames["remote"].contains("noHandler") || frames["remote"].contains("rejected")) << frames["remote"];
  }
  EXPECT_EQ(frames["remote"]["ipc"], "undefined");

  EXPECT_EQ(r["stillHere"], "vantorel://localhost/index.html");
  // The same call as at the start of the script, repeated to show that the page still holds a key
  // the back end accepts.
  EXPECT_EQ(r["afterNavigation"], Json({{"ok", "0.5.12"}}));
  EXPECT_EQ(x.find_windows("Vantorel Launcher").size(), 1u) << "no second window was opened";

  // set_size 100 x 100 was held to the minimum size. The page's own auto-fit may change the
  // height afterwards (never below the minimum); it keeps the width.
  auto ids = x.find_windows("Vantorel Launcher");
  // Stops the test before ids[0] is read from an empty list.
  ASSERT_EQ(ids.size(), 1u);
  std::optional<WindowGeometry> g;
  // The window system applies a size with some delay, so this polls for up to 50 * 100 ms = 5 s. g
  // keeps the last reading, and the checks below then report the actual width if 960 never came.
  for (int i = 0; i < 50; ++i) {
    g = x.geometry(ids[0]);
    if (g && g->width == 960) break;
    std::this_thread::sleep_for(100ms);
  }
  ASSERT_TRUE(g);
  EXPECT_EQ(g->width, 960);
  EXPECT_GE(g->height, 600);
}

// Both windows run the same script and take their role from label, each sending to the other. The
// differences between the two results then come from the windows' permissions and pages, not from
// the script.
TEST(Bridge, ToastWindowHasTheToastPermissionsAndItsOwnEvents) {
  XSession x;
  // Each window keeps sending until it has heard its own ping and then goes on, six rounds in all
  // counting the one where it first noticed, because the other page may start listening later. The
  // limit is 300 rounds of 200 ms, about 60 s. Every event name is recorded unfiltered, so a ping
  // meant for the other window would be seen.
  std::string script = std::string(kPrelude) + R"JS(
  const other = label === "main" ? "toast" : "main";
  const names = [];
  ipc.onEvent((name) => names.push(name));
  const out = { label };
  out.marked = document.documentElement.classList.contains("toast-window");
  out.inlineBackground = document.documentElement.style.backgroundColor;
  out.listen = await call("plugin:event|listen", { event: "ping-" + label, handler: 1 });
  out.version = await call("plugin:app|version");
  out.launcherCommand = await call("test_echo", { text: label });
  out.shell = await call("plugin:shell|open", { path: "https://example.com/" });
  out.show = await call("plugin:window|show");
  out.setSize = await call("plugin:window|set_size", { width: 300, height: 200 });
  out.innerSize = await call("plugin:window|inner_size");
  // Send to the other window until this one has heard from it, then a little longer.
  let extra = 0;
  for (let i = 0; i < 300 && extra < 6; i++) {
    await call("plugin:event|emit_to", { target: other, event: "ping-" + other, payload: label });
    if (names.includes("ping-" + label)) extra++;
    await sleep(200);
  }
  out.heardOwn = names.includes("ping-" + label);
  out.heardOthers = names.includes("ping-" + other);
  return out;
)JS";
  LauncherRun run(x, with_script(script, "toast"));
  Json main = run.result("main");
  Json toast = run.result("toast");
  ASSERT_TRUE(main.is_object() && toast.is_object()) << run.process().output();

  EXPECT_TRUE(toast["marked"].get<bool>()) << "the page's inline script marks the toast view";
  EXPECT_EQ(toast["inlineBackground"], "transparent");
  // The counterpart to the toast's checks: without it, a page that marked every window would pass.
  EXPECT_FALSE(main["marked"].get<bool>());
  EXPECT_EQ(main["inlineBackground"], "");

  for (const Json* w : {&main, &toast}) {
    SCOPED_TRACE((*w)["label"].get<std::string>());
    EXPECT_TRUE((*w)["listen"]["ok"].is_number_integer()) << (*w)["listen"];
    EXPECT_EQ((*w)["version"], Json({{"ok", "0.5.12"}}));
    // Launcher commands answer in both windows; the differences checked further down concern
    // plugin commands only.
    EXPECT_EQ((*w)["launcherCommand"], Json({{"ok", (*w)["label"]}}));
    EXPECT_TRUE((*w)["innerSize"].contains("ok"));
    EXPECT_TRUE((*w)["heardOwn"].get<bool>());
    EXPECT_FALSE((*w)["heardOthers"].get<bool>()) << "emit_to reached the wrong window";
  }
  EXPECT_EQ(toast["shell"], Json({{"err", "Command plugin:shell|open not allowed by ACL"}}));
  EXPECT_EQ(toast["show"], Json({{"err", "Command plugin:window|show not allowed by ACL"}}));
  EXPECT_EQ(toast["setSize"], Json({{"err", "Command plugin:window|set_size not allowed by ACL"}}));
  // The same call that the toast is refused, so the refusal comes from that window's grants and
  // not from the command.
  EXPECT_EQ(main["show"], Json({{"ok", nullptr}}));
}

TEST(Bridge, EveryEmbeddedFileArrivesWithItsBytesAndType) {
  // The expected digests come from dist; the page fetches every path from the app's scheme.
  Json expected = Json::object();
  for (const auto& e : std::filesystem::recursive_directory_iterator(VL_EMBEDDED_DIST)) {
    if (!e.is_regular_file()) continue;
    // Turns a file below dist into the path the page asks for, with forward slashes: fonts/a.ttf
    // becomes "/fonts/a.ttf".
    const std::string path = "/" + std::filesystem::relative(e.path(), VL_EMBEDDED_DIST).generic_string();
    expected[path] = sha256_hex_of(vl::test::slurp(e.path()));
  }
  // With an empty table the loop over the results would check nothing and the test would pass.
  ASSERT_FALSE(expected.empty());
  XSession x;
  // The table goes into the script as it is dumped, since JSON is a valid JavaScript expression.
  // The digest is written with two lower-case digits a byte, so 10 gives "0a", and has to match
  // the form sha256_hex_of() produces.
  std::string script = std::string(kPrelude) + "const expected = " + expected.dump() + ";\n" + R"JS(
  const hex = (buf) => [...new Uint8Array(buf)].map((b) => b.toString(16).padStart(2, "0")).join("");
  const out = {};
  for (const path of Object.keys(expected)) {
    const res = await fetch(path);
    const body = await res.arrayBuffer();
    out[path] = { status: res.status, type: res.headers.get("content-type"), size: body.byteLength,
                  sha256: hex(await crypto.subtle.digest("SHA-256", body)) };
  }
  const toast = await fetch("/index.html?view=toast");
  out.toastPage = { status: toast.status, sha256: hex(await crypto.subtle.digest("SHA-256", await toast.arrayBuffer())) };
  return out;
)JS";
  LauncherRun run(x, with_script(script));
  Json r = run.result("main");
  ASSERT_TRUE(r.is_object()) << run.process().output();
  const std::map<std::string, std::string> types = {{".html", "text/html"},
                                                    {".js", "text/javascript"},
                                                    {".css", "text/css"},
                                                    {".ttf", "font/ttf"},
                                                    {".png", "image/png"}};
  for (auto& [path, digest] : expected.items()) {
    SCOPED_TRACE(path);
    ASSERT_TRUE(r.contains(path));
    EXPECT_EQ(r[path]["status"], 200);
    EXPECT_EQ(r[path]["sha256"], digest);
    const std::string ext = path.substr(path.rfind('.'));
    // Files with other extensions are still checked for status and digest, just not for their
    // type.
    if (types.count(ext) != 0) {
      ASSERT_TRUE(r[path]["type"].is_string()) << r[path];
      // Only the beginning is compared, so a type followed by parameters such as "text/html;
      // charset=utf-8" passes.
      EXPECT_EQ(r[path]["type"].get<std::string>().substr(0, types.at(ext).size()), types.at(ext));
    }
  }
  EXPECT_EQ(r["toastPage"]["status"], 200);
  EXPECT_EQ(r["toastPage"]["sha256"], expected["/index.html"]) << "the query is not part of the path";
}

TEST(Bridge, EachEmbeddedFileIsFetchedOnce) {
  // The main page preloads its faces and its later modules and decodes the hero picture before
  // showing it; each of those is then asked for again, and the toast page (here loading beside
  // the main one) asks for the same script, style sheet and faces. WebKit's memory cache answers
  // every second request: without it each went out to the scheme again.
  XSession x;
  // The toast returns at once; it is there only to load its page. The main page waits for the
  // first-frame mark, the fonts and the hero picture, then asks again for each preloaded module,
  // so that every request that could go out twice has been made before the log is read. The
  // buffered option also delivers a mark set before the observer was attached.
  std::string script = R"JS(
  if (label !== "main") return null;
  await new Promise((resolve) => {
    const drawn = () => performance.getEntriesByName("vantorel:first-right-frame").length > 0;
    if (drawn()) return resolve();
    new PerformanceObserver((list, observer) => {
      if (drawn()) { observer.disconnect(); resolve(); }
    }).observe({ type: "mark", buffered: true });
  });
  await document.fonts.ready;
  const frame = () => new Promise((r) => requestAnimationFrame(r));
  const heroShown = () => {
    const hero = document.querySelector("[data-hero-background]");
    return hero !== null && hero.style.backgroundImage.includes("url(");
  };
  while (!heroShown()) await frame();
  // The style with the picture is applied, and its request made, by the frame after it is set.
  await frame();
  await frame();
  const modules = [...document.querySelectorAll('link[rel="modulepreload"]')].map((l) => l.href);
  // Each loaded as the page's own import would load it (a module script shares its module map).
  await Promise.all(modules.map((href) => new Promise((resolve, reject) => {
    const s = document.createElement("script");
    s.type = "module";
    s.src = href;
    s.onload = resolve;
    s.onerror = () => reject(new Error("no module " + href));
    document.head.append(s);
  })));
  return { modules };
)JS";
  LauncherRun run(x, with_script(script, "toast"));
  Json main = run.result("main");
  ASSERT_TRUE(main.is_object()) << run.process().output();
  // Null is what the script returns for any label but main.
  ASSERT_TRUE(run.result("toast").is_null()) << run.process().output();

  // The launcher's output has a line for each file served, made of a marker, the window's label
  // and the path. "VANTOREL_TEST_SERVED main /index.html" adds "main" under "/index.html"; lines
  // with fewer than three words or another first word are passed over.
  std::map<std::string, std::vector<std::string>> served;  // path -> the windows it went to
  for (const auto& line : run.process().lines()) {
    std::istringstream in(line);
    std::string marker, label, path;
    if (in >> marker >> label >> path && marker == "VANTOREL_TEST_SERVED") served[path].push_back(label);
  }
  auto served_any = [&](const std::string& prefix, const std::string& suffix) {
    return std::any_of(served.begin(), served.end(), [&](const auto& entry) {
      return entry.first.starts_with(prefix) && entry.first.ends_with(suffix);
    });
  };
  // These checks keep the loop below meaningful: it sees only what was served, so a font or hero
  // picture that was never requested would go unnoticed there.
  EXPECT_TRUE(served_any("/fonts/", ".ttf")) << run.process().output();
  EXPECT_TRUE(served_any("/brand/hero-", ".png"));
  EXPECT_FALSE(main["modules"].empty()) << "the page preloads the modules it loads later";
  // Each of the two windows loads its own document, so this path is expected twice and is left out
  // of the loop below.
  EXPECT_EQ(served["/index.html"].size(), 2U) << "one page a window";
  for (const auto& [path, windows] : served) {
    if (path == "/index.html") continue;
    std::string to;
    for (const auto& w : windows) to += " " + w;
    EXPECT_EQ(windows.size(), 1U) << path << " went to" << to;
  }
}

// The pids of the processes below root named name (as /proc/<pid>/comm shows it, cut at 15).
std::vector<pid_t> descendants_named(pid_t root, const std::string& name) {
  // Takes one pass over /proc to note each process's parent and name, then climbs from each match
  // towards root. Climbing finds a process at any depth, not just direct children.
  std::map<pid_t, pid_t> parent;
  std::map<pid_t, std::string> comm;
  for (const auto& e : std::filesystem::directory_iterator("/proc")) {
    const std::string n = e.path().filename();
    // /proc also holds entries that are not processes; only names made of digits are pids.
    if (n.empty() || !std::all_of(n.begin(), n.end(), ::isdigit)) continue;
    const std::string stat = vl::test::slurp(e.path() / "stat");
    // The name stands in parentheses and may itself contain one, so the last closing parenthesis
    // ends it. In "812 (a) b) S 700" the name is "a) b", and the parent's pid starts four
    // characters after that parenthesis, behind the space, the state letter and another space.
    const auto close = stat.rfind(')');
    // Skips a stat text that is empty or cut short, as can happen when a process ends during the
    // scan.
    if (close == std::string::npos || close + 4 > stat.size()) continue;
    const pid_t pid = std::atoi(n.c_str());
    parent[pid] = std::atoi(stat.c_str() + close + 4);
    comm[pid] = stat.substr(stat.find('(') + 1, close - stat.find('(') - 1);
  }
  std::vector<pid_t> out;
  for (const auto& [pid, name_of] : comm) {
    if (name_of != name) continue;
    // Starts at the parent, so root itself is never in the result. The climb ends at pid 1, or at
    // 0 when a parent was not in the scan.
    for (pid_t p = parent[pid]; p > 1; p = parent.count(p) != 0 ? parent[p] : 0) {
      if (p == root) {
        out.push_back(pid);
        break;
      }
    }
  }
  return out;
}

// The value of name in /proc/<pid>/environ, or "unset".
std::string environment_value(pid_t pid, const std::string& name) {
  // Entries in environ are separated by NUL bytes, not by newlines, so a value with a newline in
  // it stays whole.
  std::istringstream in(vl::test::slurp(std::filesystem::path("/proc") / std::to_string(pid) / "environ"));
  for (std::string entry; std::getline(in, entry, '\0');) {
    // The equals sign is part of the comparison, so a longer name that begins the same way does
    // not match. A variable set to nothing gives an empty string, which callers can tell from
    // "unset".
    if (entry.rfind(name + "=", 0) == 0) return entry.substr(name.size() + 1);
  }
  return "unset";
}

TEST(Bridge, ShellOpenHandsTheAddressToTheDesktopsHandler) {
  XSession x;
  // A handler of https addresses, registered the way desktops do it: a desktop entry and the
  // user's default-application list.
  const auto dir = make_temp_dir("handler");
  const auto log = dir / "opened.txt";
  // Stands in for a browser and appends one line a call: the address and two environment
  // variables, separated by bars. The form ${NAME-unset} prints "unset" only if the variable does
  // not exist, so one that is set but empty would show.
  const auto recorder = dir / "record-url";
  {
    // The address, and the settings meant for the web view's processes alone.
    std::ofstream(recorder)
        << "#!/bin/sh\nprintf '%s|%s|%s\\n' \"$1\" \"${GLIBC_TUNABLES-unset}\" \"${JSC_useJIT-unset}\" >> '"
        << log.string() << "'\n";
    // The desktop starts the file as a program, so it needs the execute bit. The stream above is a
    // temporary, already closed at this point; Linux refuses to execute a file that is still open
    // for writing.
    std::filesystem::permissions(recorder, std::filesystem::perms::owner_all);
  }
  LaunchOptions options;
  options.script = std::string(kPrelude) + R"JS(
    return {
      https: await call("plugin:shell|open", { path: "https://wiki.vantorel.example/wiki/Start?a=1&b=2" }),
      withSpace: await call("plugin:shell|open", { path: "https://wiki.vantorel.example/a b; echo hacked" }),
    };
  )JS";
  // Fills in the launcher's directories for this run. Only data/applications is created here;
  // config must already exist, because opening a stream does not create directories.
  options.prepare = [&](const std::filesystem::path& root) {
    std::filesystem::create_directories(root / "data" / "applications");
    // The handler list written next refers to this entry by its file name, so the two must stay
    // the same. The %u in Exec is replaced by a single address.
    std::ofstream(root / "data" / "applications" / "vl-test-browser.desktop")
        << "[Desktop Entry]\nType=Application\nName=Test browser\nExec=" << recorder.string()
        << " %u\nMimeType=x-scheme-handler/https;x-scheme-handler/http;\n";
    std::ofstream(root / "config" / "mimeapps.list")
        << "[Default Applications]\nx-scheme-handler/https=vl-test-browser.desktop\n"
        << "x-scheme-handler/http=vl-test-browser.desktop\n";
  };
  LauncherRun run(x, options);
  Json r = run.result("main");
  ASSERT_TRUE(r.is_object()) << run.process().output();
  // A null answer means only that the address was handed over. The handler is a process of its own
  // and may write its line later, hence the wait below.
  EXPECT_EQ(r["https"], Json({{"ok", nullptr}})) << r;
  EXPECT_EQ(r["withSpace"], Json({{"ok", nullptr}})) << r;
  std::string opened;
  // Waits up to 100 * 100 ms = 10 s for two complete lines, one for each call.
  for (int i = 0; i < 100; ++i) {
    opened = vl::test::slurp(log);
    if (std::count(opened.begin(), opened.end(), '\n') >= 2) break;
    std::this_thread::sleep_for(100ms);
  }
  // Searched for and not compared as a whole, since the two handlers may finish in either order.
  // The "&" has to arrive intact, and both settings must be gone from the handler's environment.
  EXPECT_NE(opened.find("https://wiki.vantorel.example/wiki/Start?a=1&b=2|unset|unset\n"), std::string::npos) << opened;
  // One argument, passed as it stands: nothing of it ran as a command.
  EXPECT_NE(opened.find("echo hacked"), std::string::npos) << opened;
  EXPECT_EQ(opened.find("\nhacked"), std::string::npos) << opened;
  // The web process, which WebKit started with the launcher's environment, has them (glibc cuts
  // the text into its settings in place as it reads them, so /proc shows the first one).
  const auto web = descendants_named(run.process().pid(), "WebKitWebProces");
  ASSERT_FALSE(web.empty()) << "no web process below the launcher";
  for (const auto& setting : vl::kWebProcessSettings) {
    const std::string in_web = environment_value(web.front(), std::string(setting.name));
    // The comparison runs the other way round from usual: the expected value must begin with what
    // /proc shows, because that may be cut short. Empty text is ruled out separately, as it is the
    // beginning of every string.
    EXPECT_TRUE(in_web != "unset" && !in_web.empty() && std::string(setting.value).rfind(in_web, 0) == 0)
        << setting.name << "=" << in_web;
  }
  // With an error code given, a failed removal is ignored and does not throw, so leftovers can't
  // fail the test.
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
}

}  // namespace
}  // namespace vl::desktop_test
