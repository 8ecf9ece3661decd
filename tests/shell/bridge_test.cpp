// The page bridge in a real WebKit view showing the test page: answers reach the page unchanged and in
// key order, an unanswered call rejects, events arrive in order, and the page stays inside its policy.
#include <gtest/gtest.h>

#include <gtk/gtk.h>

#include <memory>

#include "core/command_dispatcher.hpp"
#include "shell/desktop/folder_drop.hpp"
#include "shell/page/bridge.hpp"
#include "shell/page/embedded_files.hpp"
#include "shell/page/page_slot.hpp"
#include "shell/page/page_view.hpp"
#include "shell/window/shell_host.hpp"
#include "shell_test_support.hpp"
#include "test_support.hpp"

namespace tarvel::shell {

// Generated from tests/fixtures/page at build time.
const EmbeddedTable& test_page_files();

namespace {

using namespace std::chrono_literals;

using core::CommandKind;
using core::CommandResult;
using core::Json;

// Holds non-ASCII text, quotes, markup, a line break and a backslash, so any escaping, re-encoding
// or trimming on the way to the page shows up when the whole string is compared.
constexpr const char* kExactError = "启动失败: \"quoted\" <b>not html</b>\nsecond line \\ end";

// The three commands cover a failing answer, a record whose key order matters, and events emitted
// ahead of an answer. The tests name them as strings, so a rename here must be made in the scripts
// too.
core::CommandRegistry test_registry() {
  core::CommandRegistry registry;
  registry.add<>("fail_exact", CommandKind::immediate, {},
                 [](core::CommandContext&) -> CommandResult { return std::unexpected(kExactError); });
  // The keys are deliberately out of alphabetical order, also inside zeta (b before a), so a step
  // that sorted them would change the text the page sees.
  registry.add<>("ordered", CommandKind::asynchronous, {}, [](core::CommandContext&) -> CommandResult {
    return Json{{"running", true},       {"pid", 42},    {"url", "http://127.0.0.1:8080"},
                {"urls", Json::array()}, {"port", 8080}, {"zeta", Json{{"b", 1}, {"a", 2}}}};
  });
  // The count is a string, so callers pass "10000" and not 10000. Every event is emitted before
  // the command returns: a count of "3" emits 0, 1 and 2, then answers null.
  registry.add<std::string>("burst", CommandKind::asynchronous, {"count"},
                            [](core::CommandContext& ctx, std::string count) -> CommandResult {
                              for (int i = 0; i < std::stoi(count); ++i) ctx.emitter.emit("tick", i);
                              return Json(nullptr);
                            });
  return registry;
}

// Runs an async function body in the page; its value comes back as JSON text read here.
Json run_script(WebKitWebView* view, const std::string& body) {
  // Filled in by the callback through the user data pointer. The flag is separate from the text so
  // that a finished script is told apart from one still running.
  struct Outcome {
    bool done = false;
    std::string text;
  } outcome;
  // The inner async function lets a body use both await and return. The body is pasted in on one
  // line with the closing brace, so it must not end in a // comment. A body returning undefined
  // gives text that is not JSON.
  const std::string wrapped = "const value = await (async () => {" + body + "})(); return JSON.stringify(value);";
  webkit_web_view_call_async_javascript_function(
      view, wrapped.c_str(), -1, nullptr, nullptr, nullptr, nullptr,
      [](GObject* view, GAsyncResult* result, gpointer data) {
        auto* out = static_cast<Outcome*>(data);
        GError* error = nullptr;
        // A script that throws gives a null value and sets the error instead. The value, its text
        // and the error are all owned here and released in their own branch.
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(view), result, &error);
        if (value != nullptr) {
          gchar* text = jsc_value_to_string(value);
          out->text = text;
          g_free(text);
          g_object_unref(value);
        } else {
          // Dumped as a JSON string so the parse below accepts it, and the failure message turns
          // up in the test's comparison.
          out->text = Json(std::string("script failed: ") + error->message).dump();
          g_error_free(error);
        }
        out->done = true;
      },
      &outcome);
  // WebKit delivers the result through the main loop, so the loop has to turn here; simply
  // blocking would never let the callback run.
  test::spin_until([&] { return outcome.done; }, 20s);
  // Parsing without exceptions turns unreadable text into a discarded value, which fails the
  // caller's comparison instead of throwing out of the test.
  return outcome.done ? Json::parse(outcome.text, nullptr, false) : Json("timed out");
}

// The toolkit's font setting while the suite's view is made: a quote in it must not break the page's sheet.
constexpr const char* kDesktopFont = R"(Desk "Face", Sans 11)";

// One view for the whole suite: WebKit's processes take a while to start.
class BridgeTest : public testing::Test {
 protected:
  // Member order matters: the dispatcher is built from the registry, state, host and locations,
  // and locations from the scratch folder, so each must be declared before what uses it. The
  // bridge, page and window are made later, in the suite's set-up.
  struct World {
    test::ScratchDir scratch;
    ShellHost host;
    core::AppState state;
    core::Locations locations = test::locations_for(scratch / "app/tarvel-gui", scratch.path());
    core::CommandRegistry registry = test_registry();
    // The same host object is passed twice, once as the emitter for core events and once as the
    // host commands talk to.
    core::CommandDispatcher dispatcher{registry, {state, host, host, locations}};
    std::unique_ptr<Bridge> bridge;
    std::unique_ptr<PageView> page;
    GtkWidget* window = nullptr;
  };
  static inline World* world = nullptr;

  // Runs once before the first test. Without a display it leaves the world null, and SetUp then
  // fails each test before its body can touch it. The bridge comes first because both the host and
  // the page are given it.
  static void SetUpTestSuite() {
    if (!test::have_display()) return;
    world = new World;
    world->bridge = std::make_unique<Bridge>(
        world->dispatcher,
        [](const std::string& name, const Json&, Bridge::Reply reply) {
          // A service that loses its answer: the page must still hear back.
          if (name == "shell:app_version") return;
          // The prefix proves that a call got as far as this handler; a call refused earlier never
          // yields it.
          reply(Json("served " + name));
        },
        "main");
    world->host.attach(world->bridge.get(), nullptr);  // core events go to the page, as in the program
    PageViewSettings settings{world->scratch / "webdata", world->scratch / "webcache", {"zh-CN", "en-US"}, false};
    g_object_set(gtk_settings_get_default(), "gtk-font-name", kDesktopFont, nullptr);
    world->page = std::make_unique<PageView>(test_page_files(), settings, *world->bridge);
    world->window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_container_add(GTK_CONTAINER(world->window), GTK_WIDGET(world->page->view()));
    gtk_widget_show_all(world->window);
    world->page->load_start_document();
  }

  // Polls because loading goes on in the main loop. The script yields an empty string while the
  // body or its ready mark is absent. A failed assertion here keeps the test body from running.
  void SetUp() override {
    ASSERT_TRUE(test::have_display()) << "these tests need a display (run them under Xvfb)";
    ASSERT_TRUE(test::spin_until([] { return run("return document.body?.dataset.ready ?? ''") == "yes"; }, 20s))
        << "the test page did not finish loading";
  }

  // Every test using this shares one loaded page, so globals and listeners left by one test are
  // still there for the next.
  static Json run(const std::string& body) { return run_script(world->page->view(), body); }
};

// Covers three sources of failure: the command itself, an unknown name and a missing key. Each
// must reject with a plain string, not an Error object. The empty burst call is stopped by the key
// check, before its handler would read the count.
TEST_F(BridgeTest, CommandErrorReachesThePageUnchanged) {
  const Json rejected = run(R"(
    try { await window.__TARVEL__.invoke("fail_exact", {}); return "resolved"; }
    catch (error) { return { type: typeof error, text: error }; })");
  EXPECT_EQ(rejected["type"], "string");
  EXPECT_EQ(rejected["text"], kExactError);
  EXPECT_EQ(run(R"(try { await window.__TARVEL__.invoke("no_such"); } catch (e) { return e; })"),
            "command no_such not found");
  EXPECT_EQ(run(R"(try { await window.__TARVEL__.invoke("burst", {}); } catch (e) { return e; })"),
            "command burst missing required key count");
}

// The page stringifies the record itself and the test compares text, since JSON.stringify writes
// such keys in the order they were added.
TEST_F(BridgeTest, RecordsKeepTheirKeyOrder) {
  EXPECT_EQ(run(R"(return JSON.stringify(await window.__TARVEL__.invoke("ordered"));)"),
            R"({"running":true,"pid":42,"url":"http://127.0.0.1:8080","urls":[],"port":8080,"zeta":{"b":1,"a":2}})");
}

TEST_F(BridgeTest, AnUnansweredCallRejectsAndNeverResolvesUndefined) {
  EXPECT_EQ(run(R"(
    try { const value = await window.__TARVEL__.invoke("shell:app_version"); return ["resolved", String(value)]; }
    catch (error) { return ["rejected", error]; })"),
            Json::array({"rejected", "the shell dropped this call without an answer"}));
  // JSON.stringify throws a TypeError on a BigInt. The page must still see a string, as with any
  // other rejection.
  EXPECT_EQ(run(R"(try { await window.__TARVEL__.invoke("ordered", { big: 1n }); } catch (e) { return typeof e; })"),
            "string");
}

// Each answer is read raw, with its leading sign: + before a result, - before an error.
TEST_F(BridgeTest, CallsAreBoundedInSizeAndNestingAndAnsweredEitherWay) {
  // Posted raw, as a hostile page could: the page's own invoke would stringify the arguments first.
  const auto post = [](const std::string& build_args) {
    // The argument is a script expression that yields JSON text. For depth(2) it yields [[]], and
    // the posted call is {"name":"ordered","args":{"deep":[[]]}}.
    return run("const args = " + build_args + R"(;
      const call = '{"name":"ordered","args":{"deep":' + args + '}}';
      return await window.webkit.messageHandlers.tarvel.postMessage(call);)");
  };
  // The brackets are repeated inside the page, so the script sent there stays short even for
  // 50,000 levels.
  const std::string nested = "'['.repeat(N) + ']'.repeat(N)";
  const auto depth = [&](int n) { return "((N) => " + nested + ")(" + std::to_string(n) + ")"; };
  struct Case {
    const char* name;
    std::string args;
    std::string answer_start;
  } cases[] = {
      {"nested 10 deep", depth(10), "+{\"running\":true"},
      {"nested 1,000 deep", depth(1000), "-malformed call: nested deeper than 64 levels"},
      {"nested 50,000 deep", depth(50000), "-malformed call: nested deeper than 64 levels"},
      {"2 MiB", "'\"' + 'a'.repeat(2 * 1024 * 1024) + '\"'", "-call refused: larger than 1048576 bytes"},
  };
  for (const auto& c : cases) {
    const Json answer = post(c.args);
    // Checked first because reading a non-string value as a string would throw and end the loop
    // before the remaining cases.
    ASSERT_TRUE(answer.is_string()) << c.name << ": " << answer.dump();
    EXPECT_TRUE(answer.get<std::string>().starts_with(c.answer_start))
        << c.name << ": " << answer.dump().substr(0, 200);
  }
}

// The service handler answers any name but one with "served", so the refusal texts below show that
// the call was stopped before it. The exit is refused by name, the link by the scheme of its
// argument.
TEST_F(BridgeTest, ServicesPassTheGrantFirst) {
  EXPECT_EQ(run(R"(return await window.__TARVEL__.invoke("shell:relaunch");)"), "served shell:relaunch");
  EXPECT_EQ(run(R"(try { await window.__TARVEL__.invoke("shell:exit", { code: 0 }); } catch (e) { return e; })"),
            "shell:exit not allowed on window \"main\"");
  // The JS delimiter is needed because the script contains a closing parenthesis followed by a
  // quote, in alert(1)", which would end a plain raw string.
  const std::string open_script =
      R"JS(try { await window.__TARVEL__.invoke("shell:open_url", { url: "javascript:alert(1)" }); } catch (e) { return e; })JS";
  EXPECT_EQ(run(open_script), "not allowed to open url javascript:alert(1): only mailto:, tel:, http: and https: are");
}

// The lists are checked as soon as the call resolves, with no wait, so all 10,000 events must be
// delivered before the answer. The throwing listener must not cost the others a single event, and
// the removed one must see none.
TEST_F(BridgeTest, EventsReachEveryListenerInEmissionOrder) {
  const Json seen = run(R"(
    const first = [], second = [], dropped = [];
    await window.__TARVEL__.listen("tick", (n) => first.push(n));
    await window.__TARVEL__.listen("tick", (n) => second.push(n));
    const unlisten = await window.__TARVEL__.listen("tick", (n) => dropped.push(n));
    unlisten();
    await window.__TARVEL__.listen("tick", () => { throw new Error("a failing listener"); });
    await window.__TARVEL__.invoke("burst", { count: "10000" });
    const inOrder = (list) => list.length === 10000 && list.every((n, i) => n === i);
    return { first: inOrder(first), second: inOrder(second), dropped: dropped.length };)");
  EXPECT_EQ(seen, (Json{{"first", true}, {"second", true}, {"dropped", 0}}));
}

TEST_F(BridgeTest, PageRunsUnderItsPolicy) {
  const Json fixture = run("return window.__fixture;");
  EXPECT_EQ(fixture["evalRan"], false);
  EXPECT_TRUE(run("return window.__inlineRan === undefined;").get<bool>()) << "the inline script ran";
  const std::string violations = fixture["violations"].dump();
  EXPECT_NE(violations.find("script-src"), std::string::npos) << violations;
  // An image that was blocked or failed to decode has a natural width of 0.
  EXPECT_TRUE(run("return document.getElementById('qr').naturalWidth === 1;").get<bool>()) << "data: images load";
  EXPECT_EQ(run(R"(
    const image = new Image();
    const outcome = new Promise((done) => { image.onload = () => done("loaded"); image.onerror = () => done("blocked"); });
    image.src = "http://127.0.0.1:9/x.png";
    return await outcome;)"),
            "blocked");
}

TEST_F(BridgeTest, ViewStaysOnThePagesOrigin) {
  EXPECT_EQ(run(R"(return window.open("app://localhost/index.html") === null;)"), true);
  // Returns null at once so the script can finish; the navigation it asked for is decided
  // afterwards.
  run(R"(location.href = "http://127.0.0.1:9/"; return null;)");
  // The condition never holds, so this just turns the main loop for 300 ms and gives a wrongly
  // allowed navigation time to replace the page.
  test::spin_until([] { return false; }, 300ms);
  EXPECT_EQ(run("return location.href;"), "app://localhost/index.html");
  EXPECT_EQ(run("return document.body.dataset.ready;"), "yes");
}

TEST_F(BridgeTest, LocalStorageOutlivesTheViewInItsDataFolder) {
  // Folders apart from the shared view's, so the first run below finds nothing stored.
  const PageViewSettings settings{world->scratch / "kept/data", world->scratch / "kept/cache", {"en-US"}, false};
  // Builds a whole view, reads what the page found in storage at load, and tears the view down.
  // Both calls use the same folders, so only what was kept on disk can make their results differ.
  const auto stored_theme = [&] {
    Bridge bridge(
        world->dispatcher, [](const std::string&, const Json&, Bridge::Reply reply) { reply(Json(nullptr)); }, "main");
    PageView page(test_page_files(), settings, bridge);
    GtkWidget* window = gtk_offscreen_window_new();
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(page.view()));
    gtk_widget_show_all(window);
    page.load_start_document();
    test::spin_until([&] { return run_script(page.view(), "return document.body?.dataset.ready ?? ''") == "yes"; },
                     20s);
    // The test page stores "dark" when it finds nothing stored.
    Json theme = run_script(page.view(), "return window.__fixture ? window.__fixture.storedTheme : 'not loaded';");
    gtk_widget_destroy(window);
    return theme;
  };
  // The page reports what it found before storing its own value, hence null on the first run and
  // "dark" on the second.
  EXPECT_EQ(stored_theme(), nullptr);
  test::spin_until([] { return false; }, 500ms);
  EXPECT_EQ(stored_theme(), "dark");
}

// A view made again after a release takes dropped folders like the first one did.
TEST_F(BridgeTest, EveryViewTheWindowMakesGetsTheDropHandler) {
  Bridge bridge(
      world->dispatcher, [](const std::string&, const Json&, Bridge::Reply reply) { reply(Json(nullptr)); }, "main");
  const PageViewSettings settings{world->scratch / "slot/data", world->scratch / "slot/cache", {"en-US"}, false};
  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  const guint drag_drop = g_signal_lookup("drag-drop", GTK_TYPE_WIDGET);
  int views = 0;
  {
    // The enclosing block ends the slot before the window it was given is destroyed.
    PageSlot slot(GTK_WINDOW(window), test_page_files(), settings, bridge, std::chrono::milliseconds(0));
    // Registered before the window is first shown, because showing it makes the first view.
    slot.on_each_view([&](GtkWidget* view) {
      ++views;
      accept_dropped_files(view, [](const std::vector<std::string>&) {});
    });
    const auto takes_drops = [&] {
      // Asks whether a page is loaded first, so the view is looked up only while there is one.
      // Blocked handlers do not count.
      return slot.loaded() && g_signal_has_handler_pending(slot.view(), drag_drop, 0, FALSE) != FALSE;
    };
    gtk_widget_show(window);
    // Checked without turning the loop: showing the window must make the view and run the callback
    // at once.
    EXPECT_TRUE(takes_drops());
    gtk_widget_hide(window);
    ASSERT_TRUE(test::spin_until([&] { return !slot.loaded(); }, 15s)) << "the hidden window kept its page";
    gtk_widget_show(window);
    EXPECT_TRUE(takes_drops()) << "the page made again takes no drops";
  }
  // One view for each time the window was shown; the hide in between released the first.
  EXPECT_EQ(views, 2);
  gtk_widget_destroy(window);
}

// From Desk "Face", Sans 11 the page gets both families, each in quotes, with the inner quotes
// escaped and the size left out.
TEST_F(BridgeTest, ThePageIsToldTheDesktopsFace) {
  EXPECT_EQ(run("return getComputedStyle(document.documentElement).getPropertyValue('--font-desktop').trim();"),
            std::string(R"("Desk \"Face\"", "Sans")"));
}

// The suite's settings list zh-CN before en-US, and the first entry is the one the page reports.
TEST_F(BridgeTest, NavigatorLanguageFollowsTheGivenLanguages) { EXPECT_EQ(run("return navigator.language;"), "zh-CN"); }

}  // namespace
}  // namespace tarvel::shell
