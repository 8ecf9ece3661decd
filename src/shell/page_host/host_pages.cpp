/*
 * Builds the texts the page host sends besides the page's own files: the bridge script, the
 * additions to the start document, the notice for a second tab and the launch file. In the script,
 * start() trades the code in the address for a token or takes the stored one, then stream() reads
 * messages until one says quit, replaced or gap. Three failed attempts in a row to open the stream
 * count as the program being gone, which rejects the waiting calls. A call enters `pending` before
 * it is posted, so its answer finds it by id even when it overtakes the 202.
 */
#include "shell/page_host/host_pages.hpp"

#include <fmt/format.h>

#include "shell/page/bridge_script.hpp"

namespace tarvel::shell::page_host {
namespace {

// window.__TARVEL__ over HTTP. The one-time code from the launch file's redirect is swapped for a session
// token kept in this tab's sessionStorage (never a cookie: cookies ignore ports). Calls are POSTed and
// answered 202; their answers and the events come numbered on one stream read with fetch (EventSource cannot
// send the token header), reconnected with Last-Event-ID after a drop. Calls wait until the stream is open,
// so no answer can come before the page listens.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const TOKEN_KEY = "tarvel-session";
  const TOKEN_HEADER = "X-Tarvel-Token";
  const goneHandlers = [];
  const pending = new Map();
  const loadId = Math.random().toString(36).slice(2);
  let nextId = 0;
  let token = null;
  let lastId = null;
  let gone = false;
  let streamOpen;
  const ready = new Promise((resolve) => (streamOpen = resolve));

  const never = new Promise(() => {});
  const elsewhere = () => {
    gone = true;
    location.replace("/__host/elsewhere");
  };
  const sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  const post = (path, body, headers = {}, keepalive = body.length < 32768) =>
    fetch(path, {
      method: "POST",
      headers: { "Content-Type": "application/json", [TOKEN_HEADER]: token ?? "", ...headers },
      body,
      cache: "no-store",
      credentials: "omit",
      keepalive,
    });

@COMMON@

  function hostGone() {
    if (gone) return;
    gone = true;
    for (const [, call] of pending) call.reject("tarvel-gui has quit");
    pending.clear();
    for (const handler of goneHandlers) handler();
  }

  function invoke(name, args) {
    if (gone) return never;
    const id = `${loadId}-${++nextId}`;
    let body;
    try {
      body = JSON.stringify({ id, cmd: String(name), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return new Promise((resolve, reject) => {
      pending.set(id, { resolve, reject, name });
      ready
        .then(() => post("/__host/call", body))
        .then(
          async (response) => {
            if (response.status === 202) return;
            pending.delete(id);
            if (response.status === 403) elsewhere();
            reject((await response.text()) || `the program refused ${name} (${response.status})`);
          },
          () => {
            if (!pending.delete(id)) return;
            reject(`the program gave no answer to ${name}`);
          }
        );
    });
  }

  function onHostGone(handler) {
    if (typeof handler !== "function") return;
    goneHandlers.push(handler);
    if (gone) handler();
  }

  function answer(data) {
    const { id, reply } = JSON.parse(data);
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (typeof reply !== "string" || reply.length === 0) call.reject(`the shell gave no answer to ${call.name}`);
    else if (reply[0] === "+") call.resolve(JSON.parse(reply.slice(1)));
    else call.reject(reply.slice(1));
  }

  // One message of the stream; answers what ends the stream for good, if this one does.
  function dispatch(block) {
    let id = null;
    let type = "message";
    let data = "";
    for (const line of block.split("\n")) {
      const colon = line.indexOf(":");
      if (colon === 0) continue;
      const field = colon < 0 ? line : line.slice(0, colon);
      let value = colon < 0 ? "" : line.slice(colon + 1);
      if (value.startsWith(" ")) value = value.slice(1);
      if (field === "id") id = value;
      else if (field === "event") type = value;
      else if (field === "data") data += (data ? "\n" : "") + value;
    }
    if (type === "answer") answer(data);
    else if (type === "events") deliver(data);
    else if (type === "quit" || type === "replaced" || type === "gap") return type;
    if (id !== null) lastId = id;
    return null;
  }

  async function read(body) {
    const reader = body.pipeThrough(new TextDecoderStream()).getReader();
    let buffer = "";
    try {
      for (;;) {
        const { value, done } = await reader.read();
        if (done) return "dropped";
        buffer += value;
        for (let end = buffer.indexOf("\n\n"); end >= 0; end = buffer.indexOf("\n\n")) {
          const outcome = dispatch(buffer.slice(0, end));
          buffer = buffer.slice(end + 2);
          if (outcome) return outcome;
        }
      }
    } catch {
      return "dropped";
    }
  }

  async function stream() {
    for (let failures = 0; !gone; ) {
      let response = null;
      try {
        response = await post("/__host/events", "{}", lastId === null ? {} : { "Last-Event-ID": lastId }, false);
      } catch {
        response = null;
      }
      if (response && response.status === 403) return elsewhere();
      if (!response || !response.ok || !response.body) {
        // The program is gone when it stays unreachable; a single failure may be a restarting connection.
        if (++failures >= 3) return hostGone();
        await sleep(250 * failures);
        continue;
      }
      failures = 0;
      streamOpen();
      const outcome = await read(response.body);
      if (outcome === "quit") return hostGone();
      if (outcome === "replaced") return elsewhere();
      if (outcome === "gap") return location.reload();
    }
  }

  async function start() {
    const match = /^#code=([0-9a-f]{64})$/.exec(location.hash);
    if (match) {
      history.replaceState(null, "", location.pathname + location.search);
      const response = await post("/__host/session", JSON.stringify({ code: match[1] })).catch(() => null);
      if (!response || !response.ok) return elsewhere();
      token = (await response.json()).token;
      sessionStorage.setItem(TOKEN_KEY, token);
    } else {
      token = sessionStorage.getItem(TOKEN_KEY);
      if (!token) return elsewhere();
    }
    await stream();
  }

  addEventListener("pagehide", () => {
    for (const hook of releaseHooks) Promise.resolve().then(hook).catch(() => {});
  });

  Object.defineProperty(window, "__TARVEL__", {
    value: Object.freeze({ invoke, listen, beforeRelease, onHostGone }),
  });
  start();
})();
)JS";

// Both notices go into the HTML as they stand, without escaping, so they must hold no markup
// characters such as '<' or '&'.
constexpr std::string_view kElsewhereEnglish =
    "tarvel-gui is open in another window, or this address is no longer valid. "
    "Open the window from the tarvel-gui icon in the notification area.";
constexpr std::string_view kElsewhereChinese =
    "tarvel-gui 已在另一个窗口中打开，或此地址已失效。请从通知区域的 tarvel-gui 图标打开窗口。";

// Looks at the first language listed and ignores the weights: "zh-CN,en;q=0.8" is cut to "zh-CN"
// and answers true, "en,zh;q=0.9" is cut to "en" and answers false. An empty header gives an empty
// first entry and so English.
bool prefers_chinese(std::string_view accept_language) {
  const auto first = accept_language.substr(0, accept_language.find_first_of(",;"));
  return first.starts_with("zh");
}

}  // namespace

// The view stays valid after the return because it points into a static string, built on the first
// call. Server threads may make that first call at the same time: the language lets one of them
// build the string while the others wait.
std::string_view bridge_script() {
  // kScript is not complete by itself: it uses `listen`, `deliver`, `beforeRelease` and
  // `releaseHooks` without defining them, and holds the @COMMON@ mark where the shared part
  // belongs.
  static const std::string script = with_common_bridge(kScript);
  return script;
}

// Scripts run in document order, so the bridge has to stand ahead of the page's own scripts for
// window.__TARVEL__ to exist when they start. The tag has neither `async` nor `defer`, either of
// which would give up that order.
std::string with_host_head(std::string_view document) {
  const std::string head =
      fmt::format(R"(<link rel="stylesheet" href="{}"><script src="{}"></script>)", kStylePath, kScriptPath);
  std::string text(document);
  const auto at = text.find("<head>");
  // 6 is the length of "<head>": in "<html><head><title>" the tag is found at 6 and the insertion
  // lands at 12, just before "<title>". The search wants the tag in lower case and without
  // attributes; when it is not found, the insertion goes in front of the whole text.
  text.insert(at == std::string::npos ? 0 : at + 6, head);
  return text;
}

// The text depends on the request's header, so it is put together for each request rather than
// kept. The style is inline, which leaves the notice independent of the page's files and of the
// session.
std::string elsewhere_page(std::string_view accept_language) {
  const bool chinese = prefers_chinese(accept_language);
  // The doubled braces in the style come out as single ones; the two "{}" take the language tag
  // and the notice, in that order.
  return fmt::format(
      "<!doctype html><html lang=\"{}\"><head><meta charset=\"utf-8\"><title>tarvel-gui</title>"
      "<style>body{{font:16px/1.5 system-ui,sans-serif;max-width:36em;margin:4em auto;padding:0 1em}}"
      "@media (prefers-color-scheme:dark){{body{{background:#18181b;color:#e4e4e7}}}}</style></head>"
      "<body><p>{}</p></body></html>",
      chinese ? "zh-CN" : "en", chinese ? kElsewhereChinese : kElsewhereEnglish);
}

// Needs no script: the refresh with a delay of 0 moves the browser on at once, and the link
// remains for one that does not follow it. `url` is written unescaped into two quoted attributes,
// so it must hold no quotes or '&'; an address with a port and a hexadecimal code meets that.
std::string launch_document(std::string_view url) {
  // {0} names the same argument twice, so the refresh and the link cannot differ.
  return fmt::format(
      "<!doctype html><html><head><meta charset=\"utf-8\"><meta name=\"referrer\" content=\"no-referrer\">"
      "<meta http-equiv=\"refresh\" content=\"0; url={0}\"><title>tarvel-gui</title></head>"
      "<body><a href=\"{0}\">tarvel-gui</a></body></html>\n",
      url);
}

}  // namespace tarvel::shell::page_host
