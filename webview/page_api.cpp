/*
 * Builds the JavaScript that runs in pages, along with the names, JSON text and keys that go into
 * it. The script posts a call as [key, command, arguments], or sends a long argument text to the
 * upload address first and then posts the returned id as a fourth element. A reply is one string
 * whose first character settles the promise: 1 resolves it with the parsed rest, anything else
 * rejects with it. Events travel the other way, through a deliver call that must carry the same
 * key. Names and keys are spliced in unescaped, so they must already fit the surrounding
 * JavaScript.
 */
#include "webview/page_api.h"

#include <sys/random.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>

#include "common/fatal.h"
#include "webview/events.h"

namespace wv {
namespace {

// Everything the script needs from the page's globals is captured before any page script runs,
// so a page that later replaces JSON.parse or the handler's postMessage sees no key.
constexpr char kScript[] = R"JS((function () {
  'use strict';
  var handlers = window.webkit && window.webkit.messageHandlers;
  var channel = handlers && handlers.@NAME@;
  if (!channel || window.top !== window) return;
  var KEY = '@KEY@';
  var post = channel.postMessage.bind(channel);
  var parse = JSON.parse;
  var stringify = JSON.stringify;
  var isView = ArrayBuffer.isView;
  var Buffer = ArrayBuffer, Bytes = Uint8Array, from = Array.from;
  var slice = Function.prototype.call.bind(String.prototype.slice);
  var P = Promise;
  // A lone surrogate would not survive the trip as text and could shorten the name on the way.
  var wellFormed = Function.prototype.call.bind(
    String.prototype.isWellFormed || function () { return true; });
  var text = function (e) { return String(e && e.message !== undefined ? e.message : e); };
  // The engine hands script messages over as plain values: typed arrays arrive as objects and
  // object keys lose their order. So arguments travel as JSON text, and raw bytes as an array
  // of byte values, which JSON text never is.
  function wire(args) {
    if (args === undefined || args === null) return null;
    if (args instanceof Buffer) return from(new Bytes(args));
    if (isView(args)) return from(new Bytes(args.buffer, args.byteOffset, args.byteLength));
    return stringify(args);
  }
  // A large argument text goes ahead to the upload address, where its bytes reach the
  // application in one copy, and the call follows with the upload's id. Calls are posted in
  // the order they were made: one made while an upload is on its way waits behind it. Where
  // the page may not fetch the address (its content security policy), texts go with the call.
  var fetchIt = window.fetch && window.fetch.bind(window);
  var encoder = new TextEncoder();
  var encodeInto = Function.prototype.call.bind(TextEncoder.prototype.encodeInto, encoder);
  var subarray = Function.prototype.call.bind(Bytes.prototype.subarray);
  var bodyText = Function.prototype.call.bind(Response.prototype.text);
  var blank = Object.create.bind(Object, null);
  var uploads = !!fetchIt;
  var waiting = [];
  // The text as UTF-8, in a buffer kept for the next upload (a fresh one of megabytes costs
  // more than the encoding) unless another upload still has it. Argument texts are mostly
  // ASCII, one byte a code unit, so the first try usually fits.
  var kept = null, keptBusy = false;
  function encodeUpload(body, own) {
    for (var room = body.length; ; room = 3 * body.length) {
      var bytes = own && kept && kept.length >= room ? kept : new Bytes(room);
      if (own && bytes.length <= @UPLOAD_KEEP@) kept = bytes;
      var done = encodeInto(body, bytes);
      if (done.read === body.length) return subarray(bytes, 0, done.written);
    }
  }
  // Answers the upload's id, or null when the text is to go with its call after all.
  function upload(body) {
    var own = !keptBusy;
    var bytes;
    try {
      bytes = encodeUpload(body, own);
    } catch (e) {
      return P.resolve(null);  // no room for the bytes: the call carries its text itself
    }
    keptBusy = true;
    var init = blank();
    init.method = 'POST';
    init.body = bytes;
    init.cache = 'no-store';
    init.credentials = 'omit';
    var release = function (t) {
      if (own) keptBusy = false;
      return t;
    };
    return fetchIt('@UPLOAD_URL@&size=' + bytes.length, init)
      .then(function (r) { return bodyText(r); }, function () { uploads = false; return ''; })
      .then(release, release)
      .then(function (t) { return typeof t === 'string' && t[0] === '1' ? slice(t, 1) : null; });
  }
  function post_call(c) {
    var sent;
    try {
      sent = post(c.message);
    } catch (e) {
      c.reject(text(e));
      return;
    }
    sent.then(function (reply) {
      if (typeof reply !== 'string' || reply.length === 0) c.reject('invalid IPC reply');
      else if (reply[0] === '1') c.resolve(parse(slice(reply, 1)));
      else c.reject(slice(reply, 1));
    }, function (e) { c.reject(text(e)); });
  }
  function post_waiting() {
    while (waiting.length > 0 && waiting[0].ready) post_call(waiting.shift());
  }
  function invoke(cmd, args) {
    return new P(function (resolve, reject) {
      var name = String(cmd);
      if (!wellFormed(name)) {
        reject('invalid command name');
        return;
      }
      var c = { ready: true, resolve: resolve, reject: reject };
      try {
        c.message = [KEY, name, wire(args)];
      } catch (e) {
        reject(text(e));
        return;
      }
      var body = c.message[2];
      if (uploads && typeof body === 'string' && body.length >= @UPLOAD_THRESHOLD@) {
        c.ready = false;
        var ready = function (id) {
          if (typeof id === 'string') c.message = [KEY, name, null, id];
          c.ready = true;
          post_waiting();
        };
        upload(body).then(ready, ready);
      }
      if (c.ready && waiting.length === 0) post_call(c);
      else waiting.push(c);
    });
  }
  var listeners = new Map();
  var nextId = 1;
  function listen(event, handler) {
    var name = String(event);
    var id = nextId++;
    listeners.set(id, { event: name, handler: handler });
    return invoke('@LISTEN@', { event: name, handler: id }).then(function () {
      return function unlisten() {
        if (!listeners.delete(id)) return;
        invoke('@UNLISTEN@', { event: name, eventId: id }).catch(function () {});
      };
    }, function (e) {
      listeners.delete(id);
      throw e;
    });
  }
  function deliver(key, event, payload) {
    if (key !== KEY) return;
    listeners.forEach(function (l, id) {
      if (l.event !== event) return;
      try { l.handler({ event: event, id: id, payload: payload }); }
      catch (e) { setTimeout(function () { throw e; }, 0); }
    });
  }
  var define = function (name, value) {
    Object.defineProperty(window, name,
      { value: Object.freeze(value), writable: false, configurable: false, enumerable: false });
  };
  define('@API@', { invoke: invoke, listen: listen });
  define('@INTERNALS@', { invoke: invoke, deliver: deliver });
})();
)JS";

// The search resumes behind the inserted text, so a replacement that contains its own token is not
// expanded again and the loop ends. `from` must not be empty: an empty token matches at every
// position and the loop would never finish.
void replace_all(std::string& s, std::string_view from, std::string_view to) {
  for (auto pos = s.find(from); pos != std::string::npos; pos = s.find(from, pos + to.size())) {
    s.replace(pos, from.size(), to);
  }
}

}  // namespace

// Each pass scans the whole script, including values put in by earlier passes, so a value must not
// contain a token that is replaced later. Hexadecimal keys and checked names can't, as neither
// holds an @.
std::string page_api_script(const PageApiNames& names, std::string_view key,
                            std::string_view upload_key) {
  std::string script = kScript;
  replace_all(script, "@NAME@", names.handler);
  replace_all(script, "@API@", names.api);
  replace_all(script, "@INTERNALS@", names.internals);
  // The leading @ belongs to the token: it keeps this pass from matching the tail of @UNLISTEN@,
  // which is filled in separately below.
  replace_all(script, "@LISTEN@", kListenCommand.name);
  replace_all(script, "@UNLISTEN@", kUnlistenCommand.name);
  // The key comes first in the query because the script itself appends '&size=' and the byte count
  // to this text.
  replace_all(script, "@UPLOAD_URL@", std::string(kUploadUrl) + "?key=" + std::string(upload_key));
  // Compared with a JavaScript string length, which counts UTF-16 units, not bytes: a text of
  // 65535 units goes with its call, one of 65536 is uploaded.
  replace_all(script, "@UPLOAD_THRESHOLD@", std::to_string(kUploadThreshold));
  // In bytes, 16777216. A text of 6000000 units that isn't all ASCII is retried with three bytes a
  // unit, 18000000, and that buffer is over the limit, so it serves one upload and is not kept.
  replace_all(script, "@UPLOAD_KEEP@", std::to_string(kUploadKeep));
  replace_all(script, "@KEY@", key);
  return script;
}

// Both JSON arguments become JavaScript source as they stand, so each must be one complete JSON
// value. With internals X, key k, event "tick" and payload 1 the result is
// window.X&&window.X.deliver('k',"tick",1); and the guard in front makes it do nothing in a page
// where the API was not defined, instead of throwing.
std::string event_delivery_script(const PageApiNames& names, std::string_view key,
                                  std::string_view event_json, std::string_view payload_json) {
  const std::string internals = "window." + names.internals;
  std::string s = internals + "&&" + internals + ".deliver('";
  s += key;
  s += "',";
  s += event_json;
  s += ",";
  s += payload_json;
  s += ");";
  return s;
}

// Returns the message for the first bad name, in the order handler, api, internals. The names are
// written after a dot in the scripts, where a reserved word is still valid, so reserved words need
// no check here.
std::optional<std::string> invalid_page_api_names(const PageApiNames& names) {
  auto identifier = [](std::string_view s) {
    auto start = [](char c) {
      // Explicit ASCII ranges don't depend on the locale. Letters outside ASCII are refused,
      // although JavaScript itself would accept many of them.
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
    };
    // The empty test must come first, since s[0] and substr(1) both need at least one character.
    // "a1" passes, "1a" fails on its first character, and "a" passes because nothing is left to
    // check.
    return !s.empty() && start(s[0]) && std::ranges::all_of(s.substr(1), [&](char c) {
      return start(c) || (c >= '0' && c <= '9');
    });
  };
  for (const std::string* name : {&names.handler, &names.api, &names.internals}) {
    if (!identifier(*name)) return "page API name \"" + *name + "\" is not a JavaScript identifier";
  }
  return std::nullopt;
}

std::string page_json(const Json& value) {
  return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

bool same_ipc_key(std::string_view a, std::string_view b) {
  // Only a difference in length returns early, so timing can tell the length but not where the
  // contents differ.
  if (a.size() != b.size()) return false;
  unsigned char diff = 0;
  // Differences are gathered without leaving the loop: for "ab" and "ac" the last step yields 0x62
  // ^ 0x63 = 1, and no later byte could clear that bit.
  for (size_t i = 0; i < a.size(); ++i) diff |= static_cast<unsigned char>(a[i] ^ b[i]);
  return diff == 0;
}

// Hexadecimal digits need no escaping, either inside the script's quoted strings or in the upload
// address's query.
std::string random_ipc_key() {
  std::array<unsigned char, 16> bytes{};
  // A failure gives -1 and a short read a smaller count; both end the program, so no key is ever
  // built from the zeros the array starts with.
  if (getrandom(bytes.data(), bytes.size(), 0) != static_cast<ssize_t>(bytes.size())) {
    vesko::fatal("unable to read random bytes for the IPC key");
  }
  std::string key;
  char hex[3];
  for (unsigned char b : bytes) {
    // The zero padding keeps two digits a byte: 10 becomes "0a", not "a", so the length is always
    // 32. The buffer's third char holds the terminating NUL.
    std::snprintf(hex, sizeof hex, "%02x", b);
    key += hex;
  }
  return key;
}

}  // namespace wv
