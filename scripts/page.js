// Vesko desktop page script. It runs at the start of every document of the shell's windows, in
// the main frame only, after the shell's own globals (window.__VS_PANEL_URL and, in the window
// "main", window.__VS_BOOT_LANG). Three independent pieces, in this order; none reads another's
// variables. @VESKO_DOMAIN@ is the maker's domain, filled in by the build.

// 1. Desktop bridge: the panel pages ask their parent frame for speech by window messages; a
// top-level desktop window has no parent, so this answers them on the window itself.
(function () {
  'use strict';
  if (window.__VESKO_DESKTOP_BRIDGE_INSTALLED__) return;
  window.__VESKO_DESKTOP_BRIDGE_INSTALLED__ = true;
  window.__VESKO_DESKTOP__ = true;

  // Held now, before any page script could replace them.
  var P = Promise;
  var URL_ = URL;
  var MAKER_DOMAIN = '@VESKO_DOMAIN@';
  var MAX_TEXT = 400;
  var nativeTtsProbed = false;
  var nativeTtsAvailable = false;
  var ignore = function () {};

  function isTrustedOrigin(origin) {
    if (origin === window.location.origin) return true;
    var host;
    try {
      host = new URL_(origin).hostname;
    } catch (e) {
      return false;
    }
    var dotted = '.' + MAKER_DOMAIN;
    return host === MAKER_DOMAIN ||
      (host.length >= dotted.length && host.slice(host.length - dotted.length) === dotted) ||
      host === 'localhost' || host === '127.0.0.1';
  }

  function invoke(cmd, args) {
    try {
      var api = window.__VESKO_IPC__;
      if (!api || typeof api.invoke !== 'function') return null;
      return api.invoke(cmd, args);
    } catch (e) {
      return null;
    }
  }

  function isPromiseLike(p) {
    return !!p && typeof p.then === 'function';
  }

  // Fire and forget: a rejected speech call must not surface as an unhandled rejection.
  function invokeQuietly(cmd, args) {
    var p = invoke(cmd, args);
    if (isPromiseLike(p)) {
      try { p.then(ignore, ignore); } catch (e) {}
    }
  }

  function probeNativeTts() {
    if (nativeTtsProbed) return P.resolve(nativeTtsAvailable);
    nativeTtsProbed = true;
    var p = invoke('tts_available', {});
    if (!isPromiseLike(p)) {
      nativeTtsAvailable = false;
      return P.resolve(false);
    }
    return new P(function (resolve) {
      var fail = function () {
        nativeTtsAvailable = false;
        resolve(false);
      };
      try {
        p.then(function (answer) {
          nativeTtsAvailable = !!answer;
          resolve(nativeTtsAvailable);
        }, fail);
      } catch (e) {
        fail();
      }
    });
  }

  // The first MAX_TEXT UTF-16 units, trimmed. A cut through a surrogate pair would leave a lone
  // high surrogate, which makes the whole call's text invalid, so that half goes too.
  function speakText(text) {
    var cut = text.slice(0, MAX_TEXT);
    var last = cut.charCodeAt(cut.length - 1);
    if (last >= 0xD800 && last <= 0xDBFF) cut = cut.slice(0, cut.length - 1);
    return cut.trim();
  }

  function handle(ev) {
    var data = ev.data;
    if (!data || typeof data.type !== 'string' || data.type.indexOf('vesko.tts.') !== 0) return;
    if (!isTrustedOrigin(ev.origin)) return;
    var type = data.type;
    if (type === 'vesko.tts.speak') {
      var text = typeof data.text === 'string' ? speakText(data.text) : '';
      if (!text) return;
      var lang = typeof data.lang === 'string' ? data.lang : 'fa-IR';
      var rate = typeof data.rate === 'number' && data.rate > 0 && data.rate <= 2 ? data.rate : 1.0;
      probeNativeTts().then(function (ok) {
        if (ok) invokeQuietly('tts_speak', { text: text, lang: lang, rate: rate });
      });
    } else if (type === 'vesko.tts.stop') {
      if (nativeTtsAvailable) invokeQuietly('tts_stop', {});
    } else if (type === 'vesko.tts.ping') {
      var source = ev.source || window;
      var origin = ev.origin === 'null' ? '*' : ev.origin;
      probeNativeTts().then(function (ok) {
        if (!ok) return;
        try { source.postMessage({ type: 'vesko.tts.pong' }, origin); } catch (e) {}
      });
    }
  }

  window.addEventListener('message', function (ev) {
    try { handle(ev); } catch (e) {}
  });
})();

// 2. Launcher guard: the web-app host's root is a launcher of all panels, and other applications
// on the host sometimes send the window there. Send it back to the start address, a few times at
// most, so that a start address that itself leads to the launcher cannot loop.
(function () {
  'use strict';
  try {
    if (window.__VS_SCOPE_GUARD__) return;
    window.__VS_SCOPE_GUARD__ = true;

    var URL_ = URL;
    // Sign-in and hand-off routes return to the panel by themselves.
    var KEEP_PARAMS = ['auth', 'next', 'redirect', 'share', 'vesko_sso', 'signin', 'login', 'ticket'];
    var LAUNCHER_PATHS = ['', '/', '/index.html', '/index.htm', '/home'];
    var BOUNCE_KEY = 'vesko.scope.bounce';
    var MAX_BOUNCES = 3;
    var BOUNCE_WINDOW_MS = 15000;
    var MAX_ADDRESS_BOUNCES = 2;

    function isLauncherEntry(path) {
      return LAUNCHER_PATHS.indexOf(path) !== -1;
    }

    function parse(text) {
      try {
        return new URL_(text);
      } catch (e) {
        return null;
      }
    }

    // Scheme, host and port; URL's origin is "null" for every address of a non-web scheme.
    function sameOrigin(a, b) {
      return a.protocol === b.protocol && a.host === b.host;
    }

    // The address to go back to, or "" to leave the window alone. Pure.
    function scopeTarget(start, here, ref) {
      var s = parse(start);
      var h = parse(here);
      if (!s || !h || !sameOrigin(s, h)) return '';
      var panel = /^\/app\/[^\/]+/.exec(s.pathname);
      if (!panel) return '';
      var own = panel[0];
      if (own === '/app/browser') return '';
      if (h.pathname === own || h.pathname.indexOf(own + '/') === 0) return '';
      for (var i = 0; i < KEEP_PARAMS.length; i++) {
        if (h.searchParams.has(KEEP_PARAMS[i])) return '';
      }
      if (isLauncherEntry(h.pathname)) return s.href;
      if (ref) {
        var r = parse(ref);
        if (r && sameOrigin(r, s) && isLauncherEntry(r.pathname)) return s.href;
      }
      return '';
    }

    window.__vsScopeTarget = scopeTarget;
    if (window.top !== window) return;

    var start = window.__VS_PANEL_URL;
    if (typeof start !== 'string' || !start) return;
    var here = String(window.location.href);
    var ref = '';
    try {
      ref = document.referrer ? String(document.referrer) : '';
    } catch (e) {
      ref = '';
    }
    var target = scopeTarget(start, here, ref);
    if (!target) return;

    try {
      var now = Date.now();
      var n = 0;
      var stored = window.sessionStorage.getItem(BOUNCE_KEY);
      if (stored !== null) {
        var last = JSON.parse(stored);
        if (last && typeof last === 'object' && typeof last.t === 'number' &&
            now - last.t < BOUNCE_WINDOW_MS && typeof last.n === 'number') {
          n = last.n | 0;
        }
      }
      if (n >= MAX_BOUNCES) return;
      window.sessionStorage.setItem(BOUNCE_KEY, JSON.stringify({ n: n + 1, t: now }));
      window.location.replace(target);
    } catch (e) {
      // Session storage unusable: count the bounces in the address instead.
      try {
        var found = /[?&]vsb=(\d*)/.exec(here);
        var seen = found ? (parseInt(found[1], 10) | 0) : 0;
        if (seen >= MAX_ADDRESS_BOUNCES) return;
        var next = new URL_(target);
        next.searchParams.set('vsb', String(seen + 1));
        window.location.replace(next.href);
      } catch (e2) {}
    }
  } catch (e) {}
})();

// 3. Palwen install bridge: the catalogue page asks for installs, listings and launches with window
// messages marked veskoPalwen; this piece answers them (veskoPalwenReply) through the shell's
// Palwen commands, streaming each download through the page into the shell in base64 chunks.
(function () {
  'use strict';
  var PATH = '/app/palwen-desktop';
  var DOMAIN = '@VESKO_DOMAIN@';
  var FLUSH_BYTES = 2097152;
  var SLICE_BYTES = 32768;
  var PROGRESS_MS = 500;
  var SIZE_SLACK = 4096;

  var path = String(window.location.pathname);
  if (path !== PATH && path.indexOf(PATH + '/') !== 0) return;
  if (!window.__VESKO_IPC__ && !window.__VESKO_IPC_INTERNALS__) return;

  // Anchored, with the domain's dots escaped: "https://vesko.ir.evil.test/" and
  // "https://veskoXir/" must not pass.
  var ADDRESS = new RegExp('^https://([a-z0-9-]+\\.)*' +
                           DOMAIN.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '/', 'i');
  var origin = window.location.origin;
  // Keyed by the key's text, as an object's members would be, but with no inherited names.
  var jobs = new Map();

  function isVeskoAddress(url) {
    return ADDRESS.test(typeof url === 'string' ? url : '');
  }

  function inv(cmd, args) {
    var api = window.__VESKO_IPC__;
    var internal = window.__VESKO_IPC_INTERNALS__;
    var target = api && typeof api.invoke === 'function' ? api
               : internal && typeof internal.invoke === 'function' ? internal : null;
    if (!target) return Promise.reject(new Error('no shell'));
    try {
      return Promise.resolve(target.invoke(cmd, args || {}));
    } catch (e) {
      return Promise.reject(e);
    }
  }

  function reply(fields) {
    var out = { veskoPalwenReply: 1 };
    for (var k in fields) out[k] = fields[k];
    try {
      window.postMessage(out, origin);
    } catch (e) {}
  }

  function b64(bytes) {
    var parts = [];
    for (var i = 0; i < bytes.length; i += SLICE_BYTES) {
      parts.push(String.fromCharCode.apply(null, bytes.subarray(i, i + SLICE_BYTES)));
    }
    return btoa(parts.join(''));
  }

  // Page data arrives by structured clone and may still refuse conversion ({toString: 1}).
  function str(v) {
    try {
      return String(v);
    } catch (e) {
      return '';
    }
  }

  function reason(e) {
    return str(e && typeof e === 'object' && e.message !== undefined ? e.message : e);
  }

  function fileName(url, key) {
    var before = url.split('?')[0];
    var name = before.slice(before.lastIndexOf('/') + 1);
    if (!name) name = key + '.exe';
    return decodeURIComponent(name);
  }

  async function install(req) {
    var key = req.key;
    var url = typeof req.url === 'string' ? req.url : '';
    if (!isVeskoAddress(url)) {
      reply({ op: 'state', key: key, state: 'failed', reason: 'not a Vesko address' });
      return;
    }
    var id = str(key);
    var job = { cancelled: false, ac: typeof AbortController === 'function' ? new AbortController() : null };
    jobs.set(id, job);
    var resp = null;
    var reader = null;
    try {
      // A name that does not decode fails the job like any later step.
      var filename = fileName(url, key);
      reply({ op: 'state', key: key, state: 'downloading' });
      resp = await fetch(url, { credentials: 'include', signal: job.ac ? job.ac.signal : undefined });
      // A redirect may not lead the download off the maker's domain.
      if (!isVeskoAddress(resp.url)) throw new Error('not a Vesko address');
      if (!resp.ok || !resp.body) throw new Error('download ' + resp.status);
      var length = Number(resp.headers.get('content-length'));
      var total = length > 0 ? length
                : typeof req.size === 'number' && req.size === req.size && req.size !== 0 ? req.size : 0;
      var received = 0;
      var lastAt = Date.now();
      var lastReceived = 0;
      var buf = [];
      var bufLen = 0;
      var flush = async function () {
        if (bufLen === 0) return;
        var joined = new Uint8Array(bufLen);
        var at = 0;
        for (var i = 0; i < buf.length; i++) {
          joined.set(buf[i], at);
          at += buf[i].length;
        }
        buf = [];
        bufLen = 0;
        await inv('vesko_palwen_chunk', { data: b64(joined) });
      };
      await inv('vesko_palwen_begin', { filename: filename, total: total === 0 ? null : total });
      reader = resp.body.getReader();
      for (;;) {
        var part = await reader.read();
        if (job.cancelled) throw new Error('cancelled');
        if (part.done) {
          await flush();
          break;
        }
        buf.push(part.value);
        bufLen += part.value.length;
        received += part.value.length;
        var now = Date.now();
        if (now - lastAt >= PROGRESS_MS) {
          var rate = (received - lastReceived) * 1000 / (now - lastAt);
          lastAt = now;
          lastReceived = received;
          reply({ op: 'progress', key: key, received: received, total: total, rate: rate });
        }
        if (bufLen >= FLUSH_BYTES) await flush();
      }
      reply({ op: 'progress', key: key, received: received, total: total || received, rate: 0 });
      reply({ op: 'state', key: key, state: 'verifying' });
      if (typeof req.size === 'number' && req.size !== 0 && Math.abs(received - req.size) > SIZE_SLACK) {
        throw new Error('size differs from the catalogue');
      }
      reply({ op: 'state', key: key, state: 'installing' });
      var kind = req.kind === undefined || req.kind === null || req.kind === '' ? null : req.kind;
      var answer = await inv('vesko_palwen_install', { kind: kind });
      end(id, job);
      if (answer && answer.exit === 0) {
        reply({ op: 'state', key: key, state: 'installed', path: answer.path != null ? answer.path : '' });
      } else {
        var exit = answer == null || answer.exit == null ? '?' : answer.exit;
        reply({ op: 'state', key: key, state: 'failed', reason: 'installer exit ' + exit });
      }
    } catch (e) {
      var cancelled = job.cancelled;
      end(id, job);
      // Stops the transfer of a body that will not be read on.
      var rest = reader || (resp && resp.body);
      if (rest) rest.cancel().catch(function () {});
      inv('vesko_palwen_cancel').catch(function () {});
      reply({ op: 'state', key: key, state: cancelled ? 'cancelled' : 'failed', reason: reason(e) });
    }
  }

  // A newer job under the same key keeps its entry, so it stays cancellable.
  function end(id, job) {
    if (jobs.get(id) === job) jobs.delete(id);
  }

  window.addEventListener('message', function (ev) {
    var data = ev.data;
    if (ev.source !== window || !data || typeof data !== 'object' || data.veskoPalwen !== 1) return;
    switch (data.op) {
      case 'hello':
        reply({ op: 'hello', ok: true });
        break;
      case 'installed':
        inv('vesko_palwen_installed').then(function (apps) {
          reply({ op: 'installed', id: data.id, apps: apps || [] });
        }, function () {
          reply({ op: 'installed', id: data.id, apps: [] });
        });
        break;
      case 'launch':
        inv('vesko_palwen_launch', { path: data.path == null ? '' : str(data.path) }).then(function () {
          reply({ op: 'launched', id: data.id });
        }, function (e) {
          reply({ op: 'launched', id: data.id, error: str(e) });
        });
        break;
      case 'cancel': {
        var job = jobs.get(str(data.key));
        if (job) {
          job.cancelled = true;
          if (job.ac) {
            try {
              job.ac.abort();
            } catch (e) {}
          }
        }
        break;
      }
      case 'install':
        install(data);
        break;
    }
  });
  reply({ op: 'hello', ok: true });
})();
