"""The end-to-end library proves itself: its world, servers, driver and window readers,
against WebKitGTK's own MiniBrowser so that a fault here is never blamed on the shell."""

import os
import ssl
import subprocess
import threading
import unittest
import urllib.error
import urllib.request

from vesko_e2e import MINIBROWSER, DriverError, PageError, Response, World, cors, wait_until

PERSIAN = "\u062d\u0645\u0644\u0648\u0646\u0642\u0644"


def fetch(url, data=None, headers=None):
    """A verified TLS client on the system bundle, as every program in the world sees it."""
    req = urllib.request.Request(url, data=data, headers=headers or {})
    ctx = ssl.create_default_context(cafile="/etc/ssl/certs/ca-certificates.crt")
    try:
        with urllib.request.urlopen(req, context=ctx, timeout=10) as r:
            return r.status, r.read().decode(), dict(r.headers)
    except urllib.error.HTTPError as e:
        return e.code, e.read().decode(), dict(e.headers)


class WorldTest(unittest.TestCase):
    def test_profile_display_and_keyring(self):
        with World() as w:
            env = w.base_env
            for key in ("HOME", "XDG_DATA_HOME", "XDG_CACHE_HOME", "XDG_CONFIG_HOME", "XDG_RUNTIME_DIR", "TMPDIR"):
                self.assertTrue(os.path.isdir(env[key]), key)
                self.assertTrue(env[key].startswith(w.dir), key)
            self.assertEqual(os.stat(env["XDG_RUNTIME_DIR"]).st_mode & 0o777, 0o700)
            root = subprocess.run(["xwininfo", "-root"], env=env, capture_output=True, text=True).stdout
            self.assertIn("Width: 1920", root)
            self.assertIn("Height: 1080", root)
            store = subprocess.run(["secret-tool", "store", "--label=x", "service", "s", "username", "u"],
                                   input="value", env=env, capture_output=True, text=True, timeout=10)
            self.assertEqual(store.returncode, 0, store.stderr)
            look = subprocess.run(["secret-tool", "lookup", "service", "s", "username", "u"], env=env,
                                  capture_output=True, text=True, timeout=10)
            self.assertEqual(look.stdout, "value")
            w.lock_keyring()
            env.pop("DISPLAY")  # with a display, a locked lookup waits for a prompt
            look = subprocess.run(["secret-tool", "lookup", "service", "s", "username", "u"], env=env,
                                  capture_output=True, text=True, timeout=10)
            self.assertEqual((look.returncode, look.stdout), (1, ""))

    def test_bus_without_secret_service(self):
        with World(secret_service="absent", display=False, http=False) as w:
            look = subprocess.run(["secret-tool", "lookup", "service", "s"], env=w.base_env, capture_output=True,
                                  text=True, timeout=10)
            self.assertNotEqual(look.returncode, 0)
            self.assertIn("not provided by any .service files", look.stderr)

    def test_servers_routes_and_log(self):
        with World(secret_service=None, display=False) as w:
            w.route(w.app_host, "/a", "hello a", headers={"X-Test": "1"})
            w.route("*", "/any", "any host")
            w.route(w.app_host, "/p/*", handler=lambda r: Response(201, f"{r.method} {r.path} {r.body.decode()}"))
            w.route(w.app_host, "/only-8443", "alt port", port=8443)
            cases = [
                ("https on the app host", f"https://{w.app_host}/a", None, 200, "hello a"),
                ("every host by *", f"https://{w.foreign_host}/any", None, 200, "any host"),
                ("a subdomain resolves and verifies", f"https://www.{w.domain}/any", None, 200, "any host"),
                ("the other product host", f"https://{w.other_host}/any", None, 200, "any host"),
                ("plain http on 80", f"http://{w.app_host}/a", None, 200, "hello a"),
                ("prefix route with a handler", f"https://{w.app_host}/p/x?q=1", b"body", 201, "POST /p/x body"),
                ("a port-bound route", f"https://{w.app_host}:8443/only-8443", None, 200, "alt port"),
                ("a port-bound route elsewhere", f"https://{w.app_host}/only-8443", None, 404, None),
                ("no route", f"https://{w.app_host}/nothing", None, 404, None),
            ]
            for name, url, data, status, body in cases:
                with self.subTest(name):
                    got_status, got_body, _ = fetch(url, data)
                    self.assertEqual(got_status, status)
                    if body is not None:
                        self.assertEqual(got_body, body)
            post = w.requests(w.app_host, "/p/x")[0]
            self.assertEqual((post.method, post.query, post.body, post.scheme, post.port), ("POST", "q=1", b"body", "https", 443))
            self.assertEqual(w.requests(w.app_host, "/only-8443")[0].port, 8443)
            self.assertEqual(w.wait_request(path="/any", timeout=1).host, w.foreign_host)
            with self.assertRaises(TimeoutError):
                w.wait_request(path="/never", timeout=0.3)

    def test_streamed_responses_and_cors(self):
        with World(secret_service=None, display=False) as w:
            closed = threading.Event()

            def pieces(n):
                try:
                    for i in range(n):
                        yield b"%d;" % i
                finally:
                    closed.set()

            w.route(w.app_host, "/sized", handler=lambda r: Response(stream=pieces(3), length=6, headers=cors(r),
                                                                     content_type="application/octet-stream"))
            w.route(w.app_host, "/chunked", handler=lambda r: Response(stream=pieces(12)))
            origin = f"https://{w.app_host}"
            # (path, request headers, body, Content-Length, CORS origin)
            cases = [
                ("/sized", {"Origin": origin}, "0;1;2;", "6", origin),
                ("/sized", {}, "0;1;2;", "6", None),
                ("/chunked", {}, "".join(f"{i};" for i in range(12)), None, None),
            ]
            for path, headers, body, length, allowed in cases:
                with self.subTest(path=path, headers=headers):
                    closed.clear()
                    status, got, got_headers = fetch(f"https://{w.app_host}{path}", headers=headers)
                    self.assertEqual((status, got), (200, body))
                    self.assertEqual(got_headers.get("Content-Length"), length)
                    self.assertEqual(got_headers.get("Access-Control-Allow-Origin"), allowed)
                    if allowed:
                        self.assertEqual(got_headers.get("Access-Control-Allow-Credentials"), "true")
                    self.assertTrue(closed.wait(5), "the stream is closed once written")

    def test_stand_in_records_calls(self):
        with World(secret_service=None, display=False, http=False) as w:
            record = w.stand_in("spd-say", exit_code=3, stdout="said")
            p = subprocess.run(["spd-say", "-l", "fa", "salaam"], input="in", env=w.base_env, capture_output=True,
                               text=True)
            self.assertEqual((p.returncode, p.stdout), (3, "said"))
            calls = w.stand_in_calls(record)
            self.assertEqual(calls[0]["argv"][1:], ["-l", "fa", "salaam"])
            self.assertEqual(calls[0]["stdin"], "in")


@unittest.skipUnless(os.access(MINIBROWSER, os.X_OK), "MiniBrowser is not installed")
class DriverTest(unittest.TestCase):
    def test_drive_top_frame_sub_frame_and_window(self):
        with World(secret_service=None) as w:
            w.page(w.app_host, "/top", f'<iframe src="https://{w.foreign_host}/frame"></iframe>', title=PERSIAN)
            w.page(w.foreign_host, "/frame", "<p>frame</p>")
            w.page(w.other_host, "/next", "<p>next</p>")
            app = w.start_minibrowser(f"https://{w.app_host}/top")
            top = w.wait_page(w.app_host, "/top", top=True)
            frame = w.wait_page(w.foreign_host, "/frame", top=False)
            self.assertNotEqual(top.id, frame.id)

            self.assertEqual(top.eval("return location.origin"), f"https://{w.app_host}")
            self.assertEqual(frame.eval("return location.origin"), f"https://{w.foreign_host}")
            self.assertEqual(top.eval("await new Promise(r => setTimeout(r, 50)); return {a: [1, 'x', null]}"),
                             {"a": [1, "x", None]})
            self.assertIsNone(top.eval("let x = 1;"))
            with self.assertRaises(PageError) as e:
                frame.eval("throw 'plain text'")
            self.assertEqual((e.exception.error, e.exception.type), ("plain text", "string"))
            with self.assertRaises(PageError) as e:
                top.eval("return window.top.document.nothing.here")
            self.assertEqual(e.exception.type, "object")
            with self.assertRaises(PageError) as e:
                frame.eval("return window.top.location.href")  # cross-origin
            self.assertEqual(e.exception.name, "SecurityError")
            # No shell here: invoke reports the missing API as the page's own error.
            with self.assertRaises(PageError):
                top.invoke("vesko_app_ready")

            win = app.wait_window(title=PERSIAN)
            self.assertEqual(win.title(), PERSIAN)
            g = win.geometry()
            self.assertEqual(g.map_state, "IsViewable")
            self.assertGreater(g.width, 100)
            wait_until(win.is_active, 10, "MiniBrowser's window active under openbox")
            self.assertIsNotNone(win.min_size())
            mem = app.memory()
            names = [p[1] for p in mem.processes]
            self.assertTrue(any(n.startswith("WebKitWebProces") for n in names), names)
            self.assertGreater(mem.rss_kb, mem.pss_kb // 2)

            top.navigate(f"https://{w.other_host}/next")
            nxt = w.wait_page(w.other_host, "/next", top=True)
            self.assertEqual(nxt.eval("return document.body.textContent"), "next")
            with self.assertRaises(DriverError) as e:
                top.eval("return 1", timeout=1)
            self.assertIn("gave no answer", str(e.exception))
            self.assertEqual(app.stop(), -15)
            self.assertEqual(app.tree(), [])


if __name__ == "__main__":
    unittest.main()
