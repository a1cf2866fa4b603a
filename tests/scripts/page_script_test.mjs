// Runs the built page script against a stand-in window: node page_script_test.mjs SCRIPT DOMAIN HOST
import assert from 'node:assert/strict';

import { readFileSync } from 'node:fs';
import test from 'node:test';
import vm from 'node:vm';

const [scriptPath, domain, appHost] = process.argv.slice(2);
const source = readFileSync(scriptPath, 'utf8');
const origin = `https://${appHost}`;
const start = `${origin}/app/shipping?standalone=1&sv=1.0.0.12`;
const NOW = 1_800_000_000_000;

function storage(items = {}) {
  const map = new Map(Object.entries(items));
  return {
    getItem: (k) => (map.has(k) ? map.get(k) : null),
    setItem: (k, v) => map.set(k, String(v)),
    map,
  };
}

// A stand-in window; `run()` runs the whole page script in it once more.
function makeWindow({ href = start, panelUrl = start, referrer = '', top = true, store = storage(),
                      tts = true, ipc = true } = {}) {
  const replaced = [];
  const listeners = [];
  const calls = [];
  const win = {
    location: { href, origin: new URL(href).origin, replace: (u) => replaced.push(u) },
    addEventListener: (type, fn) => { if (type === 'message') listeners.push(fn); },
    postMessage: (data, target) => win.posted.push({ to: 'self', data, target }),
    posted: [],
  };
  win.top = top ? win : {};
  if (store === 'throws') {
    Object.defineProperty(win, 'sessionStorage', { get() { throw new Error('SecurityError'); } });
  } else {
    win.sessionStorage = store;
  }
  if (panelUrl !== null) win.__VS_PANEL_URL = panelUrl;  // null: the shell set none
  if (ipc) {
    win.__VESKO_IPC__ = {
      invoke(cmd, args) {
        calls.push([cmd, args]);
        if (cmd === 'tts_available') return Promise.resolve(tts);
        return cmd === 'tts_speak' ? Promise.reject('no tts backend') : Promise.resolve(null);
      },
    };
  }
  const context = vm.createContext({ window: win, document: { referrer }, URL, Date: { now: () => NOW } });
  const run = () => vm.runInContext(source, context);
  run();
  return { win, replaced, listeners, calls, run };
}

const settle = () => new Promise((r) => setImmediate(r));
// Objects made inside the stand-in window have that context's prototypes.
const plain = (v) => (v === undefined ? v : JSON.parse(JSON.stringify(v)));

test('the build filled in the maker domain', () => {
  assert.ok(!source.includes('@VESKO_DOMAIN@'));
  assert.ok(source.includes(`'${domain}'`));
});

test('scopeTarget decides which addresses go back to the start address', () => {
  const { win } = makeWindow({ top: false });
  const target = win.__vsScopeTarget;
  const other = `${origin}/app/other`;
  // [why, start, here, referrer, answer]
  const rows = [
    ['the launcher root', start, `${origin}/`, '', start],
    ['the launcher root without a slash', start, origin, '', start],
    ['index.html', start, `${origin}/index.html`, '', start],
    ['index.htm', start, `${origin}/index.htm`, '', start],
    ['home', start, `${origin}/home`, '', start],
    ['home with a trailing slash is no entry page', start, `${origin}/home/`, '', ''],
    ['entry paths are case-sensitive', start, `${origin}/Home`, '', ''],
    ['the own panel', start, `${origin}/app/shipping`, '', ''],
    ['below the own panel', start, `${origin}/app/shipping/orders/7`, '', ''],
    ['same letters without the slash, no referrer', start, `${origin}/app/shippingx`, '', ''],
    ['same letters without the slash, from the launcher', start, `${origin}/app/shippingx`, `${origin}/`, start],
    ['the root with auth', start, `${origin}/?auth=1`, '', ''],
    ['the root with an empty next', start, `${origin}/?next=`, '', ''],
    ['the root with a ticket among others', start, `${origin}/?a=1&ticket=x`, '', ''],
    ['every keep key counts', start, `${origin}/?vesko_sso`, '', ''],
    ['the root with another query', start, `${origin}/?x=1`, '', start],
    ['another host', start, `https://www.${domain}/`, '', ''],
    ['another port', start, `${origin}:8443/`, '', ''],
    ['plain http', start, `http://${appHost}/`, '', ''],
    ['a start address outside /app/', `${origin}/shipping`, `${origin}/`, '', ''],
    ['a start address of just /app/', `${origin}/app/`, `${origin}/`, '', ''],
    ['the browser panel opens anything', `${origin}/app/browser?x=1`, `${origin}/`, '', ''],
    ['another panel reached from the launcher', start, other, `${origin}/`, start],
    ['another panel reached from index.html', start, other, `${origin}/index.html`, start],
    ['another panel reached from the own panel', start, other, start, ''],
    ['a referrer on another origin', start, other, `https://www.${domain}/`, ''],
    ['a referrer that does not parse', start, other, 'not an address', ''],
    ['a start address that does not parse', 'nope', `${origin}/`, '', ''],
    ['an address that does not parse', start, '::', '', ''],
    ['the answer is the start address as written back', `HTTPS://${appHost.toUpperCase()}/app/shipping`,
     `${origin}/`, '', `${origin}/app/shipping`],
    ['two addresses of a scheme without an origin', 'x-app://h/app/shipping', 'x-app://h/', '', 'x-app://h/app/shipping'],
    ['a scheme without an origin on another host', 'x-app://h/app/shipping', 'x-app://g/', '', ''],
  ];
  for (const [why, s, here, ref, want] of rows) assert.equal(target(s, here, ref), want, why);
});

test('the guard main step: when it bounces and how it counts', () => {
  const fresh = (n, age) => storage({ 'vesko.scope.bounce': JSON.stringify({ n, t: NOW - age }) });
  const root = `${origin}/`;
  // [why, window options, replaced addresses, stored counter after]
  const rows = [
    ['the launcher bounces once and counts it', { href: root }, [start], { n: 1, t: NOW }],
    ['a second bounce counts on', { href: root, store: fresh(1, 100) }, [start], { n: 2, t: NOW }],
    ['the fourth arrival within 15 s stays', { href: root, store: fresh(3, 14999) }, [], { n: 3, t: NOW - 14999 }],
    ['after 15 s it starts again at 1', { href: root, store: fresh(3, 15000) }, [start], { n: 1, t: NOW }],
    ['a counter with n as text counts as none', { href: root, store: storage({ 'vesko.scope.bounce': '{"n":"3","t":' + NOW + '}' }) },
     [start], { n: 1, t: NOW }],
    ['n is taken as a 32-bit integer', { href: root, store: fresh(2.9, 0) }, [start], { n: 3, t: NOW }],
    ['the own panel is left alone', {}, [], null],
    ['in a child frame it only exposes the decision', { href: root, top: false }, [], null],
    ['no start address, nothing', { href: root, panelUrl: null }, [], null],
    ['an empty start address, nothing', { href: root, panelUrl: '' }, [], null],
    ['a start address that is no text, nothing', { href: root, panelUrl: 7 }, [], null],
    ['storage that throws counts in the address', { href: root, store: 'throws' }, [start + '&vsb=1'], undefined],
    ['a stored text that is no JSON counts in the address',
     { href: root, store: storage({ 'vesko.scope.bounce': 'not json' }) }, [start + '&vsb=1'], 'not json'],
    ['the address counter goes on', { href: `${root}?vsb=1`, store: 'throws' }, [start + '&vsb=2'], undefined],
    ['and stops at 2', { href: `${root}?x=1&vsb=2`, store: 'throws' }, [], undefined],
    ['only the first vsb counts', { href: `${root}?vsb=0&vsb=5`, store: 'throws' }, [start + '&vsb=1'], undefined],
  ];
  for (const [why, options, replaced, after] of rows) {
    const w = makeWindow(options);
    assert.deepEqual(plain(w.replaced), replaced, why);
    assert.equal(typeof w.win.__vsScopeTarget, 'function', why);
    if (after !== undefined) {
      const text = w.win.sessionStorage.getItem('vesko.scope.bounce');
      assert.deepEqual(typeof after === 'string' ? text : JSON.parse(text), after, why);
    }
    w.run();  // a second run of the script in the same document changes nothing
    assert.deepEqual(plain(w.replaced), replaced, why + ', run twice');
  }
});

function message(w, data, from = `https://sub.${domain}`) {
  const source = { posted: [], postMessage(d, target) { this.posted.push({ data: d, target }); } };
  for (const l of w.listeners) l({ data, origin: from, source });
  return source;
}

test('the bridge answers speech messages from trusted origins only', async () => {
  // [why, origin, trusted]
  const rows = [
    ['the document itself', origin, true],
    ['a subdomain', `https://sub.${domain}`, true],
    ['a deeper subdomain over http on a port', `http://a.b.${domain}:8080`, true],
    ['the domain itself', `https://${domain}`, true],
    ['localhost', 'http://localhost:3000', true],
    ['127.0.0.1', 'https://127.0.0.1', true],
    ['a look-alike without the dot', `https://evil${domain}`, false],
    ['the domain as a prefix', `https://${domain}.evil.test`, false],
    ['a foreign host', 'https://evil.test', false],
    ['a sandboxed frame', 'null', false],
    ['no origin', '', false],
  ];
  for (const [why, from, trusted] of rows) {
    const w = makeWindow();
    const source = message(w, { type: 'vesko.tts.ping' }, from);
    await settle();
    assert.deepEqual(plain(source.posted), trusted ? [{ data: { type: 'vesko.tts.pong' }, target: from }] : [], why);
    assert.deepEqual(w.calls.map((c) => c[0]), trusted ? ['tts_available'] : [], why);
  }
});

test('speak requests: text cut, language and rate defaults', async () => {
  const long = 'a'.repeat(399) + '\u{1F600}' + 'b'.repeat(100);
  // [why, message fields, the tts_speak arguments or null when nothing is sent]
  const rows = [
    ['a plain request', { text: 'salam', lang: 'fa-IR', rate: 1.5 }, { text: 'salam', lang: 'fa-IR', rate: 1.5 }],
    ['500 characters are cut to 400 units before trimming', { text: ' ' + 'x'.repeat(499) },
     { text: 'x'.repeat(399), lang: 'fa-IR', rate: 1 }],
    ['a cut through a surrogate pair drops its first half', { text: long }, { text: 'a'.repeat(399), lang: 'fa-IR', rate: 1 }],
    ['a pair that fits stays', { text: 'a'.repeat(398) + '\u{1F600}' }, { text: 'a'.repeat(398) + '\u{1F600}', lang: 'fa-IR', rate: 1 }],
    ['blanks only send nothing', { text: ' \n\t ' }, null],
    ['no text sends nothing', { lang: 'en' }, null],
    ['an empty lang stays empty', { text: 't', lang: '' }, { text: 't', lang: '', rate: 1 }],
    ['a lang that is no text gives fa-IR', { text: 't', lang: 7 }, { text: 't', lang: 'fa-IR', rate: 1 }],
    ['rate 2 stays', { text: 't', rate: 2 }, { text: 't', lang: 'fa-IR', rate: 2 }],
    ['rate 0 gives 1', { text: 't', rate: 0 }, { text: 't', lang: 'fa-IR', rate: 1 }],
    ['rate -1 gives 1', { text: 't', rate: -1 }, { text: 't', lang: 'fa-IR', rate: 1 }],
    ['rate 2.5 gives 1', { text: 't', rate: 2.5 }, { text: 't', lang: 'fa-IR', rate: 1 }],
    ['rate as text gives 1', { text: 't', rate: '2' }, { text: 't', lang: 'fa-IR', rate: 1 }],
  ];
  for (const [why, fields, want] of rows) {
    const w = makeWindow();
    message(w, { type: 'vesko.tts.speak', ...fields });
    await settle();
    const speaks = plain(w.calls.filter((c) => c[0] === 'tts_speak').map((c) => c[1]));
    assert.deepEqual(speaks, want ? [want] : [], why);
  }
});

test('the probe runs once per document and gates speak, stop and ping', async () => {
  let unhandled = 0;
  const count = () => { unhandled++; };
  process.on('unhandledRejection', count);
  try {
    const w = makeWindow();
    message(w, { type: 'vesko.tts.stop' });  // before any probe: nothing reaches the shell
    await settle();
    assert.deepEqual(w.calls, []);
    message(w, { type: 'vesko.tts.speak', text: 'one' });
    message(w, { type: 'vesko.tts.speak', text: 'dropped while the probe runs' });
    await settle();
    message(w, { type: 'vesko.tts.stop' });
    const nullOrigin = message(w, { type: 'vesko.tts.ping' }, 'null');
    await settle();
    assert.deepEqual(w.calls.map((c) => c[0]), ['tts_available', 'tts_speak', 'tts_stop']);
    assert.deepEqual(nullOrigin.posted, []);  // "null" is never trusted here
    w.run();  // a second run installs no second listener
    assert.equal(w.listeners.length, 1);
    message(w, { type: 'vesko.tts.unknown' });
    message(w, 'vesko.tts.ping');
    await settle();
    assert.equal(w.calls.length, 3);
    assert.equal(w.win.__VESKO_DESKTOP__, true);
    await new Promise((r) => setTimeout(r, 0));
    assert.equal(unhandled, 0, 'a rejected tts_speak surfaced as an unhandled rejection');
  } finally {
    process.off('unhandledRejection', count);
  }
});

test('no pong without speech or without the page API, and a ping from the page itself', async () => {
  for (const [why, options] of [['speech unavailable', { tts: false }], ['no page API', { ipc: false }]]) {
    const w = makeWindow(options);
    const source = message(w, { type: 'vesko.tts.ping' });
    message(w, { type: 'vesko.tts.speak', text: 'x' });
    await settle();
    assert.deepEqual(source.posted, [], why);
    assert.ok(!w.calls.some((c) => c[0] === 'tts_speak'), why);
  }
  // A sandboxed document's own origin is "null": its own ping is answered to "*".
  const w = makeWindow();
  w.win.location.origin = 'null';
  for (const l of w.listeners) l({ data: { type: 'vesko.tts.ping' }, origin: 'null', source: null });
  await settle();
  assert.deepEqual(plain(w.win.posted), [{ to: 'self', data: { type: 'vesko.tts.pong' }, target: '*' }]);
});
