"""The page's sign-in commands end to end: the real shell, a real gnome-keyring, and the sign-in
API on loopback HTTPS servers; every call goes through the page's invoke."""

import os
import shutil
import unittest

from vesko_e2e import PANEL_PATH, World, wait_until
from vesko_e2e import signin as s

SLOW = 20  # a call that waits out the 3 s device lock
ELSEWHERE_LINE = ("[vesko-signin] signed out elsewhere: clearing this app's cookies and showing the "
                  "sign-in wall\n")


def panel_shell(w, *args, env=None):
    app = w.start_shell(*args, env=env)
    page = w.wait_page(w.app_host, PANEL_PATH, top=True)
    return app, page


class SigninCommandsTest(unittest.TestCase):
    def test_state_mint_share_forget_through_the_page(self):
        with World(shared_signin=True) as w:
            api = s.SigninApi(w)
            w.panel()
            app, page = panel_shell(w)
            app.wait_stderr("[vesko-signin] start: own sign-in (no-record)")
            # The hand-off made the sign-in directory; the blank-token rows prove it stays unmade.
            shutil.rmtree(s.signin_dir(w.base_env))
            good_access = api.issue_access()
            ticket_u9 = api.issue_ticket("u9")
            secrets_seen = [good_access, ticket_u9]

            def record_user():
                r = s.stored_record(w)
                return r and r["user_id"]

            def no_dir():
                return not os.path.exists(s.signin_dir(w.base_env))

            # (name, command, arguments, API behaviour, answer, stored user afterwards, extra check)
            rows = [
                ("state without a record", "vesko_signin_state", {}, {}, ("ok", {"signed_in": False}), None, None),
                ("mint with a blank token: nothing on disk", "vesko_signin_mint", {"access": "  \t"}, {},
                 ("err", "bad-token"), None, no_dir),
                ("share with a blank ticket: nothing on disk", "vesko_signin_share", {"ticket": " \n"}, {},
                 ("err", "bad-ticket"), None, no_dir),
                ("mint with a token the API refuses", "vesko_signin_mint", {"access": "not-a-token"}, {},
                 ("err", "refused"), None, None),
                ("mint with a good token writes the record", "vesko_signin_mint", {"access": good_access}, {},
                 ("ok", True), "u1", None),
                ("state with a record", "vesko_signin_state", {}, {}, ("ok", {"signed_in": True}), "u1", None),
                ("a refused mint leaves the record", "vesko_signin_mint", {"access": "stale-token"}, {},
                 ("err", "refused"), "u1", None),
                ("share with a ticket of another user", "vesko_signin_share", {"ticket": ticket_u9}, {}, ("ok", True),
                 "u9", None),
                ("share with a spent ticket is refused", "vesko_signin_share", {"ticket": ticket_u9}, {},
                 ("err", "refused"), "u9", None),
                ("a session with a user id the record can't hold", "vesko_signin_share", {"ticket": "t" * 20},
                 {"session_body": {"user": {"id": "u 1"}, "token": "a", "refreshToken": "r" * 20}},
                 ("err", "no-vault"), "u9", None),
                ("client-session answers 500", "vesko_signin_share", {"ticket": "t" * 20}, {"session_status": 500},
                 ("err", "unavailable"), "u9", None),
                ("client-session answers no JSON", "vesko_signin_share", {"ticket": "t" * 20},
                 {"session_body": "<html>"}, ("err", "bad-reply"), "u9", None),
            ]
            for name, cmd, args, behaviour, want, user, check in rows:
                with self.subTest(name):
                    api.session_status = api.session_body = None
                    for k, v in behaviour.items():
                        setattr(api, k, v)
                    self.assertEqual(page.invoke(cmd, args, timeout=SLOW), want)
                    self.assertEqual(record_user(), user)
                    if check:
                        self.assertTrue(check())
            api.session_status = api.session_body = None
            log = app.stderr()
            for line in ("mint: bad-token", "adopt: bad-ticket", "mint: refused", "mint: shared record written",
                         "adopt: shared record written", "adopt: refused", "adopt: no-vault", "adopt: unavailable",
                         "adopt: bad-reply"):
                self.assertIn(f"[vesko-signin] {line}\n", log)

            def forget_and_reload(from_page, line):
                """Forget signs out everywhere, this window included: its stamp makes the watch
                reload the window, maybe before the answer reaches the page. So the outcome is
                read from the log line the blocking task writes just before it answers."""
                seen = app.stderr().count(line)
                elsewhere = app.stderr().count(ELSEWHERE_LINE)
                from_page.invoke_and_leave("vesko_signin_forget")
                wait_until(lambda: app.stderr().count(line) > seen, SLOW, line)
                fresh = w.wait_page(w.app_host, PANEL_PATH, top=True)
                wait_until(lambda: app.stderr().count(ELSEWHERE_LINE) > elsewhere, SLOW, "the watch's sign-out")
                return fresh

            with self.subTest("forget removes the record everywhere and moves the stamp"):
                stored = s.stored_record(w)
                before = s.read_stamp(w)
                page = forget_and_reload(page, "[vesko-signin] forget: record removed\n")
                self.assertIsNone(s.stored_record(w))
                self.assertGreater(s.read_stamp(w), before)
                logout, = w.requests(w.app_host, s.LOGOUT_PATH)
                self.assertEqual(logout.json(), {"refreshToken": stored["refresh_token"], "everywhere": True})
                secrets_seen.append(stored["refresh_token"])
                # No record: no logout call, but the stamp moves all the same.
                before = s.read_stamp(w)
                page = forget_and_reload(page, "[vesko-signin] forget: no record\n")
                self.assertEqual(len(w.requests(w.app_host, s.LOGOUT_PATH)), 1, "no record, no logout call")
                self.assertGreater(s.read_stamp(w), before)

            with self.subTest("a held lock: busy, and forget-here leaves the window where it is"):
                s.store_record(w, s.record("u1", api.issue_refresh()))
                access = api.issue_access()
                secrets_seen.append(access)
                loads = len(w.requests(w.app_host, PANEL_PATH))
                with s.hold_device_lock(w):
                    for cmd, args in (("vesko_signin_mint", {"access": access}), ("vesko_signin_forget", {}),
                                      ("vesko_signin_forget_here", {})):
                        self.assertEqual(page.invoke(cmd, args, timeout=SLOW), ("err", "busy"), cmd)
                self.assertEqual(record_user(), "u1")
                self.assertIn("[vesko-signin] forget: busy\n", app.stderr())
                self.assertNotIn("forget: this app clears its cookies now", app.stderr())
                self.assertEqual(page.eval("return location.pathname"), PANEL_PATH)
                self.assertEqual(len(w.requests(w.app_host, PANEL_PATH)), loads)

            with self.subTest("a page off the panel host gets no, but forget has no gate"):
                host = f"www.{w.domain}"
                w.page(host, "/elsewhere", "<p>elsewhere</p>")
                page.navigate(f"https://{host}/elsewhere")
                other = w.wait_page(host, "/elsewhere", top=True)
                for cmd, args in (("vesko_signin_state", {}), ("vesko_signin_mint", {"access": api.issue_access()}),
                                  ("vesko_signin_share", {"ticket": api.issue_ticket()}),
                                  ("vesko_signin_forget_here", {})):
                    self.assertEqual(other.invoke(cmd, args, timeout=SLOW), ("err", "no"), cmd)
                self.assertEqual(record_user(), "u1")
                page = forget_and_reload(other, "[vesko-signin] forget: record removed\n")
                self.assertIsNone(s.stored_record(w))

            with self.subTest("a window that is not main gets no"):
                w.page(w.app_host, "/app/game", "<p>game</p>")
                opened = page.invoke("vesko_open_window", {"url": f"https://{w.app_host}/app/game",
                                                          "label": "vesko-battle-1"})
                if opened == ("err", "Command vesko_open_window not found"):
                    self.skipTest("vesko_open_window is not built yet")
                self.assertEqual(opened, ("ok", None))
                game = w.wait_page(w.app_host, "/app/game", top=True)
                self.assertEqual(game.invoke("vesko_signin_state"), ("err", "no"))

            for secret in secrets_seen:
                self.assertNotIn(secret, app.stderr(), "a token or ticket reached the log")
            self.assertTrue(app.alive())

    def test_switched_off_commands_answer_false_and_forget_here_still_signs_the_window_out(self):
        with World(shared_signin=False) as w:
            api = s.SigninApi(w)
            w.panel()
            s.store_record(w, s.record("u1", api.issue_refresh()))
            # Another start address, so that forget-here's load of the built-in one shows.
            app, page = panel_shell(w, f"https://{w.app_host}{PANEL_PATH}?from=argument")
            self.assertEqual(page.query, "from=argument")
            since = len(w.servers.log)
            rows = [("vesko_signin_state", {}, {"signed_in": False}),
                    ("vesko_signin_mint", {"access": api.issue_access()}, False),
                    ("vesko_signin_share", {"ticket": api.issue_ticket()}, False),
                    ("vesko_signin_forget", {}, False)]
            for cmd, args, want in rows:
                with self.subTest(cmd):
                    self.assertEqual(page.invoke(cmd, args), ("ok", want))
            self.assertEqual([r for r in w.servers.log[since:] if r.path.startswith("/api/")], [])
            self.assertIsNotNone(s.stored_record(w), "nothing is removed while sharing is off")
            with self.subTest("forget-here"):
                # The answer comes after the window has been sent away: this page never sees it.
                page.invoke_and_leave("vesko_signin_forget_here")
                fresh = w.wait_page(w.app_host, PANEL_PATH, top=True)
                self.assertEqual(fresh.query, "standalone=1&sv=1.0.0.12")
                self.assertIn("[vesko-signin] forget: this app clears its cookies now\n", app.stderr())
            self.assertIsNotNone(s.stored_record(w))

    def test_state_in_a_locked_keyring_answers_signed_out_without_a_prompt(self):
        with World(shared_signin=True) as w:
            api = s.SigninApi(w)
            w.panel()
            app, page = panel_shell(w)
            s.store_record(w, s.record("u1", api.issue_refresh()))
            self.assertEqual(page.invoke("vesko_signin_state"), ("ok", {"signed_in": True}))
            w.lock_keyring()
            with w.bus_monitor("type='method_call',interface='org.freedesktop.Secret.Service',member='Unlock'") as mon:
                self.assertEqual(page.invoke("vesko_signin_state"), ("ok", {"signed_in": False}))
                # The page is still served at once: the window was never held.
                self.assertEqual(page.eval("return 1 + 1"), 2)
                self.assertEqual(mon.calls(), [], "the state command asked the keyring to unlock")
                # The monitor does see an unlock: the one-shot state flag's read may ask for one.
                code, out, _ = w.run_shell(s.STATE_FLAG, unset=("DISPLAY",))
                self.assertEqual((code, out), (0, "shared sign-in: signed out\n"))
                wait_until(mon.calls, 5, "the flag's unlock request seen by the monitor")
            unlocked, locked = s.entry_paths(w)
            self.assertEqual(len(locked), 1)


if __name__ == "__main__":
    unittest.main()
