"""The window commands end to end: vesko_window_ctl on the real window under openbox, further
windows of vesko_open_window, and new instances of vesko_open_app_window (run through in_world.sh)."""

import os
import signal
import unittest

from vesko_e2e import PANEL_PATH, World, find_processes, gone, shell_binary, wait_until

SCREEN = (1920, 1080)
PERSIAN_NAME = "\u0648\u0633\u06a9\u0648"
UNKNOWN_OP = "vesko_window_ctl: unknown op"
GAME_PATH = "/app/game"
# How far a centred window may sit from the screen's middle: the frame's title bar is centred
# along with it.
CENTRE_SLACK = 40


def start_at_panel(w, *args):
    app = w.start_shell(*args)
    page = w.wait_page(w.app_host, PANEL_PATH, top=True)
    return app, page, app.wait_window()


def size_is(win, width, height):
    g = win.geometry()
    return (g.width, g.height) == (width, height) and g


def centred(g):
    return (abs(g.x + g.width / 2 - SCREEN[0] / 2) <= CENTRE_SLACK
            and abs(g.y + g.height / 2 - SCREEN[1] / 2) <= CENTRE_SLACK)


def fills_screen_width(win):
    g = win.geometry()
    return g.width == SCREEN[0] and g


class WindowCtlTest(unittest.TestCase):
    def test_size_clamps_and_centres_from_every_state(self):
        with World() as w:
            w.panel()
            app, page, win = start_at_panel(w)
            wait_until(lambda: fills_screen_width(win), 10, "the main window opens maximized")
            # (why, state to leave first, arguments, inner size read back from the X server)
            rows = [
                ("no numbers give 1280 x 800, out of the maximized state", None, {}, (1280, 800)),
                ("below the bounds, the window's own minimum size holds", None, {"width": 100, "height": 100},
                 (480, 360)),
                ("out of full screen", "fullscreen", {"width": 1000, "height": 700}, (1000, 700)),
                ("out of maximized", "maximize", {"width": 900, "height": 600}, (900, 600)),
                ("null numbers are none", None, {"width": None, "height": None}, (1280, 800)),
            ]
            for why, before, args, (width, height) in rows:
                with self.subTest(why):
                    if before:
                        self.assertEqual(page.invoke("vesko_window_ctl", {"op": before}), ("ok", None))
                        wait_until(lambda: fills_screen_width(win), 10, f"{before} took effect")
                    self.assertEqual(page.invoke("vesko_window_ctl", {"op": "size", **args}), ("ok", None))
                    try:
                        g = wait_until(lambda: (g := size_is(win, width, height)) and centred(g) and g,
                                       10, f"{width} x {height}, centred")
                    except AssertionError as e:
                        raise AssertionError(f"{e}; the window is at {win.geometry()}") from None
                    self.assertEqual(g.map_state, "IsViewable")
                    state = win.wm_state()
                    self.assertNotIn("_NET_WM_STATE_FULLSCREEN", state)
                    self.assertFalse(win.maximized_state(), state)

            # A further window has no minimum size of its own: the command's bounds show.
            w.page(w.app_host, GAME_PATH, "<p>battle</p>")
            self.assertEqual(page.invoke("vesko_open_window", {"url": f"https://{w.app_host}{GAME_PATH}",
                                                               "label": "vesko-battle-1", "title": "Battle"}),
                             ("ok", None))
            battle, other = app.wait_window("Battle"), w.wait_page(w.app_host, GAME_PATH, top=True)
            rows = [
                ("below the bounds gives 320 x 240", {"width": 100, "height": 100}, (320, 240)),
                ("0 and negatives give the lower bounds", {"width": 0, "height": -7}, (320, 240)),
                ("above the bounds gives 7680 x 4320", {"width": 10000, "height": 5000}, (7680, 4320)),
            ]
            for why, args, (width, height) in rows:
                with self.subTest(why):
                    self.assertEqual(other.invoke("vesko_window_ctl", {"op": "size", **args}), ("ok", None))
                    wait_until(lambda: size_is(battle, width, height), 10, f"{width} x {height}")
            self.assertTrue(app.alive())

    def test_frame_maximize_fullscreen_and_unknown_ops(self):
        with World() as w:
            w.panel()
            app, page, win = start_at_panel(w)
            self.assertEqual(page.invoke("vesko_window_ctl", {"op": "size"}), ("ok", None))
            wait_until(lambda: size_is(win, 1280, 800), 10, "sized")
            wait_until(lambda: any(win.frame_extents() or ()), 10, "openbox frames the window")

            self.assertEqual(page.invoke("vesko_window_ctl", {"op": "frameless"}), ("ok", None))
            wait_until(lambda: win.frame_extents() == (0, 0, 0, 0), 10, "no frame")
            self.assertEqual(page.invoke("vesko_window_ctl", {"op": "framed", "width": "ignored"}),
                             ("err", "invalid args `width` for command `vesko_window_ctl`: invalid type: "
                                     "string \"ignored\", expected f64"))
            self.assertEqual(page.invoke("vesko_window_ctl", {"op": "framed"}), ("ok", None))
            wait_until(lambda: any(win.frame_extents() or ()), 10, "framed again")

            self.assertEqual(page.invoke("vesko_window_ctl", {"op": "maximize"}), ("ok", None))
            # GTK writes the maximized state itself; openbox's geometry is the proof.
            g = wait_until(lambda: fills_screen_width(win), 10, "maximized to the screen width")
            self.assertLess(g.height, SCREEN[1])
            self.assertTrue(win.maximized_state())

            self.assertEqual(page.invoke("vesko_window_ctl", {"op": "fullscreen"}), ("ok", None))
            g = wait_until(lambda: (g := win.geometry()) and (g.x, g.y, g.width, g.height) == (0, 0, *SCREEN) and g,
                           10, "the whole screen")
            self.assertIn("_NET_WM_STATE_FULLSCREEN", win.wm_state())

            for op in ("minimize", "Size", "MAXIMIZE", "", "size ", "unfullscreen"):
                with self.subTest(f"op {op!r}"):
                    self.assertEqual(page.invoke("vesko_window_ctl", {"op": op}), ("err", UNKNOWN_OP))
            self.assertEqual(page.invoke("vesko_window_ctl", {})[0], "err")
            # Nothing of the unknown ops changed the window.
            self.assertIn("_NET_WM_STATE_FULLSCREEN", win.wm_state())

            # The page goes with its window, so its answer is never read.
            page.eval_raw("return null;", after="window.__VESKO_IPC__.invoke('vesko_window_ctl', {op: 'close'})")
            self.assertEqual(app.wait(10), 0)  # the last window closed: the loop ends with 0

    def test_front_brings_the_calling_window_back(self):
        with World() as w:
            w.panel()
            w.page(w.app_host, GAME_PATH, "<p>battle</p>")
            app, page, win = start_at_panel(w)
            wait_until(win.is_active, 10, "main window active")
            opened = page.invoke("vesko_open_window", {"url": f"https://{w.app_host}{GAME_PATH}",
                                                       "label": "vesko-battle-1", "title": "Battle"})
            self.assertEqual(opened, ("ok", None))
            battle = app.wait_window("Battle")
            wait_until(battle.is_active, 10, "the new window takes the focus")
            self.assertEqual(page.invoke("vesko_window_ctl", {"op": "front"}), ("ok", None))
            wait_until(win.is_active, 10, "front gives the main window the focus back")

            other = w.wait_page(w.app_host, GAME_PATH, top=True)
            self.assertEqual(other.invoke("vesko_window_ctl", {"op": "front"}), ("ok", None))
            wait_until(battle.is_active, 10, "front from the further window")
            # A window that closes itself is gone for good; the main window stays.
            other.eval_raw("return null;", after="window.__VESKO_IPC__.invoke('vesko_window_ctl', {op: 'close'})")
            wait_until(lambda: len(app.windows()) == 1, 10, "the further window closed")
            self.assertTrue(app.alive())
            self.assertEqual(page.invoke("vesko_window_ctl", {"op": "front"}), ("ok", None))


class OpenWindowTest(unittest.TestCase):
    def test_new_windows_sizes_titles_labels_and_the_same_label_again(self):
        with World() as w:
            h = w.app_host
            w.panel()
            for path in (GAME_PATH, "/app/other"):
                w.page(h, path, "<p>further</p>")
            w.page(h, GAME_PATH, "<p>on another port</p>", port=8443)
            app, page, win = start_at_panel(w)
            game = f"https://{h}{GAME_PATH}"
            # (why, arguments, title, inner size, the label's page passes the permission table)
            rows = [
                ("the defaults: vesko-game, the Persian title, 1280 x 800", {"url": game}, PERSIAN_NAME, (1280, 800),
                 False),
                ("an empty title stays empty; small sizes are raised", {"url": game, "label": "small", "title": "",
                                                                        "width": 100, "height": 1}, "", (480, 360),
                 False),
                ("the label keeps only letters, digits, _ and -", {"url": game, "label": "vesko-battle-!x \u0628",
                                                                   "title": "Sanitised", "width": 1000.4,
                                                                   "height": 700}, "Sanitised", (1000, 700), True),
                ("another port on the panel host; the permission table wants the default port",
                 {"url": f"https://{h}:8443{GAME_PATH}", "label": "private-port", "title": "Port"}, "Port",
                 (1280, 800), False),
            ]
            for why, args, title, (width, height), allowed in rows:
                with self.subTest(why):
                    before = len(app.windows())
                    self.assertEqual(page.invoke("vesko_open_window", args), ("ok", None))
                    new = app.wait_window(title)
                    g = wait_until(lambda: (g := size_is(new, width, height)) and centred(g) and g, 10,
                                   f"{width} x {height}, centred")
                    self.assertEqual(len(app.windows()), before + 1)
                    wait_until(new.is_active, 10, "the new window has the focus")
                    other = w.wait_page(h, GAME_PATH, top=True)
                    self.assertEqual(other.eval("return [window.__VS_PANEL_URL, typeof window.__VS_BOOT_LANG, "
                                                "window.__VESKO_DESKTOP__, typeof window.__vsScopeTarget]"),
                                     [w.panel_url, "undefined", True, "function"])
                    ready = other.invoke("vesko_app_ready")
                    self.assertEqual(ready[0], "err")
                    self.assertEqual("not allowed by ACL" not in ready[1], allowed, ready)

            # The same label again, with another address and size: only brought forward.
            count = len(app.windows())
            for label in ("vesko-battle-x", "vesko-game", "main"):
                with self.subTest(f"{label} again"):
                    again = page.invoke("vesko_open_window", {"url": f"https://{h}/app/other", "label": label,
                                                              "width": 500, "title": "Changed"})
                    self.assertEqual(again, ("ok", None))
                    self.assertEqual(len(app.windows()), count)
            wait_until(win.is_active, 10, "label main brings the main window forward")
            self.assertEqual([x.title() for x in app.windows() if x.title() == "Changed"], [])
            self.assertEqual(w.requests(h, "/app/other"), [])

    def test_addresses_off_the_panel_host_are_refused(self):
        with World() as w:
            h = w.app_host
            w.panel()
            app, page, _ = start_at_panel(w)
            foreign = ("err", "vesko_open_window: foreign host refused")
            rows = [
                ("plain http on the panel host", f"http://{h}{GAME_PATH}", foreign),
                ("another host", f"https://{w.foreign_host}/", foreign),
                ("a subdomain of the maker's domain", f"https://www.{w.domain}/", foreign),
                ("a host that only starts like the panel's", f"https://{h}.{w.foreign_host}/", foreign),
                ("no address", "app/game", ("err", "vesko_open_window: bad address")),
                ("an empty text", "", ("err", "vesko_open_window: bad address")),
            ]
            for why, url, want in rows:
                with self.subTest(why):
                    self.assertEqual(page.invoke("vesko_open_window", {"url": url}), want)
            self.assertEqual(page.invoke("vesko_open_window", {"url": 7})[0], "err")
            self.assertEqual(page.invoke("vesko_open_window", {"url": f"https://{h}/", "label": 7})[0], "err")
            self.assertEqual(len(app.windows()), 1)

    def test_no_new_main_window_once_main_has_closed(self):
        with World() as w:
            w.panel()
            w.page(w.app_host, GAME_PATH, "<p>battle</p>")
            app, page, _ = start_at_panel(w)
            self.assertEqual(page.invoke("vesko_open_window", {"url": f"https://{w.app_host}{GAME_PATH}",
                                                               "label": "vesko-battle-2", "title": "Battle"}),
                             ("ok", None))
            battle = w.wait_page(w.app_host, GAME_PATH, top=True)
            page.eval_raw("return null;", after="window.__VESKO_IPC__.invoke('vesko_window_ctl', {op: 'close'})")
            wait_until(lambda: [x.title() for x in app.windows()] == ["Battle"], 10, "only the battle window left")
            self.assertEqual(battle.invoke("vesko_open_window", {"url": w.panel_url, "label": "main"}),
                             ("err", "vesko_open_window: label main refused"))
            self.assertEqual(battle.invoke("vesko_open_window", {"url": w.panel_url, "label": "m-a-i-n"}),
                             ("ok", None))
            self.assertEqual(len(app.windows()), 2)
            w.wait_page(w.app_host, PANEL_PATH, top=True)


class AppInstanceTest(unittest.TestCase):
    def test_a_new_instance_starts_at_the_address_and_is_its_own_process(self):
        with World() as w:
            h = w.app_host
            w.panel()
            app, page, _ = start_at_panel(w)
            url = f"https://{h.upper()}{PANEL_PATH}?instance=2"
            written_back = f"https://{h}{PANEL_PATH}?instance=2"
            self.assertEqual(page.invoke("vesko_open_app_window", {"url": url}), ("ok", None))
            second = w.wait_page(h, PANEL_PATH, top=True)
            self.assertEqual(second.query, "instance=2")
            self.assertEqual(second.eval("return window.__VS_PANEL_URL"), written_back)
            argv = [os.path.realpath(shell_binary()), written_back]
            pid = wait_until(lambda: find_processes(argv), 10, "the new instance's process")[0]
            self.assertNotEqual(pid, app.pid)
            self.assertEqual(len(w.windows_of(pid)), 1)

            os.kill(pid, signal.SIGTERM)
            # The first instance reaps its child: no zombie stays behind.
            wait_until(lambda: gone(pid), 10, "the new instance ended and was reaped")
            self.assertTrue(app.alive())
            self.assertEqual(page.invoke("vesko_app_ready"), ("ok", None))

    def test_addresses_off_the_panel_host_start_nothing(self):
        with World() as w:
            h = w.app_host
            w.panel()
            app, page, _ = start_at_panel(w)
            rows = [
                ("no address", "not an address", "bad address"),
                ("another host", f"https://{w.foreign_host}{PANEL_PATH}", "foreign host refused"),
                ("plain http on the panel host", f"http://{h}{PANEL_PATH}", "foreign host refused"),
            ]
            for why, url, want in rows:
                with self.subTest(why):
                    self.assertEqual(page.invoke("vesko_open_app_window", {"url": url}), ("err", want))
            self.assertEqual(app.processes("vesko_shipping"), [app.pid])
            self.assertEqual(len(w.requests(h, PANEL_PATH)), 1)


if __name__ == "__main__":
    unittest.main()
