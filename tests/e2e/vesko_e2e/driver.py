"""Drives a page from the test through a script the page loads from the harness server.

A served page includes <script src="/__drv.js"></script>. After the page's load event the
script announces itself (POST /__drv/hello) and long-polls GET /__drv/next?id=ID on its own
origin for JavaScript snippets; each runs as the body of an async function and its outcome
comes back by POST /__drv/result. Sub-frames load the script too and get their own id. The
shell under test needs no switch of its own for any of this.
"""

import json
import threading
import time
import urllib.parse

PREFIX = "/__drv"
SCRIPT_PATH = "/__drv.js"
POLL_SECONDS = 10

SCRIPT = r"""
(function () {
  'use strict';
  if (window.__vesko_e2e_driver) return;
  Object.defineProperty(window, '__vesko_e2e_driver', { value: true });
  // Held now, so a test that tampers with the page's globals can't break the driver.
  const fetch_ = window.fetch.bind(window);
  const stringify = JSON.stringify, parse = JSON.parse;
  const AsyncFunction = Object.getPrototypeOf(async function () {}).constructor;
  const id = Math.random().toString(36).slice(2) + Date.now().toString(36);
  const sleep = (ms) => new Promise((r) => setTimeout(r, ms));
  function encode(out) {
    try { return stringify(out); } catch (e) {
      return stringify({ id: out.id, seq: out.seq, ok: false, type: 'harness',
                         error: 'result is not JSON: ' + String(e) });
    }
  }
  async function post(path, body) {
    for (let i = 0; i < 5; i++) {
      try {
        await fetch_(path, { method: 'POST', body: body, cache: 'no-store',
                             headers: { 'Content-Type': 'application/json' } });
        return;
      } catch (e) { await sleep(100); }
    }
  }
  async function run(job) {
    const out = { id: id, seq: job.seq };
    try {
      const v = await new AsyncFunction(job.code)();
      out.ok = true; out.value = v === undefined ? null : v;
    } catch (e) {
      out.ok = false; out.error = String(e); out.type = typeof e;
      if (e && typeof e === 'object' && e.name) out.name = String(e.name);
    }
    await post('/__drv/result', encode(out));
    // Work that would cut the answer short (a navigation) runs once the answer is out.
    if (job.after) setTimeout(() => { try { new Function(job.after)(); } catch (e) {} }, 0);
  }
  async function loop() {
    let top = false;
    try { top = window === window.top; } catch (e) {}
    await post('/__drv/hello', stringify({ id: id, href: location.href, top: top,
                                           referrer: document.referrer, title: document.title }));
    for (;;) {
      let r;
      try { r = await fetch_('/__drv/next?id=' + id, { cache: 'no-store' }); }
      catch (e) { await sleep(200); continue; }
      if (r.status === 410) return;
      if (r.status !== 200) { if (r.status !== 204) await sleep(200); continue; }
      let job;
      try { job = parse(await r.text()); } catch (e) { continue; }
      run(job);
    }
  }
  // Polling starts only after the load event, so it never holds the page's load open.
  const start = () => setTimeout(loop, 0);
  if (document.readyState === 'complete') start();
  else window.addEventListener('load', start, { once: true });
})();
"""

INVOKE = r"""
const api = window.__VESKO_IPC__;
if (!api || typeof api.invoke !== 'function') throw 'harness: window.__VESKO_IPC__.invoke is missing (' + typeof api + ')';
try {
  return { r: 'ok', v: await api.invoke(%s, %s) };
} catch (e) {
  return { r: 'err', t: typeof e, v: typeof e === 'string' ? e : String(e) };
}
"""


class PageError(Exception):
    """A snippet threw (or rejected) in the page."""

    def __init__(self, page, error, type_, name=None):
        super().__init__(f"page {page.url}: {error} (typeof {type_})")
        self.error, self.type, self.name = error, type_, name


class DriverError(AssertionError):
    """The page did not answer, or answered outside the harness's contract."""


class Page:
    """One document (top frame or sub-frame) that loaded the driver."""

    def __init__(self, hub, pid, hello, req):
        self._hub, self.id = hub, pid
        self.url = hello.get("href", "")
        self.top = bool(hello.get("top"))
        self.referrer = hello.get("referrer", "")
        self.title = hello.get("title", "")
        split = urllib.parse.urlsplit(self.url)
        self.scheme, self.host, self.path, self.query = split.scheme, (split.hostname or ""), split.path, split.query
        self.loaded_at = req.time  # when its load event had fired (monotonic)
        self.claimed = False
        self.jobs = []
        self.results = {}
        self.last_poll = time.monotonic()
        self.seq = 0

    def __repr__(self):
        return f"<Page {self.id} {'top' if self.top else 'frame'} {self.url}>"

    def eval_raw(self, code, timeout=10, after=None):
        """Runs code as an async function body; answers the page's {ok, value|error, type}.
        after, when given, is run by the page once it has sent the answer."""
        return self._hub.run(self, code, timeout, after)

    def eval(self, code, timeout=10):
        """Runs code as an async function body and answers its JSON value; raises PageError."""
        out = self.eval_raw(code, timeout)
        if not out.get("ok"):
            raise PageError(self, out.get("error"), out.get("type"), out.get("name"))
        return out.get("value")

    def invoke(self, cmd, args=None, timeout=10):
        """Calls window.__VESKO_IPC__.invoke: ('ok', value) or ('err', text).

        A rejection that is not a string breaks the shell's contract and raises DriverError.
        """
        out = self.eval(INVOKE % (json.dumps(cmd), json.dumps(args if args is not None else {})), timeout)
        if out["r"] == "err" and out["t"] != "string":
            raise DriverError(f"{cmd} rejected with a {out['t']}, not a string: {out['v']}")
        return (out["r"], out["v"])

    def invoke_and_leave(self, cmd, args=None):
        """Starts a command that sends this page away before it answers (the answer is lost
        with the page); wait for the new document with World.wait_page."""
        self.eval_raw("return null;", after=f"window.__VESKO_IPC__.invoke({json.dumps(cmd)}, "
                                             f"{json.dumps(args if args is not None else {})});")

    def navigate(self, url):
        """Starts a navigation of this frame; wait for the new document with World.wait_page."""
        self.eval_raw("return null;", after=f"location.assign({json.dumps(url)});")


class DriverHub:
    def __init__(self, servers):
        self._servers = servers
        self._cv = threading.Condition()
        self.pages = []  # in order of arrival
        self._by_id = {}
        self._closed = False

    def close(self):
        with self._cv:
            self._closed = True
            self._cv.notify_all()

    # Server side ----------------------------------------------------------------------------

    def answer(self, req):
        from .servers import Response  # circular at import time

        if req.path == SCRIPT_PATH:
            return Response(200, SCRIPT, content_type="text/javascript; charset=utf-8")
        if req.path == PREFIX + "/hello" and req.method == "POST":
            try:
                hello = req.json()
            except ValueError:
                return Response(400, "bad hello", content_type="text/plain")
            with self._cv:
                page = Page(self, hello.get("id", ""), hello, req)
                self.pages.append(page)
                self._by_id[page.id] = page
                self._cv.notify_all()
            return Response(204, b"", content_type="")
        if req.path == PREFIX + "/next":
            pid = req.params().get("id", "")
            deadline = time.monotonic() + POLL_SECONDS
            with self._cv:
                page = self._by_id.get(pid)
                if page is None:
                    return Response(410, b"", content_type="")
                while not page.jobs and not self._closed:
                    page.last_poll = time.monotonic()
                    left = deadline - time.monotonic()
                    if left <= 0:
                        return Response(204, b"", content_type="")
                    self._cv.wait(left)
                if self._closed:
                    return Response(410, b"", content_type="")
                job = page.jobs.pop(0)
                page.last_poll = time.monotonic()
            return Response(200, json.dumps(job), content_type="application/json")
        if req.path == PREFIX + "/result" and req.method == "POST":
            try:
                out = req.json()
            except ValueError:
                return Response(400, "bad result", content_type="text/plain")
            with self._cv:
                page = self._by_id.get(out.get("id"))
                if page is not None:
                    page.results[out.get("seq")] = out
                    self._cv.notify_all()
            return Response(204, b"", content_type="")
        return Response(404, "unknown driver path", content_type="text/plain")

    # Test side ------------------------------------------------------------------------------

    def run(self, page, code, timeout, after=None):
        with self._cv:
            page.seq += 1
            seq = page.seq
            page.jobs.append({"seq": seq, "code": code, "after": after})
            self._cv.notify_all()
            deadline = time.monotonic() + timeout
            while seq not in page.results:
                left = deadline - time.monotonic()
                if left <= 0:
                    page.jobs = [j for j in page.jobs if j["seq"] != seq]
                    raise DriverError(
                        f"{page!r} gave no answer within {timeout}s (navigated away, gone, or the snippet "
                        f"still runs); snippet: {code.strip()[:200]}"
                    )
                self._cv.wait(left)
            return page.results.pop(seq)

    def wait_page(self, host=None, path=None, top=None, timeout=20, claim=True, match=None):
        """The first unclaimed page with that host (no port), path and frame kind."""
        deadline = time.monotonic() + timeout
        with self._cv:
            while True:
                for p in self.pages:
                    if p.claimed and claim:
                        continue
                    if host is not None and p.host != host.lower():
                        continue
                    if path is not None and p.path != path:
                        continue
                    if top is not None and p.top != top:
                        continue
                    if match is not None and not match(p):
                        continue
                    if claim:
                        p.claimed = True
                    return p
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = ", ".join(repr(p) for p in self.pages) or "none"
                    raise DriverError(
                        f"no page {host or '*'}{path or ''} (top={top}) within {timeout}s; pages seen: {seen}; "
                        f"requests: {self._servers.dump_log()[-1500:] or 'none'}"
                    )
                self._cv.wait(min(left, 0.5))
