"""The injected page script in the real WebKit view of the shell: the desktop bridge's speech
messages from frames of several origins, and the launcher guard's bounces (run through
in_world.sh)."""

import json
import unittest

from vesko_e2e import PANEL_PATH, Response, World, page_html, wait_until

BOUNCE_KEY = "vesko.scope.bounce"

# A frame that, when the top page asks, pings the top page's bridge, asks it to speak, and then
# asks the top page for an echo. The bridge answers a trusted ping within the same task (its probe
# has run by then), so a pong, when there is one, arrives before the echo.
PROBE_FRAME = """
<script>
  let name = '', pong = false;
  window.addEventListener('message', (e) => {
    const d = e.data || {};
    if (d.type === 'vesko.tts.pong') pong = true;
    if (d.type === 'run-probe') {
      name = d.name;
      parent.postMessage({ type: 'vesko.tts.ping' }, '*');
      parent.postMessage({ type: 'vesko.tts.speak', text: 'from ' + name, lang: 'en-GB', rate: 2 }, '*');
      parent.postMessage({ type: 'echo-request' }, '*');
    }
    if (d.type === 'echo') parent.postMessage({ type: 'probe-report', name: name, pong: pong }, '*');
  });
</script>
"""

# In the top page: a ping of its own (which also runs the bridge's probe), then each frame's probe.
RUN_PROBES = """
const pongOf = (post) => new Promise((resolve) => {
  const on = (e) => {
    if (e.data && e.data.type === 'vesko.tts.pong') { resolve(true); }
    if (e.data && e.data.type === 'echo') { window.removeEventListener('message', on); resolve(false); }
  };
  window.addEventListener('message', on);
  post();
});
window.addEventListener('message', (e) => {
  if (e.data && e.data.type === 'echo-request') e.source.postMessage({ type: 'echo' }, '*');
});
// The probe is still running for this first ping, so it is waited for, not raced with an echo.
const first = await new Promise((resolve) => {
  window.addEventListener('message', (e) => { if (e.data && e.data.type === 'vesko.tts.pong') resolve(true); });
  window.postMessage({ type: 'vesko.tts.ping' }, '*');
  if (!%(expect_speech)s) resolve('not waited');
});
const own = await pongOf(() => {
  window.postMessage({ type: 'vesko.tts.ping' }, '*');
  window.postMessage({ type: 'echo-request' }, '*');
});
const frames = {};
for (const f of document.querySelectorAll('iframe')) {
  frames[f.name] = await new Promise((resolve) => {
    const on = (e) => {
      if (e.data && e.data.type === 'probe-report' && e.data.name === f.name) {
        window.removeEventListener('message', on);
        resolve(e.data.pong);
      }
    };
    window.addEventListener('message', on);
    f.contentWindow.postMessage({ type: 'run-probe', name: f.name }, '*');
  });
}
return { first: first, own: own, frames: frames };
"""


def speech_calls(w, record):
    return [c["argv"][1:] for c in w.stand_in_calls(record)]


class DesktopBridgeTest(unittest.TestCase):
    def frames_world(self, w):
        """The panel with one frame per origin; answers {frame name: whether it is trusted}."""
        frames = {
            "subdomain": (f"https://sub.{w.domain}/probe", "", True),
            "localhost": ("https://localhost/probe", "", True),
            "loopback": ("https://127.0.0.1/probe", "", True),
            "lookalike": (f"https://{w.lookalike_host}/probe", "", False),
            "foreign": (f"https://{w.foreign_host}/probe", "", False),
            "sandboxed": (f"https://sub.{w.domain}/probe", 'sandbox="allow-scripts"', False),
        }
        w.panel("".join(f'<iframe name="{n}" src="{u}" {a}></iframe>' for n, (u, a, _) in frames.items()))
        for host in {u.split("/")[2] for u, _, _ in frames.values()}:
            w.route(host, "/probe", PROBE_FRAME)
        return {n: trusted for n, (_, _, trusted) in frames.items()}

    def test_frames_of_trusted_origins_get_speech(self):
        with World() as w:
            trusted = self.frames_world(w)
            record = w.stand_in("spd-say")
            app = w.start_shell()
            page = w.wait_page(w.app_host, PANEL_PATH, top=True)
            self.assertEqual(page.eval("return [window.__VESKO_DESKTOP__, window.__VESKO_DESKTOP_BRIDGE_INSTALLED__]"),
                             [True, True])
            got = page.eval(RUN_PROBES % {"expect_speech": "true"}, timeout=30)
            self.assertEqual(got, {"first": True, "own": True, "frames": trusted})
            want = sorted(["-r", "100", "-l", "en", "--", f"from {n}"] for n, ok in trusted.items() if ok)
            spoken = wait_until(lambda: (s := sorted(c for c in speech_calls(w, record) if c != ["-C"]))
                                and len(s) >= len(want) and s, 10, "the trusted frames' speech")
            self.assertEqual(spoken, want)
            self.assertTrue(app.alive())

    def test_no_pong_when_speech_is_unavailable(self):
        with World() as w:
            trusted = self.frames_world(w)
            app = w.start_shell()
            page = w.wait_page(w.app_host, PANEL_PATH, top=True)
            got = page.eval(RUN_PROBES % {"expect_speech": "false"}, timeout=30)
            self.assertEqual(got, {"first": "not waited", "own": False, "frames": {n: False for n in trusted}})
            self.assertTrue(app.alive())

    def test_speak_and_stop_messages_of_the_page_itself(self):
        with World() as w:
            w.panel()
            record = w.stand_in("spd-say")
            app = w.start_shell()
            page = w.wait_page(w.app_host, PANEL_PATH, top=True)
            texts = page.eval("""
              const unhandled = window.__seenUnhandled = [];
              window.addEventListener('unhandledrejection', (e) => unhandled.push(String(e.reason)));
              // Before any probe a stop reaches nobody.
              window.postMessage({ type: 'vesko.tts.stop' }, '*');
              await new Promise((resolve) => {
                window.addEventListener('message', (e) => { if (e.data.type === 'vesko.tts.pong') resolve(); });
                window.postMessage({ type: 'vesko.tts.ping' }, '*');
              });
              // 399 letters and a pair that the cut at 400 units would split.
              window.postMessage({ type: 'vesko.tts.speak', text: 'a'.repeat(399) + '\\u{1F600}tail', rate: 2.5 }, '*');
              // Rejected by the shell (a NUL): nothing may surface in the page.
              window.postMessage({ type: 'vesko.tts.speak', text: 'x\\u0000y', lang: 'de' }, '*');
              return unhandled.length;""")
            self.assertEqual(texts, 0)
            first = wait_until(lambda: (c := speech_calls(w, record)) and len(c) >= 2 and c, 10, "the speak")
            self.assertEqual(first[:2], [["-C"], ["-r", "0", "-l", "fa", "--", "a" * 399]])
            page.eval("window.postMessage({ type: 'vesko.tts.stop' }, '*'); return null;")
            wait_until(lambda: speech_calls(w, record)[2:] == [["-C"]], 10, "the stop after the probe")
            # By now the shell has refused the NUL text, and the refusal surfaced nowhere.
            self.assertEqual(page.eval("return window.__seenUnhandled"), [])
            self.assertTrue(app.alive())


def redirect_to_root(keep_query):
    def handler(req):
        location = "/" + (f"?{req.query}" if keep_query and req.query else "")
        return Response(302, "", {"Location": location}, content_type="text/plain")
    return handler


class LauncherGuardTest(unittest.TestCase):
    def test_launcher_entry_pages_go_back_to_the_start_address(self):
        with World() as w:
            h = w.app_host
            w.panel()
            for path in ("/", "/home", "/app/other"):
                w.page(h, path, f"<p>{path}</p>")
            app = w.start_shell()
            page = w.wait_page(h, PANEL_PATH, top=True)
            self.assertEqual(page.eval("return typeof window.__vsScopeTarget"), "function")
            # (why, where the page goes, what the window shows then)
            rows = [
                ("the launcher root is replaced by the start address", f"https://{h}/", PANEL_PATH),
                ("so is /home", f"https://{h}/home", PANEL_PATH),
                ("the root with a sign-in route stays", f"https://{h}/?next=x", "/"),
            ]
            for why, url, lands in rows:
                with self.subTest(why):
                    since = len(w.servers.log)
                    depth = page.eval("return history.length")
                    page.navigate(url)
                    page = w.wait_page(h, lands, top=True,
                                       match=None if lands == PANEL_PATH else (lambda p, u=url: p.url == u))
                    if lands == PANEL_PATH:
                        self.assertEqual(page.url, w.panel_url)
                        # Replaced, not added: the launcher page is not in the history.
                        self.assertEqual(page.eval("return history.length"), depth + 1)
                        w.wait_request(h, url.split(h, 1)[1], since=since)
                    else:
                        self.assertEqual(page.url, url)
            self.assertEqual(page.eval(f"return JSON.parse(sessionStorage.getItem('{BOUNCE_KEY}')).n"), 2)
            self.assertTrue(app.alive())

    def test_a_panel_that_redirects_to_the_launcher_bounces_three_times(self):
        with World() as w:
            h = w.app_host
            w.route(h, PANEL_PATH, handler=redirect_to_root(keep_query=False))
            arrivals = []

            # Only the arrival that should stay gets the page driver, so the page that answers
            # is that one.
            def root(req):
                arrivals.append(req)
                body = "<p>launcher</p>"
                return Response(200, body if len(arrivals) < 4 else page_html(body))
            w.route(h, "/", handler=root)
            app = w.start_shell()
            page = w.wait_page(h, "/", top=True)
            self.assertEqual(json.loads(page.eval(f"return sessionStorage.getItem('{BOUNCE_KEY}')"))["n"], 3)
            self.assertEqual(len(w.requests(h, PANEL_PATH)), 4)  # the first load and three bounces
            self.assertEqual(len(w.requests(h, "/")), 4)
            self.assertEqual(page.eval("return location.pathname"), "/")
            self.assertTrue(app.alive())

    def test_unusable_storage_counts_bounces_in_the_address(self):
        with World() as w:
            h = w.app_host
            w.panel()
            w.page(h, "/", "<p>launcher</p>")
            app = w.start_shell()
            page = w.wait_page(h, PANEL_PATH, top=True)
            # A counter that is not JSON makes the storage path throw, as blocked storage does.
            page.eval(f"sessionStorage.setItem('{BOUNCE_KEY}', 'not json'); return null;")
            w.route(h, PANEL_PATH, handler=redirect_to_root(keep_query=True))
            page.navigate(f"https://{h}/")
            page = w.wait_page(h, "/", top=True, match=lambda p: "vsb=2" in p.query)
            self.assertEqual(page.query, "standalone=1&sv=1.0.0.12&vsb=2")
            bounces = [r.params().get("vsb") for r in w.requests(h, PANEL_PATH)]
            self.assertEqual(bounces, [None, "1", "2"])
            self.assertEqual(page.eval(f"return sessionStorage.getItem('{BOUNCE_KEY}')"), "not json")
            self.assertTrue(app.alive())


if __name__ == "__main__":
    unittest.main()
