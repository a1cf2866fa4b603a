"""The shell's main window end to end: the real vesko_shipping under Xvfb and openbox, loading
the maker's hosts from loopback servers over verified TLS (run through in_world.sh)."""

import json
import signal
import unittest

from vesko_e2e import PANEL_PATH, World, wait_until

ENGLISH_TITLE = "Shipping & Logistics"
PERSIAN_TITLE = "\u062d\u0645\u0644\u200c\u0648\u0646\u0642\u0644"
GATE_ERROR = "gate: not the application's own page"
READY_ERROR = "ready: not the application's own page"
SCREEN_WIDTH = 1920

GLOBALS = "return [typeof window.__VS_PANEL_URL, window.__VS_PANEL_URL, typeof window.__VS_BOOT_LANG, window.__VS_BOOT_LANG]"

GEOLOCATION = """
return await new Promise((resolve) => navigator.geolocation.getCurrentPosition(
  () => resolve('position'),
  (e) => resolve(e.code === e.PERMISSION_DENIED ? 'denied' : 'allowed, then error ' + e.code),
  { timeout: 3000, maximumAge: 0 }));
"""

APP_COMMANDS = [
    "vesko_app_ready", "vesko_gate_open", "vesko_gate_show", "vesko_window_ctl", "vesko_open_window",
    "vesko_open_app_window", "tts_available", "tts_speak", "tts_stop", "vesko_signin_state", "vesko_signin_mint",
    "vesko_signin_share", "vesko_signin_forget", "vesko_signin_forget_here", "vesko_update_begin",
    "vesko_update_chunk", "vesko_update_install", "vesko_palwen_begin", "vesko_palwen_chunk", "vesko_palwen_cancel",
    "vesko_palwen_install", "vesko_palwen_installed", "vesko_palwen_launch", "ezmo_devtools", "ezmo_private_window",
    "ezmo_set_options",
]
FRAMEWORK_COMMANDS = ["plugin:event|listen", "plugin:window|title", "plugin:app|version"]

NOTIFICATION = "return typeof Notification === 'undefined' ? 'no Notification' : await Notification.requestPermission();"


def not_allowed(cmd):
    return ("err", f"Command {cmd} not allowed by ACL")


def signal_ignored(pid, signum):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("SigIgn:"):
                return bool(int(line.split()[1], 16) & (1 << (signum - 1)))
    return False


def start_at_panel(w, *args, env=None, unset=(), path=PANEL_PATH):
    """Starts the shell and answers (app, its first top-frame page on the app host)."""
    app = w.start_shell(*args, env=env, unset=unset)
    page = w.wait_page(w.app_host, path, top=True)
    return app, page


class MainWindowTest(unittest.TestCase):
    def test_window_is_maximized_titled_with_min_size(self):
        with World() as w:
            w.panel()
            app, _ = start_at_panel(w)
            win = app.wait_window()
            self.assertEqual(win.title(), ENGLISH_TITLE)
            # GTK writes the maximized state itself; the window manager's geometry is the proof.
            g = wait_until(lambda: (g := win.geometry()).width == SCREEN_WIDTH and g, 10,
                           "window maximized to the screen width")
            self.assertGreater(g.height, 1000)
            self.assertLess(g.height, 1080)
            self.assertTrue(win.maximized_state(), win.wm_state())
            self.assertEqual(win.min_size(), (480, 360))
            wait_until(win.is_active, 10, "main window active")
            self.assertEqual(len(app.windows()), 1)
            first = w.requests(w.app_host, PANEL_PATH)[0]
            self.assertEqual((first.scheme, first.port, first.target),
                             ("https", 443, PANEL_PATH + "?standalone=1&sv=1.0.0.12"))
            self.assertIn("[vesko-signin] start: off", app.stderr())
            self.assertTrue(app.alive())

    def test_start_address_locale_and_globals(self):
        with World() as w:
            h = w.app_host
            w.panel()
            hostile = f"https://{h}/app/shipping?q=\"a\\b'c</script>\u2028\u00e9\t"
            en, fa = ENGLISH_TITLE, PERSIAN_TITLE
            # (name, arguments, environment, __VS_PANEL_URL, loaded query, __VS_BOOT_LANG, title)
            cases = [
                ("the built-in address and no language", [], {}, w.panel_url, "standalone=1&sv=1.0.0.12", "", en),
                ("a Persian LANG gives the Persian title and fa", [], {"LANG": "fa_IR.UTF-8"}, w.panel_url, None,
                 "fa", fa),
                ("LC_ALL=C gives no language and the English title; LANG gives de", [],
                 {"LC_ALL": "C", "LANG": "de_DE.UTF-8"}, w.panel_url, None, "de", en),
                ("LANGUAGE picks the title but not the boot language", [],
                 {"LANG": "en_US.UTF-8", "LANGUAGE": "fa:en"}, w.panel_url, None, "en", fa),
                ("quotes, backslash, tags and separators reach the page exactly", [hostile], {}, hostile, None, "", en),
                ("scheme and host in capitals open the web page, raw text kept",
                 [f"HTTPS://{h.upper()}/app/shipping?caps=1"], {}, f"HTTPS://{h.upper()}/app/shipping?caps=1",
                 "caps=1", "", en),
                ("a leading blank opens the web page, raw text kept", [f" https://{h}/app/shipping?blank=1"], {},
                 f" https://{h}/app/shipping?blank=1", "blank=1", "", en),
                ("another port and path on the app host", [f"https://{h}:8443/app/shipping?port=1"], {},
                 f"https://{h}:8443/app/shipping?port=1", "port=1", "", en),
                ("a foreign host is dropped", [f"https://{w.foreign_host}/app/shipping"], {}, w.panel_url, None, "", en),
                ("plain http on the app host is dropped", [f"http://{h}/app/shipping?http=1"], {}, w.panel_url,
                 "standalone=1&sv=1.0.0.12", "", en),
                ("a subdomain of the maker's domain is dropped", [f"https://www.{w.domain}/app/shipping"], {},
                 w.panel_url, None, "", en),
                ("only the first argument counts", [f"https://{w.foreign_host}/", f"https://{h}/app/shipping?2nd=1"],
                 {}, w.panel_url, "standalone=1&sv=1.0.0.12", "", en),
            ]
            for name, args, env, panel_url, query, lang, title in cases:
                with self.subTest(name):
                    w.new_profile()
                    app, page = start_at_panel(w, *args, env=env, unset=("LANG",) if env else ())
                    try:
                        self.assertEqual(page.eval(GLOBALS), ["string", panel_url, "string", lang])
                        if query is not None:
                            self.assertEqual(page.query, query)
                        self.assertEqual(app.wait_window().title(), title)
                    finally:
                        app.stop()

    def test_webkit_variables_set_only_when_absent(self):
        names = ("WEBKIT_DISABLE_DMABUF_RENDERER", "WEBKIT_DISABLE_COMPOSITING_MODE")
        # (name, environment given, what the web process inherits)
        cases = [
            ("absent variables are set to 1", {}, ["1", "1"]),
            ("present values stay, even empty or 0", {names[0]: "", names[1]: "0"}, ["", "0"]),
        ]
        with World() as w:
            w.panel()
            for name, env, want in cases:
                with self.subTest(name):
                    app, _ = start_at_panel(w, env=env, unset=names)
                    try:
                        child = app.child_environ("WebKitWebProcess")
                        self.assertEqual([child.get(n) for n in names], want)
                        # A TLS write to a closed socket must not kill the shell.
                        self.assertTrue(signal_ignored(app.pid, signal.SIGPIPE))
                    finally:
                        app.stop()

    def test_page_api_is_frozen_and_top_frame_only(self):
        with World() as w:
            w.panel(f'<iframe src="https://{w.foreign_host}/frame"></iframe>')
            w.page(w.foreign_host, "/frame", "<p>frame</p>")
            app, page = start_at_panel(w)
            shape = page.eval("""
              const out = {};
              for (const name of ['__VESKO_IPC__', '__VESKO_IPC_INTERNALS__']) {
                const d = Object.getOwnPropertyDescriptor(window, name);
                const before = window[name];
                try { window[name] = { invoke: () => 'swapped' }; } catch (e) {}
                try { delete window[name]; } catch (e) {}
                try { before.invoke = () => 'swapped'; } catch (e) {}
                out[name] = [!!d && d.writable, !!d && d.configurable, Object.isFrozen(before),
                             window[name] === before, typeof before.invoke];
              }
              out.listen = typeof window.__VESKO_IPC__.listen;
              return out;
            """)
            self.assertEqual(shape, {"__VESKO_IPC__": [False, False, True, True, "function"],
                                     "__VESKO_IPC_INTERNALS__": [False, False, True, True, "function"],
                                     "listen": "function"})
            self.assertEqual(page.invoke("vesko_app_ready"), ("ok", None))
            self.assertEqual(page.eval("return await window.__VESKO_IPC_INTERNALS__.invoke('vesko_app_ready', {})"),
                             None)
            unlisten = page.eval("""
              const stop = await window.__VESKO_IPC__.listen('vesko://update-progress', () => {});
              const kind = typeof stop; stop(); return kind;""")
            self.assertEqual(unlisten, "function")
            frame = w.wait_page(w.foreign_host, "/frame", top=False)
            self.assertEqual(frame.eval("return [typeof window.__VESKO_IPC__, typeof window.__VESKO_IPC_INTERNALS__,"
                                        " typeof window.__VS_PANEL_URL]"), ["undefined", "undefined", "undefined"])


class CommandsTest(unittest.TestCase):
    def test_gate_and_permissions_follow_the_current_page(self):
        with World() as w:
            h = w.app_host
            w.panel()
            for host in (h, f"www.{w.domain}", w.other_host, w.foreign_host):
                w.page(host, "/elsewhere", f"<p>{host}</p>")
            app, page = start_at_panel(w)
            gate_ok = [("vesko_gate_open", ("ok", None)), ("vesko_gate_show", ("ok", None)),
                       ("vesko_app_ready", ("ok", None))]
            for cmd, want in gate_ok + [("ezmo_devtools", ("err", "Command ezmo_devtools not found"))]:
                with self.subTest(f"panel page: {cmd}"):
                    self.assertEqual(page.invoke(cmd), want)
            for cmd in ("vesko_nope", "tts_stop ", "TTS_STOP", "tts_sto"):
                with self.subTest(f"unlisted name {cmd!r}"):
                    self.assertIn(page.invoke(cmd),
                                  [("err", f"Command {cmd} not found"), not_allowed(cmd)])

            gate_fails = [("vesko_gate_open", ("err", GATE_ERROR)), ("vesko_gate_show", ("err", GATE_ERROR)),
                          ("vesko_app_ready", ("err", READY_ERROR))]
            refused = [(c, not_allowed(c)) for c in ("vesko_gate_open", "vesko_app_ready", "ezmo_devtools")]
            # (where the window goes, the page there, what each command answers)
            places = [
                ("a subdomain of the maker's domain: allowed, fails the gate", f"https://www.{w.domain}/elsewhere",
                 f"www.{w.domain}", gate_fails),
                ("the other product host: allowed, fails the gate", f"https://{w.other_host}/elsewhere",
                 w.other_host, gate_fails),
                ("a foreign origin is refused", f"https://{w.foreign_host}/elsewhere", w.foreign_host, refused),
                ("the app host over plain http is refused", f"http://{h}/elsewhere", h, refused),
                ("another page of the app host passes again", f"https://{h}/elsewhere?back=1", h, gate_ok),
            ]
            for name, url, host, answers in places:
                with self.subTest(name):
                    page.navigate(url)
                    page = w.wait_page(host, "/elsewhere", top=True)
                    self.assertEqual(page.url, url)
                    for cmd, want in answers:
                        self.assertEqual(page.invoke(cmd), want, cmd)
                    if answers is refused:
                        got = page.eval("""
                          try { await window.__VESKO_IPC__.listen('vesko://update-progress', () => {}); return 'listening'; }
                          catch (e) { return [typeof e, String(e)]; }""")
                        self.assertEqual(got[0], "string")
                        self.assertIn("not allowed by ACL", got[1])
            self.assertTrue(app.alive())

    def test_cross_origin_frames_cannot_borrow_the_panel_rights(self):
        with World() as w:
            frames = [w.foreign_host, f"www.{w.domain}"]
            w.panel("".join(f'<iframe src="https://{host}/frame"></iframe>' for host in frames))
            for host in frames:
                w.page(host, "/frame", "<p>frame</p>")
            app, page = start_at_panel(w)
            forged = [
                ["vesko_app_ready", {}],
                [None, "vesko_app_ready", {}],
                ["", "vesko_gate_show", {}],
                ["0" * 32, "vesko_gate_show", {}],
                ["vesko_gate_show"],
                {"cmd": "vesko_gate_show", "args": {}},
                "vesko_app_ready",
                [1, 2, 3],
                [],
            ]
            for host in frames:
                with self.subTest(f"frame on {host}"):
                    frame = w.wait_page(host, "/frame", top=False)
                    self.assertEqual(frame.eval("return [typeof window.__VESKO_IPC__, typeof window.__VESKO_IPC_INTERNALS__]"),
                                     ["undefined", "undefined"])
                    reach = frame.eval("try { return typeof window.top.__VESKO_IPC__; } catch (e) { return e.name; }")
                    self.assertEqual(reach, "SecurityError")
                    outcomes = frame.eval("""
                      const h = window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.veskoIpc;
                      if (!h) return 'no handler in sub-frames';
                      const out = [];
                      for (const m of %s) {
                        try {
                          const sent = h.postMessage(m);
                          const r = await Promise.race([Promise.resolve(sent).then((v) => ['resolved', v], (e) => ['rejected', String(e)]),
                                                        new Promise((r) => setTimeout(() => r(['no answer']), 2000))]);
                          out.push(r);
                        } catch (e) { out.push(['threw', String(e)]); }
                      }
                      return out;""" % json.dumps(forged), timeout=40)
                    if outcomes != "no handler in sub-frames":
                        for message, outcome in zip(forged, outcomes):
                            refused = outcome[0] in ("threw", "rejected", "no answer") or outcome[1] is None or (
                                "not allowed" in str(outcome[1]) or "invalid" in str(outcome[1]))
                            self.assertTrue(refused, f"forged {message!r} from {host} answered {outcome!r}")
            # The panel's own rights are intact and the shell survived the garbage.
            self.assertEqual(page.invoke("vesko_app_ready"), ("ok", None))
            self.assertTrue(app.alive())

    def test_windows_of_other_labels(self):
        with World() as w:
            w.panel()
            w.page(w.app_host, "/app/game", "<p>game</p>")
            app, page = start_at_panel(w)
            # (label argument or None for the default, what the new window's page is answered)
            cases = [(None, not_allowed("vesko_app_ready")), ("vesko-battle-1", ("err", READY_ERROR))]
            for label, want in cases:
                with self.subTest(f"label {label or 'vesko-game (default)'}"):
                    args = {"url": f"https://{w.app_host}/app/game"}
                    if label:
                        args["label"] = label
                    self.assertEqual(page.invoke("vesko_open_window", args), ("ok", None))
                    other = w.wait_page(w.app_host, "/app/game", top=True)
                    self.assertEqual(other.invoke("vesko_app_ready"), want)
                    self.assertEqual(other.eval("return [window.__VS_PANEL_URL, typeof window.__VS_BOOT_LANG]"),
                                     [w.panel_url, "undefined"])
                    if label is None:
                        # The default label matches no window pattern: every command is refused,
                        # the framework's own included, before anything of the shell runs.
                        for cmd in APP_COMMANDS + FRAMEWORK_COMMANDS:
                            self.assertEqual(other.invoke(cmd, {"op": "close", "url": w.panel_url}),
                                             not_allowed(cmd), cmd)
            self.assertEqual(len(app.windows()), 3)
            self.assertTrue(app.alive())


class PermissionRequestsTest(unittest.TestCase):
    def test_geolocation_on_the_panel_host_only_and_notifications_never(self):
        with World() as w:
            w.panel()
            for host in (w.foreign_host, f"www.{w.domain}", w.app_host):
                w.page(host, "/elsewhere", f"<p>{host}</p>")
            app, page = start_at_panel(w)
            # (where, geolocation outcome); notifications are denied everywhere
            places = [
                ("the panel page", None, "allowed"),
                ("a foreign host", f"https://{w.foreign_host}/elsewhere", "denied"),
                ("a subdomain of the maker's domain", f"https://www.{w.domain}/elsewhere", "denied"),
                ("back on the panel host", f"https://{w.app_host}/elsewhere", "allowed"),
            ]
            for name, url, geo in places:
                with self.subTest(name):
                    if url:
                        page.navigate(url)
                        page = w.wait_page(None, "/elsewhere", top=True, match=lambda p, u=url: p.url == u)
                    got = page.eval(GEOLOCATION, timeout=15)
                    if geo == "allowed":
                        self.assertNotEqual(got, "denied")
                    else:
                        self.assertEqual(got, "denied")
                    self.assertEqual(page.eval(NOTIFICATION), "denied")
            self.assertTrue(app.alive())


if __name__ == "__main__":
    unittest.main()
