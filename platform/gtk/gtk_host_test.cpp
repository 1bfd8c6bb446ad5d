// The desktop host on a virtual display (ctest runs this under xvfb-run).
#include "platform/gtk/gtk_host.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <gtk/gtk.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <thread>

#include <webkit2/webkit2.h>

#include "config/app_config.h"
#include "platform/host/bridge_message.h"
#include "platform/host/gio_desktop.h"

namespace korvane::platform {
namespace {

namespace fs = std::filesystem;

// Our page: records events and answers probes through the bridge.
const char* kPage = R"(<!doctype html><html><body><p>page</p>
<script src="/probe.js"></script></body></html>)";
// Each load starts with an empty seen, so its contents belong to the page now shown, and its mere
// presence shows that this script has run. Events are kept as [name, payload] pairs in the order
// they ran.
const char* kProbe = R"(
window.seen = [];
window.__KORVANE_EVENT__ = (name, payload) => window.seen.push([name, payload]);
)";

// One host, made before the first test, serves them all, and its windows and page state carry over
// from test to test. The loop's run() is not called: spin() turns the GTK loop by hand, and js()
// uses it to ask a page a question and wait for the answer. Host and pages therefore only move on
// while a test is spinning.
class GtkHostTest : public ::testing::Test {
 public:
  // Given to the host as its stall grace. It is short enough for the busy-page test to wait it out
  // in full, and longer than that test's flood of events takes.
  static constexpr std::chrono::milliseconds kGrace{3000};

  static void SetUpTestSuite() {
    // A home of our own: nothing may be saved into it unasked.
    char home_tmpl[] = "/tmp/korvane-home-XXXXXX";
    // mkdtemp writes the final name over the X's, so the template has to be a writable array and
    // not a literal.
    home = mkdtemp(home_tmpl);
    // Set before the host exists: GLib remembers the home and config folders once it has looked
    // them up, and a later change would go unnoticed.
    setenv("HOME", home.c_str(), 1);
    setenv("XDG_CONFIG_HOME", (home / ".config").c_str(), 1);
    // A private session bus, so the desktop services below are our own.
    const std::string display = getenv("DISPLAY") ? getenv("DISPLAY") : "";
    // Bringing up the test bus clears DISPLAY along with the old bus address. It is saved above
    // and put back below, or GTK would find no display to open.
    g_test_dbus_up(g_test_dbus_new(G_TEST_DBUS_NONE));
    setenv("DISPLAY", display.c_str(), 1);
    char tmpl[] = "/tmp/korvane-gtk-XXXXXX";
    dir = mkdtemp(tmpl);
    fs::create_directories(dir / "korvane/artifacts/s/a");
    std::ofstream(dir / "korvane/artifacts/s/a/note.txt") << "artifact text";
    // Lies beside the artifacts folder, not in it: this is the file the refusal tests try to
    // reach.
    std::ofstream(dir / "secret.txt") << "secret";
    GtkHostOptions o;
    o.assets = &assets();
    // The policy comes from the program's own configuration, so the pages here run under that one
    // and not under one written for the tests.
    o.content_security_policy = build_context(assets()).security.content_security_policy;
    artifacts_root = dir / "korvane/artifacts";
    // The host gets a function, not a path, so a test can point artifacts_root elsewhere while the
    // host is running.
    o.artifacts_root = [] { return artifacts_root; };
    o.page_stall_grace = kGrace;
    auto made = GtkHost::create(o);
    ASSERT_TRUE(made) << made.error();
    // From here on the tests reach the host by this plain pointer; it stays alive until the
    // process ends.
    host = made->release();
    host->activate_running_instance();
    host->set_bridge(echo_bridge);
  }
  // The bridge the tests start with. The command "fail" takes the error path; anything else comes
  // back with its command, label and arguments, so a test can see what the host made of the page's
  // message. A test that installs its own handler and is followed by tests expecting echoes has to
  // put this one back.
  static void echo_bridge(BridgeCall&& call) {
    if (call.cmd == "fail")
      call.reply(std::unexpected(std::string("It failed.")));
    else
      call.reply(json{{"cmd", call.cmd}, {"label", call.label}, {"args", call.args}});
  }
  // The host options hold a pointer to this table, so it is a function-local static that outlives
  // the set-up function.
  static const AssetTable& assets() {
    static AssetTable t = AssetTable::from_files({{"/index.html", kPage}, {"/probe.js", kProbe}});
    return t;
  }

  // Runs the GTK loop until `done` or the time is up. The default deadline is for
  // what must happen: only a failing test waits it out, so it allows a loaded machine.
  static constexpr std::chrono::seconds kDeadline{60};
  // Says nothing about running out of time, so callers check their condition again afterwards.
  // With a condition that stays false it simply keeps the loop turning for the given time, which
  // is how the tests wait for something that should not happen.
  static void spin(const std::function<bool()>& done, std::chrono::milliseconds limit = kDeadline) {
    auto until = std::chrono::steady_clock::now() + limit;
    while (!done() && std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  }

  // The body runs as the body of an async function, so it may use both return and await. The
  // answer comes back as text; a script that throws gives "error: ..." and one that does not
  // answer in time gives "timeout". It spins the loop itself, so calling it from a spin()
  // condition nests one wait in the other: there, a short limit keeps one silent page from using
  // up the outer deadline.
  static std::string js(const std::string& label, const std::string& body,
                        std::chrono::milliseconds limit = kDeadline) {
    // The answer may come after we stop waiting: it lands in memory the callback owns.
    auto out = std::make_shared<std::optional<std::string>>();
    auto* view = find_view(label);
    EXPECT_NE(view, nullptr);
    if (!view) return "";
    webkit_web_view_call_async_javascript_function(
        view, body.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* src, GAsyncResult* res, gpointer data) {
          // Takes back the heap copy of the shared pointer passed below, so it is freed on the
          // error path too. If js() has already given up, this is the last owner of the answer.
          std::unique_ptr<std::shared_ptr<std::optional<std::string>>> o(
              static_cast<std::shared_ptr<std::optional<std::string>>*>(data));
          GError* err = nullptr;
          JSCValue* v = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(src), res, &err);
          if (!v) {
            **o = std::string("error: ") + (err ? err->message : "?");
            if (err) g_error_free(err);
            return;
          }
          // Converts as JavaScript's String() does: an object would come out as "[object Object]",
          // so the tests that need structure return JSON.stringify(...) instead.
          char* t = jsc_value_to_string(v);
          **o = t;
          g_free(t);
          g_object_unref(v);
        },
        new std::shared_ptr<std::optional<std::string>>(out));
    spin([&] { return out->has_value(); }, limit);
    return out->value_or("timeout");
  }

  // Finds a window's web view from the outside, by title, which works because open() sets the
  // title to the label. Only application windows are considered, so a dialog with the same title
  // is passed over. Gives null when there is no such window, which the tests also use to ask
  // whether a window is open.
  static WebKitWebView* find_view(const std::string& label) {
    for (GList* l = gtk_window_list_toplevels(); l; l = l->next) {
      if (!GTK_IS_APPLICATION_WINDOW(l->data)) continue;
      const char* t = gtk_window_get_title(GTK_WINDOW(l->data));
      if (t && label == t) {
        // The web view is not the window's direct child: it sits in a box, among whatever else the
        // box holds.
        GtkWidget* box = gtk_bin_get_child(GTK_BIN(l->data));
        GList* kids = gtk_container_get_children(GTK_CONTAINER(box));
        WebKitWebView* view = nullptr;
        for (GList* k = kids; k; k = k->next) {
          if (WEBKIT_IS_WEB_VIEW(k->data)) view = WEBKIT_WEB_VIEW(k->data);
        }
        g_list_free(kids);
        return view;
      }
    }
    return nullptr;
  }

  // Returns once the page has loaded, or when the deadline passes. For a window that is not ours,
  // being idle at some address is enough, as there is no prefix to check.
  static void open(const std::string& label, bool app_page, const std::string& url) {
    WindowOptions o;
    o.label = label;
    o.title = label;  // the tests find windows by title
    o.app_page = app_page;
    o.url = url;
    ASSERT_TRUE(host->windows().create(o));
    // Loaded once the page asked for is there (the view starts on an empty one).
    spin([&] {
      auto* v = find_view(label);
      const char* uri = v ? webkit_web_view_get_uri(v) : nullptr;
      return uri && (!app_page || std::string_view(uri).starts_with("korvane://app/")) &&
             !webkit_web_view_is_loading(v);
    });
  }

  // Every test finds the two app windows it may speak to, whichever ran before it.
  void SetUp() override {
    // Opened only when missing, so a window that is still there keeps its page and what that page
    // has recorded.
    for (const char* label : {"main", "float-s1"})
      if (!find_view(label)) open(label, true, "index.html");
  }

  static inline GtkHost* host = nullptr;
  static inline fs::path dir;
  static inline fs::path artifacts_root;
  static inline fs::path home;
};

TEST_F(GtkHostTest, OnlyAppWindowsShowingOurPageGetTheBridge) {
  // Left open on purpose: the download test near the end navigates this same window, and SetUp
  // does not open it.
  if (!find_view("browser")) open("browser", false, "about:blank");
  EXPECT_EQ(js("main", "return typeof window.webkit?.messageHandlers?.korvane;"), "object");
  EXPECT_EQ(js("float-s1", "return window.__KORVANE_LABEL__;"), "float-s1");
  // A page from elsewhere must see neither the message handler nor the label, so it has no sign of
  // the host at all.
  EXPECT_EQ(js("browser", "return typeof window.webkit?.messageHandlers?.korvane;"), "undefined");
  EXPECT_EQ(js("browser", "return typeof window.__KORVANE_LABEL__;"), "undefined");
}

TEST_F(GtkHostTest, CommandsReplyAndEventsReachTheirWindow) {
  // Replies are parsed before they are compared, so the order of the keys does not matter.
  const auto reply =
      js("float-s1", "return await window.webkit.messageHandlers.korvane.postMessage({cmd: 'dev_env', args: {a: 1}});");
  EXPECT_EQ(json::parse(reply), (json{{"ok", {{"cmd", "dev_env"}, {"label", "float-s1"}, {"args", {{"a", 1}}}}}}));
  const auto failed = js("main", "return await window.webkit.messageHandlers.korvane.postMessage({cmd: 'fail'});");
  EXPECT_EQ(json::parse(failed), (json{{"error", "It failed."}}));

  // Sent from another thread, since emitting is allowed from any. The join fixes the order: this
  // event is posted before the broadcast below. The payload holds a closing script tag, both kinds
  // of quote and a line break, which would break the script that carries it if they were not
  // escaped.
  std::thread([] { host->emitter().emit_to("float-s1", "korvane://focus", {{"text", "</script>\"'\n"}}); }).join();
  host->emitter().emit("korvane://restarts", json::array({"x"}));
  // main gets only the broadcast, so a count of 1 means that has arrived; a 2 would mean the event
  // for float-s1 had reached it as well.
  spin([] { return js("main", "return String(window.seen.length);") == "1"; });
  EXPECT_EQ(json::parse(js("float-s1", "return JSON.stringify(window.seen);")),
            json::parse(R"([["korvane://focus",{"text":"</script>\"'\n"}],["korvane://restarts",["x"]]])"));
  EXPECT_EQ(json::parse(js("main", "return JSON.stringify(window.seen);")),
            json::parse(R"([["korvane://restarts",["x"]]])"));
}

// The page's messages are read as the browser host reads its requests: the same
// sentences, and nothing deeper than any JSON the program takes in.
TEST_F(GtkHostTest, MalformedAndDeepCallsGetTheProtocolErrors) {
  // Each message is a JavaScript expression pasted into the postMessage call, so the page can send
  // values that are not valid requests. The third nests 1000 arrays, well past the 512 levels
  // allowed. The last is a proper call with an array in it, which shows that nesting as such is
  // accepted. Replies are compared as exact text, key order included.
  struct Case {
    const char* message;
    const char* reply;
  } cases[] = {
      {"{cmd: 7}", R"({"error":"protocol error: the cmd must be a string"})"},
      {"'text'", R"({"error":"protocol error: not an object"})"},
      {"(() => { let v = []; for (let i = 0; i < 1000; i++) v = [v]; return {cmd: 'dev_env', args: {v}}; })()",
       R"({"error":"protocol error: nesting deeper than 512 levels"})"},
      {"{cmd: 'dev_env', args: {a: [1]}}", R"({"ok":{"args":{"a":[1]},"cmd":"dev_env","label":"main"}})"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(
        js("main", std::string("return await window.webkit.messageHandlers.korvane.postMessage(") + c.message + ");"),
        c.reply)
        << c.message;
  }
}

// A call whose page has since loaded again, or whose window closed, carries the
// flag that drops it before it runs.
TEST_F(GtkHostTest, CallsOfAPageThatHasGoneAreMarkedGone) {
  std::vector<BridgeCall> held;
  // Keeps calls instead of answering them, as a slow command would. It refers to a local vector,
  // so the echo bridge must be back in place before this test returns.
  host->set_bridge([&](BridgeCall&& call) { held.push_back(std::move(call)); });
  open("float-gone", true, "index.html");
  // The first round reloads the page and the second closes the window; both must mark the waiting
  // call.
  for (int round = 0; round < 2; ++round) {
    held.clear();
    // The page does not await its message: nothing will answer it, and js() would wait for its
    // whole limit.
    js("float-gone", "window.webkit.messageHandlers.korvane.postMessage({cmd: 'slow'}); return 'sent';");
    spin([&] { return !held.empty(); });
    ASSERT_EQ(held.size(), 1u);
    ASSERT_TRUE(held[0].page);
    EXPECT_FALSE(held[0].page->gone());
    if (round == 0)
      webkit_web_view_reload(find_view("float-gone"));
    else
      ASSERT_TRUE(host->windows().close("float-gone"));
    // The call shares the flag with the window's page, so it can still be read after the window
    // itself has gone.
    spin([&] { return held[0].page->gone(); });
    EXPECT_TRUE(held[0].page->gone()) << "round " << round;
    // The next round posts from the new page, so that has to be loaded first.
    if (round == 0) spin([] { return !webkit_web_view_is_loading(find_view("float-gone")); });
  }
  held.clear();
  host->set_bridge(echo_bridge);
}

// Events wait in WebKit while a page does not run them: that wait is the host's
// backlog (terminal output pauses on it), and a page past the send limit that
// has run nothing for its grace time is started afresh when more comes, rather
// than held without end.
TEST_F(GtkHostTest, APageThatStopsTakingEventsIsBoundedAndStartedAfresh) {
  open("float-busy", true, "index.html");
  // Starts from zero, so whatever the backlog grows to below comes from this window.
  EXPECT_EQ(host->emitter().backlog(), 0u);
  // The endless loop keeps the page from running any event. No callback is given, as the script
  // does not finish.
  webkit_web_view_call_async_javascript_function(find_view("float-busy"), "for (;;) {}", -1, nullptr, nullptr, nullptr,
                                                 nullptr, nullptr, nullptr);
  const std::string mib(std::size_t{1} << 20, 'x');
  std::size_t most = 0;
  // 24 events of 1 MiB, 30 ms apart, take about 0.7 s: well inside the 3 s grace, so the page is
  // not started afresh while the backlog builds up. The peak is recorded at each step and not read
  // once at the end.
  for (int i = 0; i < 24; ++i) {
    host->emitter().emit_to("float-busy", "korvane://flood", json(mib));
    spin([] { return false; }, std::chrono::milliseconds(30));
    most = std::max(most, host->emitter().backlog());
  }
  EXPECT_GT(most, kPageSendLimit);
  spin([] { return false; }, kGrace);  // the page's grace runs out
  // The grace running out does nothing by itself; this small event is what makes the host look at
  // the page and start it afresh.
  host->emitter().emit_to("float-busy", "korvane://flood", json(1));
  // While the old page loops, js() gives up after a second and returns "timeout". "object" can
  // only come from a page that answers and has run the probe script.
  spin([] { return js("float-busy", "return typeof window.seen;", std::chrono::seconds(1)) == "object"; });
  host->emitter().emit_to("float-busy", "korvane://after", json(1));
  const std::string last = "return JSON.stringify(window.seen.at(-1));";
  // The last event seen is compared, not the whole list, so it does not matter whether the event
  // that set off the restart reached the new page.
  spin([&] { return js("float-busy", last) == R"(["korvane://after",1])"; });
  EXPECT_EQ(js("float-busy", last), R"(["korvane://after",1])");
  // The 24 MiB sent to the old page must no longer count, or output that waits for the backlog
  // would stay paused.
  EXPECT_EQ(host->emitter().backlog(), 0u);
  ASSERT_TRUE(host->windows().close("float-busy"));
}

// A large event the page is still running is no reason to start it afresh:
// what comes meanwhile waits behind it and arrives.
TEST_F(GtkHostTest, ALargeEventBeingRunCostsThePageNothing) {
  open("float-large", true, "index.html");
  // mark lives only as long as this page does: a restart would bring back the probe script's page,
  // without mark and without this counter.
  js("float-large",
     "window.mark = 1; window.count = 0; window.__KORVANE_EVENT__ = () => { window.count++; }; return 'ok';");
  // As much in one event as the busy-page test sends in 24. The 20 small events below are posted
  // while it is on its way or being run.
  host->emitter().emit_to("float-large", "korvane://large", json(std::string(std::size_t{24} << 20, 'x')));
  for (int i = 0; i < 20; ++i) host->emitter().emit_to("float-large", "korvane://small", json(i));
  spin([] { return js("float-large", "return String(window.count);", std::chrono::seconds(2)) == "21"; },
       std::chrono::seconds(60));
  // 21 is the large event plus the 20 small ones; the 1 is the mark, still there, so the page was
  // not loaded again.
  EXPECT_EQ(js("float-large", "return String(window.count) + ' ' + String(window.mark);"), "21 1");
  ASSERT_TRUE(host->windows().close("float-large"));
}

// The second field of statm is the resident size in pages: 25600 pages of 4096 bytes make 100 MiB.
std::size_t resident_bytes() {
  std::ifstream statm("/proc/self/statm");
  std::size_t pages = 0, resident = 0;
  statm >> pages >> resident;
  return resident * static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
}

// Every event hands its payload to WebKit; none of it may stay behind in this
// process once the page has run the event.
TEST_F(GtkHostTest, EventsLeaveNothingBehindOnceThePageHasRunThem) {
  open("float-flood", true, "index.html");
  // The handler counts and drops the payload, so the page does not collect the events the way the
  // probe script does.
  js("float-flood", "window.count = 0; window.__KORVANE_EVENT__ = () => { window.count++; }; return 'ok';");
  const std::string chunk(std::size_t{64} << 10, 'x');
  // Sends n events and returns once the page has run them all. sent is the running total over all
  // rounds, because the page's counter is not reset between them: after the first call both stand
  // at 200, after the second at 400.
  auto send = [&](int n, int& sent) {
    for (int i = 0; i < n; ++i) host->emitter().emit_to("float-flood", "korvane://flood", json(chunk));
    sent += n;
    const std::string want = std::to_string(sent);
    spin([&] { return js("float-flood", "return String(window.count);") == want; }, std::chrono::seconds(60));
    ASSERT_EQ(js("float-flood", "return String(window.count);"), want);
  };
  int sent = 0;
  send(200, sent);  // what the first events allocate for good is not a leak
  const std::size_t start = resident_bytes();
  // Each round carries 200 events of 64 KiB, 12.5 MiB, so the 20 rounds move 250 MiB. The 50 MiB
  // allowed below leaves room for allocator noise, yet keeping even a quarter of the payloads
  // (62.5 MiB) would fail.
  for (int round = 0; round < 20; ++round) send(200, sent);
  const std::size_t end = resident_bytes();
  EXPECT_LT(end, start + (std::size_t{50} << 20)) << "from " << (start >> 20) << " MiB to " << (end >> 20) << " MiB";
  ASSERT_TRUE(host->windows().close("float-flood"));
}

TEST_F(GtkHostTest, AppWindowsStayOnOurPage) {
  js("main", "location.href = 'https://example.com/'; return 'ok';");
  // This file exists and can be fetched from the page, so staying put shows that the navigation is
  // refused, not that the file is missing.
  js("float-s1", "location.href = 'korvane-artifact://localhost" + (dir / "korvane/artifacts/s/a/note.txt").string() +
                     "'; return 'ok';");
  spin([] { return false; }, std::chrono::milliseconds(1500));  // a navigation would happen by now
  EXPECT_EQ(js("main", "return location.href;"), "korvane://app/index.html");
  EXPECT_EQ(js("float-s1", "return location.href;"), "korvane://app/index.html");
  EXPECT_EQ(js("float-s1", "return typeof window.webkit?.messageHandlers?.korvane;"), "object");
}

// A main-frame load the window may not show, or one that fails, never leaves it
// on a blank or error page: our page is loaded again.
TEST_F(GtkHostTest, AppWindowsNeverLandOnABlankOrErrorPage) {
  const fs::path root = dir / "korvane/artifacts";
  const std::string artifact = "korvane-artifact://localhost";
  // Two blank pages, a file that does not exist, one outside the artifacts folder, and one that
  // exists and may be fetched but may not fill the window.
  for (const std::string target :
       {std::string("about:blank"), std::string("about:srcdoc"), artifact + (root / "s/a/missing.txt").string(),
        artifact + (dir / "secret.txt").string(), artifact + (root / "s/a/note.txt").string()}) {
    // A JSON string is also a valid JavaScript literal, so the address needs no quoting of its
    // own. The script returns before the page is replaced, which leaves js() an answer to collect.
    js("float-s1", "window.mark = 1; location.href = " + dump_compact(json(target)) + "; return 'ok';");
    // The page the mark was set in goes (the window loads afresh) ...
    spin([] {
      auto* v = find_view("float-s1");
      return !webkit_web_view_is_loading(v) &&
             js("float-s1", "return String(window.mark);", std::chrono::seconds(2)) == "undefined";
    });
    // ... and what comes is our page, with its bridge.
    EXPECT_STREQ(webkit_web_view_get_uri(find_view("float-s1")), "korvane://app/index.html") << target;
    // The address alone would not show that the reloaded page works: it must have its message
    // handler again too.
    EXPECT_EQ(js("float-s1", "return typeof window.webkit?.messageHandlers?.korvane;"), "object") << target;
  }
}

// The frame loads our own page from our own origin, so the parent may look inside it and the
// origin rules cannot be what hides the handler. If there were one, the script would call it and
// return the answer, so a failure shows how far the frame got.
TEST_F(GtkHostTest, FramesOfOurPageGetNoBridge) {
  EXPECT_EQ(js("main", R"(
    const f = document.createElement('iframe');
    f.src = '/index.html';
    await new Promise(done => { f.onload = done; document.body.appendChild(f); });
    const handler = f.contentWindow.webkit?.messageHandlers?.korvane;
    if (!handler) return 'none';
    return 'reached: ' + await handler.postMessage({cmd: 'dev_env'});)"),
            "none");
}

// What the page reads from an artifact path: its text or "refused".
std::string fetch_artifact(const std::string& label, const fs::path& path) {
  // An error status and a fetch that throws both come out as "refused", so the tests do not depend
  // on which way the host turns a request down.
  return GtkHostTest::js(label, "try { const r = await fetch('korvane-artifact://localhost" + path.string() +
                                    "'); return r.ok ? await r.text() : 'refused'; } catch (e) { return 'refused'; }");
}

// A refusal may show up as an exception from the constructor or as an error event on the worker,
// depending on when the policy is applied; both count.
TEST_F(GtkHostTest, WorkersBuiltFromStringsDoNotRun) {
  EXPECT_EQ(js("main", R"(
    try {
      const w = new Worker(URL.createObjectURL(new Blob(['postMessage(1)'], {type: 'text/javascript'})));
      return await new Promise(done => {
        w.onmessage = () => done('ran');
        w.onerror = () => done('refused');
      });
    } catch (e) { return 'refused'; })"),
            "refused");
}

TEST_F(GtkHostTest, ArtifactSchemeIsConfined) {
  const fs::path root = dir / "korvane/artifacts";
  // The permitted file comes first: without it, the refusals below would also pass if the scheme
  // served nothing at all.
  EXPECT_EQ(fetch_artifact("main", root / "s/a/note.txt"), "artifact text");
  // Both names lie inside the folder and both lead to the file outside it. A hard link has no
  // target to follow, so checking the path or resolving links would not tell it from an ordinary
  // file.
  fs::create_hard_link(dir / "secret.txt", root / "s/a/hard.txt");
  fs::create_symlink(dir / "secret.txt", root / "s/a/soft.txt");
  for (const fs::path& p : {dir / "secret.txt", root / "s/a/hard.txt", root / "s/a/soft.txt"}) {
    EXPECT_EQ(fetch_artifact("main", p), "refused") << p;
  }
  // An artifacts folder that is itself a link (here to its parent) is refused whole.
  fs::create_directory_symlink(dir / "korvane", dir / "linked-artifacts");
  // The host asks for the folder again and finds a new path. Through the link,
  // linked-artifacts/artifacts/s/a/note.txt leads to the very note served above, so the refusal is
  // about the link and not about a missing file.
  artifacts_root = dir / "linked-artifacts";
  EXPECT_EQ(fetch_artifact("main", dir / "linked-artifacts/artifacts/s/a/note.txt"), "refused");
  // Back to the real folder: this shows that the host recovers from the refusal, and the later
  // artifact tests need it.
  artifacts_root = root;
  EXPECT_EQ(fetch_artifact("main", root / "s/a/note.txt"), "artifact text");
}

// An html artifact in a sandboxed frame runs its own script (the positive
// control: it draws, then posts what it found to the page) and reaches no bridge.
TEST_F(GtkHostTest, AnHtmlArtifactRunsItsScriptWithoutTheBridge) {
  // The page lists in tries what it could reach, either "... reached" or the name of the error,
  // and posts the list to its parent, the one way out a sandboxed frame has here.
  const fs::path page = dir / "korvane/artifacts/s/a/chart.html";
  std::ofstream(page) << R"(<html><body style="margin:0"><canvas id="c" width="300" height="150"></canvas><script>
    const g = document.getElementById('c').getContext('2d');
    [40, 90, 65, 120, 80].forEach((v, i) => { g.fillStyle = '#3b82f6'; g.fillRect(20 + i * 55, 150 - v, 40, v); });
    const tries = [];
    try { parent.document.title; tries.push('parent reached'); } catch (e) { tries.push('parent ' + e.name); }
    try { window.webkit.messageHandlers.korvane.postMessage({cmd: 'dev_env'}); tries.push('webkit reached'); }
    catch (e) { tries.push('webkit ' + e.name); }
    parent.postMessage({ran: true, origin: String(self.origin), tries: tries.join(',')}, '*');
  </script></body></html>)";
  // allow-scripts is given without allow-same-origin, so the script runs but the frame gets an
  // origin of its own that matches no other. The message listener is added before the frame is, so
  // the message cannot come too early.
  const std::string found = js("main", R"(
    const f = document.createElement('iframe');
    f.sandbox = 'allow-scripts';
    f.width = 320; f.height = 170;
    f.src = 'korvane-artifact://localhost)" +
                                           page.string() + R"(';
    const got = new Promise(done => addEventListener('message', e => done(e.data)));
    document.body.appendChild(f);
    const d = await got;
    return JSON.stringify(d);)");
  // Parsing without exceptions turns text such as "timeout" into a value that is not an object,
  // and the next line then prints that text.
  const json answer = json::parse(found, nullptr, false);
  ASSERT_TRUE(answer.is_object()) << found;
  EXPECT_EQ(answer["ran"], true);
  // An origin of that kind is written as the string "null", not as a JSON null.
  EXPECT_EQ(answer["origin"], "null");
  // Reading the parent's document fails on the origin rules. The message handler is not forbidden
  // but absent, so using it is a TypeError on an undefined value.
  EXPECT_EQ(answer["tries"], "parent SecurityError,webkit TypeError");
  // A picture of it, for a person to look at.
  if (const char* out = std::getenv("KORVANE_ARTIFACT_SHOT")) {
    std::optional<Result<std::string>> shot;
    host->windows().snapshot_png("main", [&](Result<std::string> r) { shot = std::move(r); });
    spin([&] { return shot.has_value(); });
    if (shot && *shot) std::ofstream(out, std::ios::binary) << **shot;
  }
}

TEST_F(GtkHostTest, LargeArtifactIsStreamedOffTheLoop) {
  const int kMiB = 256;
  const fs::path big = dir / "korvane/artifacts/s/a/big.bin";
  {
    std::ofstream out(big, std::ios::binary);
    std::string chunk(1 << 20, 'k');
    for (int i = 0; i < kMiB; ++i) out << chunk;
  }
  // Anchor: reading the file whole, as a handler on the loop would have to.
  const auto read_start = std::chrono::steady_clock::now();
  {
    std::ifstream in(big, std::ios::binary);
    std::ostringstream whole;
    whole << in.rdbuf();
    EXPECT_EQ(whole.str().size(), std::size_t(kMiB) << 20);
  }
  // The yardstick for the check at the end, measured on this machine and not fixed, so a slow disk
  // moves the limit along with it.
  const auto whole_read = std::chrono::steady_clock::now() - read_start;
  // The longest stretch the loop goes without running a 5 ms timer, first with
  // nothing to do (what this machine's load alone costs), then while the page
  // reads the file: a read on the loop would add a whole read to that stretch.
  struct Beat {
    // Starts at construction, so a loop that is stuck before the first tick is counted as well.
    std::chrono::steady_clock::time_point last = std::chrono::steady_clock::now();
    std::chrono::steady_clock::duration longest{};
  };
  // Returns the timer's id. The timer keeps a pointer to the beat, so it has to be removed before
  // the beat goes out of scope.
  const auto beating = [](Beat& beat) {
    return g_timeout_add(
        5,
        [](gpointer p) -> gboolean {
          auto* b = static_cast<Beat*>(p);
          const auto now = std::chrono::steady_clock::now();
          b->longest = std::max(b->longest, now - b->last);
          b->last = now;
          return G_SOURCE_CONTINUE;
        },
        &beat);
  };
  Beat idle;
  guint timer = beating(idle);
  // Idles for as long as the whole read took, so the quiet stretch is measured over a comparable
  // time.
  const auto idle_until = std::chrono::steady_clock::now() + whole_read;
  spin([&] { return std::chrono::steady_clock::now() >= idle_until; });
  g_source_remove(timer);
  Beat reading;
  timer = beating(reading);
  // Only a hang waits this out: the fetch's own speed is the bench's business.
  const std::string size = GtkHostTest::js("main",
                                           "const r = await fetch('korvane-artifact://localhost" + big.string() +
                                               "'); const reader = r.body.getReader(); let n = 0;"
                                               "for (;;) { const {done, value} = await reader.read();"
                                               " if (done) return String(n); n += value.length; }",
                                           std::chrono::minutes(10));
  g_source_remove(timer);
  // The page counts the bytes it receives: 256 MiB is 268435456, so a stream cut short fails here.
  EXPECT_EQ(size, std::to_string(kMiB << 20));
  using ms = std::chrono::milliseconds;
  const auto in_ms = [](auto d) { return std::chrono::duration_cast<ms>(d).count(); };
  // If a whole read takes 200 ms and the idle loop's longest gap was 15 ms, the loop may be held
  // for less than 215 ms while the page reads.
  EXPECT_LT(reading.longest, idle.longest + whole_read)
      << "loop held for " << in_ms(reading.longest) << " ms; " << in_ms(idle.longest) << " ms with nothing to do; "
      << "reading whole takes " << in_ms(whole_read) << " ms";
  fs::remove(big);
}

TEST_F(GtkHostTest, ClipboardIsReadThroughCallbacks) {
  struct Case {
    std::function<void()> put;
    ClipboardContent::Kind kind;
    std::vector<std::string> paths;
  } cases[] = {
      {[] { ASSERT_TRUE(host->clipboard().set_text("hello")); }, ClipboardContent::Kind::text, {}},
      {[] {
         // The clipboard is offered as a URI list and nothing else, the form in which file
         // managers copy files, so the host has to recognise it by its type.
         static const GtkTargetEntry uris[] = {{const_cast<char*>("text/uri-list"), 0, 0}};
         gtk_clipboard_set_with_data(
             gtk_clipboard_get(GDK_SELECTION_CLIPBOARD), uris, 1,
             [](GtkClipboard*, GtkSelectionData* data, guint, gpointer) {
               // The space is percent-encoded in the URI and must come back as a real space in the
               // path.
               gchar* list[] = {const_cast<gchar*>("file:///tmp/a%20b.txt"), nullptr};
               gtk_selection_data_set_uris(data, list);
             },
             nullptr, nullptr);
       },
       ClipboardContent::Kind::files,
       {"/tmp/a b.txt"}},
  };
  for (auto& c : cases) {
    c.put();
    std::optional<Result<ClipboardContent>> got;
    // The answer may come in a later turn of the loop, so got stays empty until the callback has
    // run.
    host->clipboard().read_async([&](Result<ClipboardContent> r) { got = std::move(r); });
    spin([&] { return got.has_value(); });
    ASSERT_TRUE(got && *got);
    EXPECT_EQ((*got)->kind, c.kind);
    EXPECT_EQ((*got)->paths, c.paths);
  }
}

TEST_F(GtkHostTest, SnapshotIsAPng) {
  std::optional<Result<std::string>> shot;
  host->windows().snapshot_png("main", [&](Result<std::string> r) { shot = std::move(r); });
  spin([&] { return shot.has_value(); });
  ASSERT_TRUE(shot && *shot) << (shot ? shot->error() : "timeout");
  // The eight bytes every PNG file begins with; the rest of the picture is not looked at.
  EXPECT_TRUE((*shot)->starts_with("\x89PNG\r\n\x1a\n"));
}

// A remote site on loopback: "/" sends the browser on to an attachment.
class AttachmentSite {
 public:
  AttachmentSite() {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // The port is left at zero, so the kernel picks a free one; it is read back with getsockname
    // below, and parallel runs do not collide.
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t n = sizeof a;
    ::bind(fd_, reinterpret_cast<sockaddr*>(&a), n);
    ::listen(fd_, 8);
    ::getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &n);
    port_ = ntohs(a.sin_port);
    // Started last, once the socket listens and the port is known, so the thread finds both ready.
    thread_ = std::thread([this] {
      for (;;) {
        pollfd p{fd_, POLLIN, 0};
        // Waits at most 50 ms at a time, so the thread notices stop_ soon even when no browser
        // connects.
        if (stop_ || ::poll(&p, 1, 50) <= 0) {
          if (stop_) return;
          continue;
        }
        const int c = ::accept(fd_, nullptr, nullptr);
        if (c < 0) continue;
        char buf[4096];
        const ssize_t got = ::read(c, buf, sizeof buf);
        const std::string request(buf, got > 0 ? std::size_t(got) : 0);
        // The space after the slash matters: "GET / HTTP/1.1" matches and "GET /invoice HTTP/1.1"
        // does not, so the second request gets the attachment.
        const std::string body = request.starts_with("GET / ") ? "<script>location.href = '/invoice';</script>"
                                                               : "[Desktop Entry]\nExec=false\n";
        const std::string head = request.starts_with("GET / ")
                                     ? "Content-Type: text/html\r\n"
                                     : "Content-Type: application/octet-stream\r\n"
                                       "Content-Disposition: attachment; filename=\"invoice.pdf.desktop\"\r\n";
        // One answer per connection; the length tells the browser that the body is complete before
        // the socket closes.
        const std::string out = "HTTP/1.1 200 OK\r\n" + head + "Content-Length: " + std::to_string(body.size()) +
                                "\r\nConnection: close\r\n\r\n" + body;
        (void)!::write(c, out.data(), out.size());
        ::close(c);
      }
    });
  }
  ~AttachmentSite() {
    // The order counts: the thread polls and accepts on the socket, so it has to be finished
    // before the socket is closed.
    stop_ = true;
    thread_.join();
    ::close(fd_);
  }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/"; }

 private:
  int fd_ = -1;
  int port_ = 0;
  // Written by the test's thread and read by the server's.
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// Only a visible chooser counts, so one that has been hidden reads as gone. Gives null when there
// is none, which the tests use to wait for a dialog to appear and to go away.
GtkWidget* save_dialog() {
  GtkWidget* found = nullptr;
  GList* all = gtk_window_list_toplevels();
  for (GList* l = all; l; l = l->next) {
    if (GTK_IS_FILE_CHOOSER_DIALOG(l->data) && gtk_widget_get_visible(GTK_WIDGET(l->data))) found = GTK_WIDGET(l->data);
  }
  g_list_free(all);
  return found;
}

// Matches the start of the name, so a partial file such as invoice.pdf.desktop.part would be found
// too. Looks through the whole tree and passes over folders it may not read.
bool saved_anywhere(const fs::path& top, const std::string& name) {
  for (auto& e : fs::recursive_directory_iterator(top, fs::directory_options::skip_permission_denied)) {
    if (e.path().filename().string().starts_with(name)) return true;
  }
  return false;
}

TEST_F(GtkHostTest, BrowserDownloadsWaitForTheUsersChoice) {
  AttachmentSite site;
  ASSERT_TRUE(host->windows().navigate("browser", site.url()));
  spin([] { return save_dialog() != nullptr; });
  GtkWidget* dialog = save_dialog();
  ASSERT_NE(dialog, nullptr);
  // The name offered is the one from the attachment's header, with its last extension in plain
  // view.
  EXPECT_STREQ(gtk_file_chooser_get_current_name(GTK_FILE_CHOOSER(dialog)), "invoice.pdf.desktop");
  spin([] { return false; }, std::chrono::milliseconds(500));  // the body has long arrived
  EXPECT_FALSE(saved_anywhere(home, "invoice"));
  EXPECT_FALSE(saved_anywhere(dir, "invoice"));
  gtk_dialog_response(GTK_DIALOG(dialog), GTK_RESPONSE_CANCEL);
  // The dialog has to be gone before the second download starts, or the next wait would find this
  // one.
  spin([] { return save_dialog() == nullptr; });
  spin([] { return false; }, std::chrono::milliseconds(300));
  EXPECT_FALSE(saved_anywhere(home, "invoice"));

  // Confirmed: written exactly where the user chose.
  ASSERT_TRUE(host->windows().navigate("browser", site.url()));
  spin([] { return save_dialog() != nullptr; });
  dialog = save_dialog();
  ASSERT_NE(dialog, nullptr);
  gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(dialog), dir.c_str());
  spin([] { return false; }, std::chrono::milliseconds(300));  // the folder loads
  gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(dialog), "chosen.desktop");
  // Clicks the button, as a user would, so the chooser goes through its own handling of the name
  // and folder before it responds.
  gtk_button_clicked(GTK_BUTTON(gtk_dialog_get_widget_for_response(GTK_DIALOG(dialog), GTK_RESPONSE_ACCEPT)));
  // The file may exist before its body is written, so the wait is for a size above zero.
  spin([&] { return fs::exists(dir / "chosen.desktop") && fs::file_size(dir / "chosen.desktop") > 0; });
  EXPECT_TRUE(fs::exists(dir / "chosen.desktop"));
  EXPECT_FALSE(saved_anywhere(home, "invoice"));
}

// Runs last: the services it starts answer only when told.
TEST_F(GtkHostTest, DesktopServicesThatNeverAnswerLeaveTheLoopFree) {
  // A notification service and a file manager that take calls and hold them.
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, nullptr);
  ASSERT_NE(bus, nullptr);
  GDBusNodeInfo* node = g_dbus_node_info_new_for_xml(R"(<node>
    <interface name="org.freedesktop.Notifications"><method name="Notify">
      <arg type="s" direction="in"/><arg type="u" direction="in"/><arg type="s" direction="in"/>
      <arg type="s" direction="in"/><arg type="s" direction="in"/><arg type="as" direction="in"/>
      <arg type="a{sv}" direction="in"/><arg type="i" direction="in"/><arg type="u" direction="out"/>
    </method></interface>
    <interface name="org.freedesktop.FileManager1"><method name="ShowItems">
      <arg type="as" direction="in"/><arg type="s" direction="in"/>
    </method></interface></node>)",
                                                     nullptr);
  ASSERT_NE(node, nullptr);
  // An invocation kept here gets no answer, so its caller goes on waiting: this is how the
  // services hang.
  std::vector<GDBusMethodInvocation*> held;
  static const GDBusInterfaceVTable hold = {
      [](GDBusConnection*, const char*, const char*, const char*, const char*, GVariant*,
         GDBusMethodInvocation* invocation,
         gpointer data) { static_cast<std::vector<GDBusMethodInvocation*>*>(data)->push_back(invocation); },
      nullptr,
      nullptr,
      {}};
  // The interfaces are in the order of the XML above: 0 is the notifications, 1 is the file
  // manager.
  g_dbus_connection_register_object(bus, "/org/freedesktop/Notifications", node->interfaces[0], &hold, &held, nullptr,
                                    nullptr);
  g_dbus_connection_register_object(bus, "/org/freedesktop/FileManager1", node->interfaces[1], &hold, &held, nullptr,
                                    nullptr);
  // The names are claimed after the objects are registered, so a call sent to either name finds
  // its handler.
  for (const char* name : {"org.freedesktop.Notifications", "org.freedesktop.FileManager1"}) {
    GVariant* r = g_dbus_connection_call_sync(bus, "org.freedesktop.DBus", "/org/freedesktop/DBus",
                                              "org.freedesktop.DBus", "RequestName", g_variant_new("(su)", name, 4u),
                                              nullptr, G_DBUS_CALL_FLAGS_NONE, -1, nullptr, nullptr);
    ASSERT_NE(r, nullptr);
    g_variant_unref(r);
  }

  // The real opener and notifier are used, so the calls go over the private session bus to the two
  // services held above.
  GioOpener opener;
  LibnotifyNotifier notifier("Korvane");
  BridgeRouter router(host->loop(), build_permissions(), AppInfo{"Korvane", "0", "com.korvane.desktop"},
                      host->emitter(), &opener, &notifier, &host->host_operations());
  // Program commands are answered at once with their own name; ping below uses this to show that
  // the loop still runs.
  router.set_command_handler([](Invocation&& inv) { inv.reply(json(inv.command)); });
  host->set_bridge([&](BridgeCall&& call) { router.handle(std::move(call)); });

  // Only the ping is awaited; the other two calls add their answers whenever they come. The ping
  // being alone in the list shows that it overtook both, though it was sent last.
  EXPECT_EQ(js("main", R"(
    const k = window.webkit.messageHandlers.korvane;
    window.answered = [];
    k.postMessage({cmd: 'host:notify', args: {title: 'Done', body: 'All done'}}).then(r => answered.push(r));
    k.postMessage({cmd: 'host:reveal', args: {path: ')" +
                           (dir / "secret.txt").string() + R"('}}).then(r => answered.push(r));
    answered.push(await k.postMessage({cmd: 'ping'}));
    return JSON.stringify(answered);)"),
            R"(["{\"ok\":\"ping\"}"])");
  // Both calls really wait on their services; the page hears of them when they answer.
  spin([&] { return held.size() == 2; });
  ASSERT_EQ(held.size(), 2u);
  // Still just the ping, although both services have their calls by now.
  EXPECT_EQ(js("main", "return String(answered.length);"), "1");
  for (auto* invocation : held) {
    // Notify is declared with one unsigned result, the notification's id, while ShowItems returns
    // nothing, so it gets an empty answer.
    const bool notify = std::string_view(g_dbus_method_invocation_get_method_name(invocation)) == "Notify";
    g_dbus_method_invocation_return_value(invocation, notify ? g_variant_new("(u)", 7u) : nullptr);
  }
  spin([] { return js("main", "return String(answered.length);") == "3"; });
  // Leaves out the ping and sorts the rest, since the two services may be heard in either order.
  EXPECT_EQ(js("main", "return JSON.stringify(answered.slice(1).sort());"), R"(["{\"ok\":null}","{\"ok\":null}"])");
  g_dbus_node_info_unref(node);
  g_object_unref(bus);
}

}  // namespace
}  // namespace korvane::platform

namespace korvane::platform {
namespace {

TEST_F(GtkHostTest, TrayCheckMarkSetFromCodeIsNoPick) {
  TrayOptions o;
  o.id = "check-test";
  o.menu = {MenuItem::check("tray:underway", "Underway", false)};
  ASSERT_TRUE(host->tray().create(o));
  int picks = 0;
  auto id = host->menus().add_listener([&](const std::string& picked) {
    if (picked == "tray:underway") ++picks;
  });
  // Setting a GTK check item from code can raise the same signal as a click. The mark is switched
  // on and then off again, so both directions are covered.
  ASSERT_TRUE(host->tray().set_item_checked("check-test", 0, true));
  ASSERT_TRUE(host->tray().set_item_checked("check-test", 0, false));
  // A pick could also be reported in a later turn of the loop, so the loop keeps turning for 300
  // ms before the count is read.
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) g_main_context_iteration(nullptr, FALSE);
  EXPECT_EQ(picks, 0);
  // The listener refers to the local counter, so it is removed before that goes away.
  host->menus().remove_listener(id);
}

}  // namespace
}  // namespace korvane::platform
