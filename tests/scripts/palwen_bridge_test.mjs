// The Palwen install bridge of the built page script, run verbatim in a Node context that plays
// the page: location, window messages, fetch with scripted bodies, a clock the test moves, and
// a recording shell behind window.__VESKO_IPC__. The real engine and shell are the end-to-end
// tests' business; this covers the rules and the streaming arithmetic row by row.
//
// Usage: node palwen_bridge_test.mjs BUILT_PAGE_JS DOMAIN
import assert from 'node:assert/strict';
import fs from 'node:fs';
import test from 'node:test';
import vm from 'node:vm';

const [scriptPath, DOMAIN] = process.argv.slice(2);
if (!scriptPath || !DOMAIN) throw new Error('usage: palwen_bridge_test.mjs BUILT_PAGE_JS DOMAIN');
const SCRIPT = fs.readFileSync(scriptPath, 'utf8');
const ORIGIN = `https://app.${DOMAIN}`;
const CATALOGUE = '/app/palwen-desktop';
const DL = `https://dl.${DOMAIN}`;
const MiB = 1048576;

const turn = () => new Promise((r) => setImmediate(r));
async function settle(n = 20) {
  for (let i = 0; i < n; i++) await turn();
}
function deferred() {
  let resolve, reject;
  const promise = new Promise((a, b) => { resolve = a; reject = b; });
  return { promise, resolve, reject };
}
const bytes = (n, seed = 0) => Uint8Array.from({ length: n }, (_, i) => (i * 31 + seed) & 255);

// A scripted response body. Each piece is bytes, {bytes, advance} (the clock moves by advance ms
// before the read completes) or a function answering the read's promise.
function scriptedBody(pieces, clock) {
  const state = { cancelled: false, reads: 0 };
  let i = 0;
  const reader = {
    read() {
      state.reads++;
      if (i >= pieces.length) return Promise.resolve({ done: true, value: undefined });
      const p = pieces[i++];
      if (typeof p === 'function') return p();
      if (p.advance) clock.now += p.advance;
      return Promise.resolve({ done: false, value: p.bytes || p });
    },
    cancel() { state.cancelled = true; return Promise.resolve(); },
  };
  return { state, stream: { getReader: () => reader, cancel: reader.cancel } };
}

function response({ url, status = 200, length = null, pieces = [], clock, body = true }) {
  const b = scriptedBody(pieces, clock);
  return {
    body: b,
    value: {
      ok: status >= 200 && status < 300, status, url,
      headers: { get: (n) => (n.toLowerCase() === 'content-length' && length !== null ? String(length) : null) },
      body: body ? b.stream : null,
    },
  };
}

// One page. shell(cmd, args) answers a command (a value or a promise); fetcher(url, opts)
// answers fetch. api: 'public' (__VESKO_IPC__), 'internal' (__VESKO_IPC_INTERNALS__ only),
// 'no-invoke' (the object without its function) or 'none'.
function page({ path = CATALOGUE, api = 'public', shell = defaultShell, fetcher } = {}) {
  const clock = { now: 1_000_000 };
  const posted = [], listeners = [], calls = [], fetches = [];
  const ctx = {
    location: { pathname: path, origin: ORIGIN },
    // The first two pieces of the script run here too and need these.
    URL, setTimeout, clearTimeout,
    btoa, AbortController, console,
    addEventListener: (type, fn) => { if (type === 'message') listeners.push(fn); },
    // Messages are structured clones, as in the page.
    postMessage: (data, target) => posted.push({ data: structuredClone(data), target }),
    fetch: (url, opts) => {
      fetches.push({ url, opts });
      return fetcher ? fetcher(url, opts, clock) : Promise.reject(new TypeError('no fetch here'));
    },
  };
  const invoke = (cmd, args) => {
    // Arguments cross as JSON text, as on the real wire.
    calls.push({ cmd, args: args === undefined ? undefined : JSON.parse(JSON.stringify(args)) });
    try { return Promise.resolve(shell(cmd, args)); } catch (e) { return Promise.reject(e); }
  };
  if (api === 'public') ctx.__VESKO_IPC__ = { invoke };
  if (api === 'internal') ctx.__VESKO_IPC_INTERNALS__ = { invoke };
  if (api === 'no-invoke') ctx.__VESKO_IPC__ = {};
  vm.createContext(ctx);
  // The page's window is the context's own global, as the engine's would be.
  vm.runInContext('window = globalThis; Date = { now: function () { return __clock.now; } };',
                  Object.assign(ctx, { __clock: clock }));
  vm.runInContext(SCRIPT, ctx, { filename: 'page.js' });
  for (const p of posted) assert.equal(p.target, ORIGIN, 'every reply goes to the page\'s own origin');
  return {
    clock, calls, fetches, listeners,
    send(data, source = ctx.window) { for (const fn of listeners) fn({ data, source, origin: ORIGIN }); },
    request(fields) { this.send({ veskoPalwen: 1, ...fields }); },
    // Replies after the start-up hello, without their veskoPalwenReply mark (checked here).
    replies() {
      return posted.slice(this.started ? 1 : 0).map(({ data, target }) => {
        assert.equal(target, ORIGIN);
        assert.equal(Object.keys(data)[0], 'veskoPalwenReply');
        const { veskoPalwenReply, ...rest } = data;
        assert.equal(veskoPalwenReply, 1);
        return rest;
      });
    },
    states(key) { return this.replies().filter((r) => r.op === 'state' && (key === undefined || r.key === key)); },
    commands(name) { return calls.filter((c) => c.cmd === name); },
    started: posted.length === 1 && posted[0].data.op === 'hello',
  };
}

function defaultShell(cmd, args) {
  switch (cmd) {
    case 'vesko_palwen_begin': return `/tmp/vesko-palwen/${args.filename}`;
    case 'vesko_palwen_chunk': return 0;
    case 'vesko_palwen_install': return { exit: 0, path: '/home/u/Applications/Tool.AppImage' };
    default: return null;
  }
}

// A fetcher that answers every address with the same body (fresh per request).
const serve = (opts = {}) => (url, _o, clock) => Promise.resolve(response({ url, clock, ...opts }).value);

// A table's stand-in for a rejected command, made into a rejection only when the row runs.
const refuse = (text) => ({ refuse: text });
const answerOf = (a) => (a && a.refuse !== undefined ? Promise.reject(a.refuse) : a);

const shortStates = (p, key) => p.states(key).map((s) => s.state);

test('the piece starts only on the catalogue path and with the page API', async () => {
  const rows = [
    // [path, api, starts]
    [CATALOGUE, 'public', true],
    [CATALOGUE + '/', 'public', true],
    [CATALOGUE + '/tools/maps', 'public', true],
    [CATALOGUE, 'internal', true],
    [CATALOGUE, 'none', false],
    [CATALOGUE + '-old', 'public', false],
    ['/app/shipping', 'public', false],
    ['/APP/palwen-desktop', 'public', false],
  ];
  for (const [path, api, starts] of rows) {
    const p = page({ path, api });
    assert.equal(p.started, starts, `${path} with ${api}`);
    p.request({ op: 'hello' });
    await settle();
    assert.equal(p.replies().length, starts ? 1 : 0, `${path} with ${api}: a hello answered`);
  }
});

test('only messages of the window itself with veskoPalwen exactly 1 are answered', async () => {
  const other = {};
  const rows = [
    // [why, data, source, answered]
    ['a hello of the window itself', { veskoPalwen: 1, op: 'hello' }, undefined, true],
    ['from a frame or another window', { veskoPalwen: 1, op: 'hello' }, other, false],
    ['with no source', { veskoPalwen: 1, op: 'hello' }, null, false],
    ['veskoPalwen as the text "1"', { veskoPalwen: '1', op: 'hello' }, undefined, false],
    ['veskoPalwen true', { veskoPalwen: true, op: 'hello' }, undefined, false],
    ['veskoPalwen 2', { veskoPalwen: 2, op: 'hello' }, undefined, false],
    ['a reply of the bridge itself', { veskoPalwenReply: 1, op: 'hello' }, undefined, false],
    ['an unknown op', { veskoPalwen: 1, op: 'uninstall' }, undefined, false],
    ['a text message', 'veskoPalwen', undefined, false],
    ['no data', null, undefined, false],
  ];
  for (const [why, data, source, answered] of rows) {
    const p = page();
    if (source === undefined) p.send(data); else p.send(data, source);
    await settle();
    assert.deepEqual(p.replies(), answered ? [{ op: 'hello', ok: true }] : [], why);
    assert.equal(p.calls.length, 0, why);
  }
});

test('address rule: the maker\'s domain and its subdomains, https, no port, a path', async () => {
  const rows = [
    // [url, passes]
    [`https://${DOMAIN}/a.AppImage`, true],
    [`${DL}/a.AppImage`, true],
    [`https://a.b-c.9.${DOMAIN}/x/y.deb?v=1`, true],
    [`HTTPS://DL.${DOMAIN.toUpperCase()}/A.AppImage`, true],
    [`${DL}/`, true],
    [`https://dl.${DOMAIN}:443/a.AppImage`, false],
    [`http://dl.${DOMAIN}/a.AppImage`, false],
    [`https://dl.${DOMAIN}`, false],
    [`https://dl.${DOMAIN}?a.AppImage`, false],
    [`https://dl.${DOMAIN}#/a.AppImage`, false],
    [`https://${DOMAIN.replace('.', 'x')}/a.AppImage`, false],  // an unescaped dot would pass it
    [`https://dl.${DOMAIN.replace('.', '-')}/a.AppImage`, false],
    [`https://${DOMAIN}.evil.test/a.AppImage`, false],
    [`https://evil${DOMAIN}/a.AppImage`, false],
    [`https://evil.test/https://dl.${DOMAIN}/a.AppImage`, false],  // an unanchored rule would pass it
    [` ${DL}/a.AppImage`, false],
    [`https://user@dl.${DOMAIN}/a.AppImage`, false],
    [`https://dl.${DOMAIN}@evil.test/a.AppImage`, false],
    [`https://d_l.${DOMAIN}/a.AppImage`, false],
    [`https://.${DOMAIN}/a.AppImage`, false],
    [`https://dl..${DOMAIN}/a.AppImage`, false],
    [`https://dl.${DOMAIN}\\@evil.test/a.AppImage`, false],
    ['', false],
    [undefined, false],
    [42, false],
  ];
  for (const [url, passes] of rows) {
    const p = page({ fetcher: serve({ pieces: [bytes(10)], length: 10 }) });
    p.request({ op: 'install', key: 'k', url });
    await settle();
    if (passes) {
      assert.deepEqual(p.states()[0], { op: 'state', key: 'k', state: 'downloading' }, String(url));
      assert.deepEqual(p.fetches.map((f) => f.url), [url], String(url));
    } else {
      assert.deepEqual(p.replies(), [{ op: 'state', key: 'k', state: 'failed', reason: 'not a Vesko address' }],
                       String(url));
      assert.equal(p.fetches.length, 0, String(url));
      assert.equal(p.calls.length, 0, `${url}: no shell call, not even a cancel`);
    }
  }
});

test('the download is fetched with the page\'s credentials and the job\'s abort signal', async () => {
  const p = page({ fetcher: serve({ pieces: [bytes(10)], length: 10 }) });
  p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage` });
  await settle();
  const opts = p.fetches[0].opts;
  assert.equal(opts.credentials, 'include');
  assert.ok(opts.signal instanceof AbortSignal);
});

test('address rule on the final address: a redirect off the domain fails the job', async () => {
  const rows = [
    // [final address, outcome]
    ['https://evil.test/a.AppImage', 'refused'],
    [`https://dl.${DOMAIN}.evil.test/a.AppImage`, 'refused'],
    [`https://dl.${DOMAIN}:8443/a.AppImage`, 'refused'],
    ['', 'refused'],
    [`https://cdn.${DOMAIN}/store/a.AppImage`, 'installed'],
  ];
  for (const [finalUrl, outcome] of rows) {
    let body;
    const p = page({
      fetcher: (_u, _o, clock) => {
        const r = response({ url: finalUrl, pieces: [bytes(10)], length: 10, clock });
        body = r.body;
        return Promise.resolve(r.value);
      },
    });
    p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage` });
    await settle();
    if (outcome === 'refused') {
      assert.deepEqual(p.states(), [
        { op: 'state', key: 'k', state: 'downloading' },
        { op: 'state', key: 'k', state: 'failed', reason: 'not a Vesko address' },
      ], finalUrl);
      assert.deepEqual(p.calls.map((c) => c.cmd), ['vesko_palwen_cancel'], `${finalUrl}: nothing reaches the shell`);
      assert.equal(body.state.reads, 0, finalUrl);
      assert.ok(body.state.cancelled, `${finalUrl}: the body is dropped`);
    } else {
      assert.equal(p.states().at(-1).state, 'installed', finalUrl);
    }
  }
});

test('file name rule: the last segment before the query, or the key with .exe, percent-decoded', async () => {
  const rows = [
    // [url, key, name passed to begin]
    [`${DL}/p/Maps-2.4.1.AppImage`, 'maps', 'Maps-2.4.1.AppImage'],
    [`${DL}/p/Maps.AppImage?from=/x/y.deb`, 'maps', 'Maps.AppImage'],
    [`${DL}/p/`, 'maps', 'maps.exe'],
    [`${DL}/p/?name=Maps.AppImage`, 'maps', 'maps.exe'],
    [`${DL}/`, 7, '7.exe'],
    [`${DL}/p/My%20Tool.AppImage`, 'k', 'My Tool.AppImage'],
    [`${DL}/p/a%2Fb.deb`, 'k', 'a/b.deb'],
    [`${DL}/p/%D9%88%D8%B3%DA%A9%D9%88.AppImage`, 'k', '\u0648\u0633\u06a9\u0648.AppImage'],
    [`${DL}/p/x.AppImage#frag`, 'k', 'x.AppImage#frag'],
  ];
  for (const [url, key, name] of rows) {
    const p = page({ fetcher: serve({ pieces: [bytes(10)], length: 10 }) });
    p.request({ op: 'install', key, url });
    await settle();
    assert.deepEqual(p.commands('vesko_palwen_begin').map((c) => c.args.filename), [name], url);
  }
});

test('a name that does not percent-decode ends the job as failed, before any request', async () => {
  let message;
  try { decodeURIComponent('%zz'); } catch (e) { message = e.message; }
  const rows = [
    // [url, key]
    [`${DL}/p/a%zz.AppImage`, 'k'],
    [`${DL}/p/a%.AppImage?x=1`, 'k'],
    [`${DL}/p/%C3.AppImage`, 'k'],
    [`${DL}/p/`, 'bad%'],
  ];
  for (const [url, key] of rows) {
    const p = page({ fetcher: serve({ pieces: [bytes(10)], length: 10 }) });
    p.request({ op: 'install', key, url });
    await settle();
    assert.deepEqual(p.replies(), [{ op: 'state', key, state: 'failed', reason: message }], url);
    assert.equal(p.fetches.length, 0, url);
    assert.deepEqual(p.calls.map((c) => c.cmd), ['vesko_palwen_cancel'], url);
  }
});

test('announced total: content length, else the catalogue size, else none', async () => {
  const rows = [
    // [content length, size, total passed to begin, total in the final progress]
    [300, 1000, 300, 300],
    [null, 302, 302, 302],
    [0, 302, 302, 302],
    ['abc', undefined, null, 300],
    [null, undefined, null, 300],
    [null, 0, null, 300],
    [null, '302', null, 300],
  ];
  for (const [length, size, begun, finalTotal] of rows) {
    const p = page({ fetcher: serve({ pieces: [bytes(100), bytes(200)], length }) });
    p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage`, size });
    await settle();
    const why = `length ${length}, size ${size}`;
    assert.deepEqual(p.commands('vesko_palwen_begin')[0].args, { filename: 'a.AppImage', total: begun }, why);
    const progress = p.replies().filter((r) => r.op === 'progress');
    assert.deepEqual(progress.at(-1), { op: 'progress', key: 'k', received: 300, total: finalTotal, rate: 0 }, why);
  }
});

test('the body reaches the shell in 2 MiB flushes of base64, in order, and whole', async () => {
  const pieceSize = 192 * 1024 + 7;  // not a multiple of 3, of the slice or of the flush size
  const pieces = Array.from({ length: 30 }, (_, i) => bytes(pieceSize, i));
  const whole = Buffer.concat(pieces);
  const flushedAt = [];
  const p = page({
    fetcher: serve({ pieces, length: whole.length }),
    shell: (cmd, args) => {
      if (cmd === 'vesko_palwen_chunk') flushedAt.push(Buffer.from(args.data, 'base64').length);
      return defaultShell(cmd, args);
    },
  });
  p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage` });
  await settle(200);
  const chunks = p.commands('vesko_palwen_chunk').map((c) => Buffer.from(c.args.data, 'base64'));
  assert.ok(chunks.length > 1);
  assert.ok(Buffer.concat(chunks).equals(whole), 'the bytes arrive unchanged and in order');
  for (const c of chunks.slice(0, -1)) {
    assert.ok(c.length >= 2 * MiB && c.length < 2 * MiB + pieceSize, `a flush holds 2 MiB plus under one piece: ${c.length}`);
  }
  for (const c of p.commands('vesko_palwen_chunk')) {
    assert.equal(c.args.data, Buffer.from(c.args.data, 'base64').toString('base64'), 'standard padded base64');
  }
  assert.deepEqual(shortStates(p), ['downloading', 'verifying', 'installing', 'installed']);
});

test('the next read waits for the flush before it', async () => {
  const chunkAnswer = deferred();
  let body;
  const p = page({
    fetcher: (url, _o, clock) => {
      const r = response({ url, clock, pieces: [bytes(2 * MiB), bytes(10)], length: 2 * MiB + 10 });
      body = r.body;
      return Promise.resolve(r.value);
    },
    shell: (cmd, args) => (cmd === 'vesko_palwen_chunk' ? chunkAnswer.promise : defaultShell(cmd, args)),
  });
  p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage` });
  await settle();
  assert.equal(body.state.reads, 1);
  chunkAnswer.resolve(2 * MiB);
  await settle();
  assert.equal(body.state.reads, 3);
});

test('progress: at most every 500 ms, only when a piece arrives, with the rate since the last', async () => {
  const k = 1000;
  const p = page({
    fetcher: serve({
      length: 6 * k,
      pieces: [
        { bytes: bytes(k), advance: 100 },   // 100 ms: too soon
        { bytes: bytes(k), advance: 399 },   // 499 ms: too soon
        { bytes: bytes(k), advance: 1 },     // 500 ms: report 3000 bytes / 500 ms
        { bytes: bytes(k), advance: 2000 },  // 2000 ms later: 1000 bytes / 2000 ms
        { bytes: bytes(k), advance: 250 },
        { bytes: bytes(k), advance: 0 },
      ],
    }),
  });
  p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage` });
  await settle();
  const progress = p.replies().filter((r) => r.op === 'progress');
  assert.deepEqual(progress, [
    { op: 'progress', key: 'k', received: 3 * k, total: 6 * k, rate: 6000 },
    { op: 'progress', key: 'k', received: 4 * k, total: 6 * k, rate: 500 },
    { op: 'progress', key: 'k', received: 6 * k, total: 6 * k, rate: 0 },
  ]);
  const kinds = p.replies().map((r) => r.op + (r.state ? ':' + r.state : ''));
  assert.deepEqual(kinds.slice(-4), ['progress', 'state:verifying', 'state:installing', 'state:installed']);
});

test('catalogue size test: a difference up to 4096 bytes passes, beyond fails', async () => {
  const got = 100_000;
  const rows = [
    // [size, passes]
    [got + 4096, true],
    [got - 4096, true],
    [got + 4097, false],
    [got - 4097, false],
    [0, true],
    [undefined, true],
  ];
  for (const [size, passes] of rows) {
    const p = page({ fetcher: serve({ pieces: [bytes(got)], length: got }) });
    p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage`, size });
    await settle();
    if (passes) {
      assert.deepEqual(shortStates(p), ['downloading', 'verifying', 'installing', 'installed'], `size ${size}`);
    } else {
      assert.deepEqual(p.states().slice(1), [
        { op: 'state', key: 'k', state: 'verifying' },
        { op: 'state', key: 'k', state: 'failed', reason: 'size differs from the catalogue' },
      ], `size ${size}`);
      assert.equal(p.commands('vesko_palwen_install').length, 0);
      assert.equal(p.commands('vesko_palwen_cancel').length, 1, 'the shell drops the download');
    }
  }
});

test('install answers and failures become the final state', async () => {
  const rows = [
    // [why, shell answer to install (or a rejection), kind, final state]
    ['an AppImage', { exit: 0, path: '/h/Applications/T.AppImage' }, 'appimage',
     { state: 'installed', path: '/h/Applications/T.AppImage' }],
    ['a Debian package has no path', { exit: 0 }, undefined, { state: 'installed', path: '' }],
    ['apt-get exit 100', { exit: 100 }, 'deb', { state: 'failed', reason: 'installer exit 100' }],
    ['ended by a signal', { exit: -1 }, null, { state: 'failed', reason: 'installer exit -1' }],
    ['no answer', null, '', { state: 'failed', reason: 'installer exit ?' }],
    ['the shell refuses', refuse('unknown package kind'), 'zip',
     { state: 'failed', reason: 'unknown package kind' }],
  ];
  for (const [why, answer, kind, final] of rows) {
    const p = page({
      fetcher: serve({ pieces: [bytes(10)], length: 10 }),
      shell: (cmd, args) => (cmd === 'vesko_palwen_install' ? answerOf(answer) : defaultShell(cmd, args)),
    });
    p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage`, kind });
    await settle();
    assert.deepEqual(p.commands('vesko_palwen_install')[0].args, { kind: kind ? kind : null }, why);
    assert.deepEqual(p.states().at(-1), { op: 'state', key: 'k', ...final }, why);
    assert.equal(p.states().length, 4, why);
    const cancels = p.commands('vesko_palwen_cancel').length;
    assert.equal(cancels, answer && answer.refuse ? 1 : 0, `${why}: cancel only after a rejection`);
  }
});

test('failures of the download or of a command end the job once, with a cancel call', async () => {
  const rows = [
    // [why, fetcher, shell, reason]
    ['a 404', serve({ status: 404 }), defaultShell, 'download 404'],
    ['no body', serve({ status: 200, body: false }), defaultShell, 'download 200'],
    ['a network failure', () => Promise.reject(new TypeError('Load failed')), defaultShell, 'Load failed'],
    ['begin refuses the name', serve({ pieces: [bytes(10)] }),
     (c, a) => (c === 'vesko_palwen_begin' ? Promise.reject('bad installer name') : defaultShell(c, a)),
     'bad installer name'],
    ['a chunk fails', serve({ pieces: [bytes(10)] }),
     (c, a) => (c === 'vesko_palwen_chunk' ? Promise.reject('no download in progress') : defaultShell(c, a)),
     'no download in progress'],
    ['a read fails', serve({ pieces: [() => Promise.reject(new Error('network reset'))] }), defaultShell,
     'network reset'],
  ];
  for (const [why, fetcher, shell, reason] of rows) {
    const p = page({ fetcher, shell });
    p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage` });
    await settle();
    assert.deepEqual(p.states(), [
      { op: 'state', key: 'k', state: 'downloading' },
      { op: 'state', key: 'k', state: 'failed', reason },
    ], why);
    assert.deepEqual(p.commands('vesko_palwen_cancel').map((c) => c.args), [{}], why);
  }
});

test('cancel: before the response, between reads, during the install, and for no job', async () => {
  // Before the response: the abort rejects the request with the abort's own message.
  {
    const p = page({
      fetcher: (_u, opts) => new Promise((_r, reject) =>
        opts.signal.addEventListener('abort', () => reject(new Error('The operation was aborted.')))),
    });
    p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage` });
    await settle();
    p.request({ op: 'cancel', key: 'k' });
    await settle();
    assert.deepEqual(p.states().at(-1), { op: 'state', key: 'k', state: 'cancelled', reason: 'The operation was aborted.' });
    assert.equal(p.commands('vesko_palwen_cancel').length, 1);
  }
  // Between reads: a read that completes after the cancel ends the job with "cancelled".
  {
    const read = deferred();
    let body;
    const p = page({
      fetcher: (url, _o, clock) => {
        const r = response({ url, clock, pieces: [bytes(10), () => read.promise, bytes(10)] });
        body = r.body;
        return Promise.resolve(r.value);
      },
    });
    p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage` });
    await settle();
    p.request({ op: 'cancel', key: 'k' });
    read.resolve({ done: false, value: bytes(10) });
    await settle();
    assert.deepEqual(p.states().at(-1), { op: 'state', key: 'k', state: 'cancelled', reason: 'cancelled' });
    assert.equal(p.commands('vesko_palwen_chunk').length, 0, 'nothing more is passed on');
    assert.ok(body.state.cancelled, 'the body is dropped');
  }
  // During the install: the install goes on and its answer decides; a failure says cancelled.
  for (const [answer, final] of [
    [{ exit: 0, path: '/h/Applications/T.AppImage' }, { state: 'installed', path: '/h/Applications/T.AppImage' }],
    ['incomplete download', { state: 'cancelled', reason: 'incomplete download' }],
  ]) {
    const installed = deferred();
    const p = page({
      fetcher: serve({ pieces: [bytes(10)] }),
      shell: (c, a) => (c === 'vesko_palwen_install' ? installed.promise : defaultShell(c, a)),
    });
    p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage` });
    await settle();
    assert.equal(p.states().at(-1).state, 'installing');
    p.request({ op: 'cancel', key: 'k' });
    if (typeof answer === 'string') installed.reject(answer); else installed.resolve(answer);
    await settle();
    assert.deepEqual(p.states().at(-1), { op: 'state', key: 'k', ...final });
  }
  // No job under the key: nothing happens and nothing is replied.
  {
    const p = page();
    p.request({ op: 'cancel', key: 'none' });
    await settle();
    assert.deepEqual(p.replies(), []);
    assert.equal(p.calls.length, 0);
  }
});

test('a job ends only itself: a newer job under the same key stays cancellable', async () => {
  const first = deferred();
  const p = page({
    fetcher: (url, opts) => {
      if (p && p.fetches.length === 1) return first.promise;
      return new Promise((_r, reject) =>
        opts.signal.addEventListener('abort', () => reject(new Error('The operation was aborted.'))));
    },
  });
  p.request({ op: 'install', key: 'k', url: `${DL}/old.AppImage` });
  await settle();
  p.request({ op: 'install', key: 'k', url: `${DL}/new.AppImage` });
  await settle();
  first.reject(new TypeError('Load failed'));  // the older job fails and is deleted
  await settle();
  p.request({ op: 'cancel', key: 'k' });
  await settle();
  assert.deepEqual(p.states().map((s) => [s.state, s.reason]), [
    ['downloading', undefined],
    ['downloading', undefined],
    ['failed', 'Load failed'],
    ['cancelled', 'The operation was aborted.'],
  ]);
});

test('hello, the listing and launch', async () => {
  const rows = [
    // [why, request, shell answer, reply]
    ['hello', { op: 'hello' }, null, { op: 'hello', ok: true }],
    ['a listing', { op: 'installed', id: 3 }, [{ key: 'T.AppImage' }], { op: 'installed', id: 3, apps: [{ key: 'T.AppImage' }] }],
    ['an empty answer', { op: 'installed', id: 'a' }, null, { op: 'installed', id: 'a', apps: [] }],
    ['a failed listing', { op: 'installed', id: { n: 1 } }, refuse('worker'), { op: 'installed', id: { n: 1 }, apps: [] }],
    ['a launch', { op: 'launch', id: 1, path: '/h/Applications/vesko-T.AppImage' }, null, { op: 'launched', id: 1 }],
    ['a refused launch', { op: 'launch', id: 2, path: '/bin/sh' }, refuse('not a Vesko program'),
     { op: 'launched', id: 2, error: 'not a Vesko program' }],
  ];
  for (const [why, request, answer, expected] of rows) {
    const p = page({ shell: () => answerOf(answer) });
    p.request(request);
    await settle();
    assert.deepEqual(p.replies(), [expected], why);
  }
  // The launch path goes over as text, the empty text when missing.
  for (const [path, sent] of [[undefined, ''], [null, ''], [12, '12'], ['"/a/vesko"', '"/a/vesko"']]) {
    const p = page();
    p.request({ op: 'launch', id: 1, path });
    await settle();
    assert.deepEqual(p.commands('vesko_palwen_launch').map((c) => c.args), [{ path: sent }], String(path));
  }
});

test('the internal invoke object serves when the public one is missing; with no invoke, "no shell"', async () => {
  {
    const p = page({ api: 'internal', fetcher: serve({ pieces: [bytes(10)] }) });
    p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage` });
    await settle();
    assert.equal(p.states().at(-1).state, 'installed');
  }
  {
    const p = page({ api: 'no-invoke', fetcher: serve({ pieces: [bytes(10)] }) });
    p.request({ op: 'install', key: 'k', url: `${DL}/a.AppImage` });
    p.request({ op: 'installed', id: 1 });
    p.request({ op: 'launch', id: 2, path: '/a/vesko' });
    await settle();
    assert.deepEqual(p.replies().filter((r) => r.op !== 'state'), [
      { op: 'installed', id: 1, apps: [] },
      { op: 'launched', id: 2, error: 'Error: no shell' },
    ]);
    assert.deepEqual(p.states().at(-1), { op: 'state', key: 'k', state: 'failed', reason: 'no shell' });
  }
});
