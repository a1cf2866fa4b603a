"""Signing the window out end to end: forget-here in this shell, and a sign-out made by another
process that the watch thread picks up. The session lives in a cookie the loopback sign-in API
set during the start-up hand-off."""

import time
import unittest

from vesko_e2e import PANEL_PATH, World
from vesko_e2e import signin as s

ELSEWHERE_LINE = ("[vesko-signin] signed out elsewhere: clearing this app's cookies and showing the "
                  "sign-in wall")
# One watch period and a half: long enough for the watch to have looked at least once.
WATCH_LOOKED = 2.5


def panel_loads(w, since):
    return [r for r in w.servers.log[since:] if (r.host, r.path, r.method) == (w.app_host, PANEL_PATH, "GET")]


def signed_in_shell(w, api, *args):
    """A shell that got the shared session at start: answers (app, page, cookie)."""
    s.store_record(w, s.record("u1", api.issue_refresh()))
    app = w.start_shell(*args)
    page = w.wait_page(w.app_host, PANEL_PATH, top=True)
    cookie = s.cookie_of(w.requests(w.app_host, PANEL_PATH)[-1])
    assert cookie and cookie.startswith("u1-"), w.servers.dump_log()
    return app, page, cookie


class SignoutTest(unittest.TestCase):
    def test_forget_here_drops_the_session_and_loads_the_built_in_address(self):
        with World(shared_signin=True) as w:
            api = s.SigninApi(w)
            w.panel()
            app, page, _ = signed_in_shell(w, api, f"https://{w.app_host}{PANEL_PATH}?from=argument")
            self.assertEqual(page.query, "from=argument")
            since = len(w.servers.log)
            page.invoke_and_leave("vesko_signin_forget_here")
            fresh = w.wait_page(w.app_host, PANEL_PATH, top=True)
            self.assertEqual(fresh.query, "standalone=1&sv=1.0.0.12")
            load = w.wait_request(w.app_host, PANEL_PATH, "GET", since=since)
            self.assertIsNone(s.cookie_of(load), "the old session's cookie went out again")
            self.assertIsNone(s.stored_record(w))
            self.assertEqual(len(w.requests(w.app_host, s.LOGOUT_PATH)), 1)
            for line in ("forget: record removed", "forget: this app clears its cookies now"):
                self.assertIn(f"[vesko-signin] {line}\n", app.stderr())
            # This shell's own sign-out is not one made elsewhere.
            time.sleep(WATCH_LOOKED)
            self.assertNotIn(ELSEWHERE_LINE, app.stderr())
            self.assertEqual(len(panel_loads(w, since)), 1)

    def test_sign_out_by_another_process_reaches_the_window(self):
        with World(shared_signin=True) as w:
            api = s.SigninApi(w)
            w.panel()
            # A stamp from before this start is old news.
            s.write_stamp(w, s.now_ms())
            app, page, cookie = signed_in_shell(w, api)
            time.sleep(WATCH_LOOKED)
            self.assertNotIn(ELSEWHERE_LINE, app.stderr())
            self.assertEqual(page.eval("return 'still here'"), "still here")

            since = len(w.servers.log)
            code, out, err = w.run_shell(s.SIGNOUT_FLAG)
            self.assertEqual((code, out, err), (0, "shared sign-in: signed out (record removed)\n", ""))
            load = w.wait_request(w.app_host, PANEL_PATH, "GET", since=since, timeout=10)
            self.assertEqual(load.query, "standalone=1&sv=1.0.0.12")
            self.assertIsNone(s.cookie_of(load), f"the cookie {cookie} outlived the sign-out")
            app.wait_stderr(ELSEWHERE_LINE)
            # The stamp is taken over once: no further reloads for it.
            time.sleep(WATCH_LOOKED)
            self.assertEqual(app.stderr().count(ELSEWHERE_LINE), 1)
            self.assertEqual(len(panel_loads(w, since)), 1)


if __name__ == "__main__":
    unittest.main()
