// Vesko desktop page script.
(function () {
  'use strict';
})();

// Palwen install bridge: the catalogue page asks for installs, listings and launches with window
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

  var path = location.pathname;
  if (path !== PATH && path.indexOf(PATH + '/') !== 0) return;
  if (!window.__VESKO_IPC__ && !window.__VESKO_IPC_INTERNALS__) return;

  // Anchored, with the domain's dots escaped: "https://vesko.ir.evil.test/" and
  // "https://veskoXir/" must not pass.
  var ADDRESS = new RegExp('^https://([a-z0-9-]+\\.)*' +
                           DOMAIN.replace(/[.*+?^${}()|[\]\\]/g, '\\$&') + '/', 'i');
  var origin = location.origin;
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
