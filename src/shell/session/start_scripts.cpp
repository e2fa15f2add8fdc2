/*
 * Builds the four scripts a document runs before its own by copying JavaScript templates and
 * replacing their @NAME@ markers. Values the page must read as data (the key, window labels,
 * command names) go in through toScriptLiteral as quoted literals, while the backend's post
 * expressions and the global and attribute names go in as raw text. The order of the returned
 * scripts matters: the poster reads window.ipc from the bridge, and the core script reads
 * __PARVOLA_POST__ and __PARVOLA_METADATA__ from the two scripts before it.
 */
#include "shell/session/start_scripts.hpp"

#include <array>
#include <cstdint>
#include <random>

#include <nlohmann/json.hpp>

#include "shell/session/page_protocol.hpp"
#include "shell/session/script_literal.hpp"

namespace parvola::shell {
namespace {

// Replaces every "@NAME@" in text by its value.
std::string fill(std::string text, std::string_view name, std::string_view value) {
    // The closing @ keeps names apart: "@DRAG@" never matches inside "@DRAG_COMMAND@", so
    // coreScript can fill those two in any order.
    const std::string marker = "@" + std::string(name) + "@";
    // The search resumes just past the inserted value, so a value that itself holds the marker is
    // not replaced again and the loop ends; fill("@X@-@X@", "X", "1") finds the marker at 0, then
    // searches from 1, finds it at 2 and gives "1-1".
    for (auto at = text.find(marker); at != std::string::npos;
         at = text.find(marker, at + value.size())) {
        text.replace(at, marker.size(), value);
    }
    return text;
}

// Captures the native channel before any page script runs, so later changes to window.webkit
// (or its equivalent) cannot redirect messages.
constexpr std::string_view kPageBridge = R"JS((function () {
  const post = @POST@;
  const postFiles = @POST_FILES@;
  const ipc = Object.freeze(
    postFiles
      ? {
          postMessage: (message) => post(String(message)),
          postMessageWithFiles: (message, files) => postFiles(String(message), Array.from(files)),
        }
      : { postMessage: (message) => post(String(message)) },
  );
  Object.defineProperty(window, 'ipc', { value: ipc, writable: false, configurable: false });
  const pointer = (kind) => (event) => {
    if (kind === 'move' || event.button === 0) {
      ipc.postMessage(JSON.stringify({ mouse: kind, x: event.screenX, y: event.screenY }));
    }
  };
  window.addEventListener('mousedown', pointer('down'), true);
  window.addEventListener('mousemove', pointer('move'), true);
})();
)JS";

// Takes the frozen ipc and JSON.stringify once, at document start, so a page that later reassigns
// JSON.stringify does not change what is posted; a call with files goes through
// postMessageWithFiles, which the bridge defines only when POST_FILES is not null.
constexpr std::string_view kMessagePoster = R"JS((function () {
  const ipc = window.ipc;
  const stringify = JSON.stringify;
  Object.defineProperty(window, '__PARVOLA_POST__', {
    value: (message, files) =>
      files ? ipc.postMessageWithFiles(stringify(message), files) : ipc.postMessage(stringify(message)),
    writable: false,
    configurable: false,
  });
})();
)JS";

// @LABELS@ becomes a JSON array literal, so each label arrives as an escaped string; the list,
// each entry and currentWindow are frozen, and the property can be neither rewritten nor
// redefined.
constexpr std::string_view kWindowMetadata = R"JS((function () {
  const windows = Object.freeze(@LABELS@.map((label) => Object.freeze({ label })));
  Object.defineProperty(window, '__PARVOLA_METADATA__', {
    value: Object.freeze({ windows, currentWindow: Object.freeze({ label: @CURRENT@ }) }),
    writable: false,
    configurable: false,
  });
})();
)JS";

// The key lives only in this closure: frames and scripts that did not receive it cannot post
// commands the host accepts.
constexpr std::string_view kCoreScript = R"JS((function () {
  const key = @KEY@;
  const post = window.__PARVOLA_POST__;
  const label = window.__PARVOLA_METADATA__.currentWindow.label;
  const pending = new Map();
  const listeners = new Map();
  let nextId = 1;

  function send(cmd, args, files) {
    return new Promise((resolve, reject) => {
      const id = nextId++;
      pending.set(id, { resolve, reject });
      post({ key, id, cmd, args }, files);
    });
  }
  const invoke = (cmd, args = {}) => send(cmd, args);
  // Offered only where the host reads the paths of File objects sent beside a message.
  const dropFiles = window.ipc.postMessageWithFiles
    ? (files) => send(@DROP_FILES@, {}, files)
    : null;

  function reply(id, ok, value) {
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    (ok ? call.resolve : call.reject)(value);
  }

  function listen(event, handler) {
    if (!listeners.has(event)) listeners.set(event, new Set());
    listeners.get(event).add(handler);
    return () => listeners.get(event).delete(handler);
  }

  function deliver(event, payload) {
    for (const handler of [...(listeners.get(event) || [])]) {
      try {
        handler({ event, windowLabel: label, payload });
      } catch (error) {
        console.error(error);
      }
    }
  }

  Object.defineProperty(window, '@GLOBAL@', {
    value: Object.freeze(
      dropFiles ? { invoke, listen, deliver, reply, dropFiles } : { invoke, listen, deliver, reply },
    ),
    writable: false,
    configurable: false,
  });

  // A link that would open a new window on an outside target goes to the shell, which opens it
  // with the system's default handler when openScope allows it.
  document.addEventListener('click', (event) => {
    if (event.defaultPrevented || event.button !== 0) return;
    const link = event.target instanceof Element ? event.target.closest('a[href]') : null;
    if (!link) return;
    const url = new URL(link.href, location.href);
    const outside = /^(https?:|mailto:|tel:)$/.test(url.protocol);
    if (outside && (link.target === '_blank' || event.ctrlKey || event.metaKey || event.shiftKey)) {
      event.preventDefault();
      invoke(@OPEN@, { url: url.href }).catch(() => {});
    }
  });

  document.addEventListener('mousedown', (event) => {
    if (event.button !== 0 || !(event.target instanceof Element)) return;
    if (event.target.closest('[@DRAG@]')) {
      event.preventDefault();
      invoke(@DRAG_COMMAND@).catch(() => {});
    }
  });

  // alert and confirm reach the host through the web view's own dialog hook, which keeps them
  // synchronous as pages expect.
  invoke(@INITIALIZED@, { url: location.href }).catch(() => {});
})();
)JS";

// Fills the core template: the key and the protocol command names as quoted string literals, the
// global name and drag attribute raw, since the template already sets those inside quotes or an
// attribute selector.
std::string coreScript(const std::string& key) {
    // Quoting through toScriptLiteral keeps any key, even one with quotes or line separators, a
    // single string literal inside the closure.
    std::string text = fill(std::string(kCoreScript), "KEY", toScriptLiteral(key));
    text = fill(std::move(text), "GLOBAL", kCoreGlobal);
    text = fill(std::move(text), "DRAG", kDragRegionAttribute);
    text = fill(std::move(text), "OPEN", toScriptLiteral(std::string(protocol::kOpen.name)));
    text =
        fill(std::move(text), "DRAG_COMMAND", toScriptLiteral(std::string(protocol::kDrag.name)));
    text = fill(std::move(text), "DROP_FILES",
                toScriptLiteral(std::string(protocol::kDropFiles.name)));
    return fill(std::move(text), "INITIALIZED",
                toScriptLiteral(std::string(protocol::kInitialized.name)));
}

}  // namespace

// Returns the scripts in the order they must run; each template gets a fresh copy, so the
// constants themselves are never changed.
std::vector<std::string> startScripts(const StartScriptOptions& options) {
    // Copied into a JSON array so toScriptLiteral escapes every label; an empty windowLabels gives
    // "[]" and a frozen empty list in the page.
    nlohmann::json labels = nlohmann::json::array();
    for (const auto& label : options.windowLabels) labels.push_back(label);
    // The post expressions are spliced in unquoted because they are code to evaluate, not strings
    // for the page to read.
    return {
        fill(fill(std::string(kPageBridge), "POST", options.nativePostExpression), "POST_FILES",
             options.nativePostFilesExpression),
        std::string(kMessagePoster),
        fill(fill(std::string(kWindowMetadata), "LABELS", toScriptLiteral(labels)), "CURRENT",
             toScriptLiteral(options.currentLabel)),
        coreScript(options.key),
    };
}

// Draws four 32-bit words from std::random_device and writes each one as eight hex digits, for 32
// characters in all.
std::string generateRunKey() {
    std::random_device source;
    std::array<std::uint32_t, 4> words{};
    for (auto& word : words) word = source();
    static constexpr char kHex[] = "0123456789abcdef";
    std::string key;
    for (auto word : words) {
        // The shift runs 28, 24, ... 0, taking nibbles high to low: the word 0x0000abcd gives
        // "0000abcd", since leading zeros are written too and the length never varies.
        for (int shift = 28; shift >= 0; shift -= 4) key.push_back(kHex[(word >> shift) & 0xf]);
    }
    return key;
}

}  // namespace parvola::shell
