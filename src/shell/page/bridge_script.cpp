/*
 * Builds the script that runs in the page and the reply texts it reads. invoke posts a call as
 * JSON text and decodes the answer written by reply_text; deliver parses a batch of [event,
 * payload] pairs and runs the listeners of each event. The listener map and the release hooks live
 * inside the script's function, out of the page's reach. deliver walks a copy of each list, so a
 * handler may unlisten while it runs, and release waits for every hook to settle, so one that
 * fails does not hold back the others.
 */
#include "shell/page/bridge_script.hpp"

#include <fmt/format.h>

namespace tarvel::shell {
namespace {

// Values cross as JSON text that JSON.parse reads, so the order of a record's keys survives.
// A reply that is not ours (WebKit answers undefined when a handler never replied) rejects.
constexpr std::string_view kScript = R"JS((() => {
  "use strict";
  const channel = window.webkit.messageHandlers.@HANDLER@;
  const post = channel.postMessage.bind(channel);
@COMMON@

  function invoke(name, args) {
    let message;
    try {
      message = JSON.stringify({ name: String(name), args: args === undefined ? {} : args });
    } catch (error) {
      return Promise.reject(String(error));
    }
    return post(message).then(
      (reply) => {
        if (typeof reply !== "string" || reply.length === 0) throw `the shell gave no answer to ${name}`;
        if (reply[0] === "+") return JSON.parse(reply.slice(1));
        throw reply.slice(1);
      },
      (error) => {
        throw error instanceof Error ? error.message : String(error);
      }
    );
  }

  async function release() {
    await Promise.allSettled(releaseHooks.map(async (hook) => hook()));
  }

  Object.defineProperty(window, "__TARVEL__", { value: Object.freeze({ invoke, listen, beforeRelease }) });
  Object.defineProperty(window, "@DELIVER@", { value: deliver });
  Object.defineProperty(window, "@RELEASE@", { value: release });
})();
)JS";

// What both bridges (this one and the page host's) give the page the same way: the listeners with listen(), the
// hooks of beforeRelease(), and deliver() of an event batch to the listeners.
constexpr std::string_view kCommonScript = R"JS(  const listeners = new Map();
  const releaseHooks = [];

  function listen(event, handler) {
    if (typeof handler !== "function") return Promise.reject("listen needs a handler function");
    const name = String(event);
    if (!listeners.has(name)) listeners.set(name, []);
    const entry = { handler };
    listeners.get(name).push(entry);
    const unlisten = () => {
      const list = listeners.get(name);
      const at = list ? list.indexOf(entry) : -1;
      if (at >= 0) list.splice(at, 1);
    };
    return Promise.resolve(unlisten);
  }

  // The page's last words before it is let go (unsaved edits).
  function beforeRelease(hook) {
    if (typeof hook === "function") releaseHooks.push(hook);
  }

  function deliver(batch) {
    for (const [event, payload] of JSON.parse(batch)) {
      const list = listeners.get(event);
      if (!list) continue;
      for (const { handler } of list.slice()) {
        try {
          handler(payload);
        } catch (error) {
          // One failing listener must not keep the rest from their events.
          setTimeout(() => {
            throw error;
          });
        }
      }
    }
  })JS";

// Resumes the search behind the inserted value, so a value that contains the marker is not
// replaced again and the loop ends. With a marker found at 40 and a value of 5 characters, the
// next search starts at 45.
std::string replace_all(std::string text, std::string_view marker, std::string_view value) {
  for (auto at = text.find(marker); at != std::string::npos; at = text.find(marker, at + value.size()))
    text.replace(at, marker.size(), value);
  return text;
}

}  // namespace

// The inserted text defines listen, beforeRelease, deliver and releaseHooks as local names, so the
// marker must stand in the same function scope as the code that uses them.
std::string with_common_bridge(std::string_view script) {
  return replace_all(std::string(script), "@COMMON@", kCommonScript);
}

std::string bridge_script(std::string_view deliver_name, std::string_view release_name) {
  // The values go in unescaped: the handler name follows a dot and must be a valid identifier, and
  // the other two stand between double quotes, so they must hold no quote, backslash or line
  // break.
  return replace_all(replace_all(replace_all(with_common_bridge(kScript), "@HANDLER@", kMessageHandlerName),
                                 "@DELIVER@", deliver_name),
                     "@RELEASE@", release_name);
}

// The sign in front keeps the text from ever being empty, which invoke treats as no answer. A null
// value becomes "+null", and the error "no file" becomes "-no file".
std::string reply_text(const core::CommandResult& result) {
  if (!result) return "-" + result.error();
  // Invalid UTF-8 in a string is written as the replacement character; with the default handler
  // dump would throw here and yield no reply text.
  return "+" + result->dump(-1, ' ', false, core::Json::error_handler_t::replace);
}

}  // namespace tarvel::shell
