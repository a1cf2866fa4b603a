"""The start-up hand-off end to end: the real shell, a real gnome-keyring on a private bus with
the shared record written by secret-tool as the maker's other applications write it, and the
sign-in API played on the panel host by loopback HTTPS servers."""

import contextlib
import os
import time
import unittest
import urllib.parse

from vesko_e2e import PANEL_PATH, World, wait_until
from vesko_e2e import signin as s

START_LOG = "[vesko-signin] start: "
HANDOFF_LINE = "[vesko-signin] start: shared session \u2192 ticket hand-off"
PANEL_TARGET = PANEL_PATH + "?standalone=1&sv=1.0.0.12"
API_PATHS = (s.REFRESH_PATH, s.TICKET_PATH, s.CLIENT_SESSION_PATH, s.LOGOUT_PATH, s.SESSION_PATH)


def start_line(app):
    app.wait_stderr(START_LOG)
    return next(l for l in app.stderr().splitlines() if l.startswith(START_LOG))


def first_app_host_request(w, since):
    """The window's first request to the panel host that is not a sign-in API call."""
    return w.wait_request(w.app_host, None, "GET", since=since)


@contextlib.contextmanager
def world_with_record(user="u1"):
    """A world with sharing on, the panel, the sign-in API and a stored record: (w, api, token)."""
    with World(shared_signin=True) as w:
        api = s.SigninApi(w)
        w.panel()
        token = api.issue_refresh()
        s.store_record(w, s.record(user, token))
        yield w, api, token


def api_calls(w, since=0):
    return [r for r in w.servers.log[since:] if r.host == w.app_host and r.path in API_PATHS]


class HandoffTest(unittest.TestCase):
    def test_successful_handoff_rotates_the_record_and_signs_the_first_page_in(self):
        with world_with_record() as (w, api, old):
            since = len(w.servers.log)
            app = w.start_shell()
            self.assertEqual(start_line(app), HANDOFF_LINE)

            first = first_app_host_request(w, since)
            self.assertEqual(first.path, s.SESSION_PATH, w.servers.dump_log())
            q = s.session_query(first)
            self.assertEqual(sorted(q), ["next", "ticket"])
            self.assertEqual(q["next"], PANEL_TARGET)
            self.assertGreaterEqual(len(q["ticket"]), 16)
            # Exactly the raw encoding the hand-off address promises: '/' and '?' are escaped.
            self.assertIn("&next=" + urllib.parse.quote(PANEL_TARGET, safe=""), first.target)

            refresh = w.requests(w.app_host, s.REFRESH_PATH)
            self.assertEqual([r.json() for r in refresh], [{"refreshToken": old}])
            self.assertNotIn("authorization", refresh[0].headers)
            self.assertEqual(refresh[0].headers.get("user-agent"), "VeskoDesktop-Signin/0.1.0")
            (spent, rotated, access), = api.issued
            self.assertEqual(spent, old)
            ticket_call, = w.requests(w.app_host, s.TICKET_PATH)
            self.assertEqual(ticket_call.headers["authorization"], f"Bearer {access}")
            self.assertEqual(ticket_call.json(), {"panel": "ezmo-desktop"})

            stored = s.stored_record(w)
            self.assertEqual((stored["v"], stored["user_id"], stored["refresh_token"]), (1, "u1", rotated))
            self.assertGreater(stored["updated_at"], 1_700_000_000_000)
            self.assertEqual(list(stored), ["v", "user_id", "refresh_token", "updated_at"])

            page = w.wait_page(w.app_host, PANEL_PATH, top=True)
            self.assertEqual(page.eval("return window.__VS_PANEL_URL"), w.panel_url)
            panel_load = w.requests(w.app_host, PANEL_PATH)[-1]
            self.assertTrue((s.cookie_of(panel_load) or "").startswith("u1-"), panel_load.headers)
            self.assertFalse(s.lock_file_exists(w), "the lock outlived the hand-off")
            for secret in (old, rotated, access, q["ticket"]):
                self.assertNotIn(secret, app.stderr())

    def test_failed_handoffs_open_the_start_address(self):
        def drop(_req):
            return None  # the connection is closed without an answer

        # (name, what the API does, record stored, word, what the store holds afterwards)
        # "same": the record as stored; "gone": no entry; "rotated": the refreshed record.
        cases = [
            ("no record: no request at all", {}, False, "no-record", "gone"),
            ("refresh refused: the entry goes", {"refresh_status": 401}, True, "refused", "gone"),
            ("refresh answers 500", {"refresh_status": 500}, True, "offline", "same"),
            ("refresh body is not JSON", {"refresh_body": "<html>oops"}, True, "offline", "same"),
            ("refresh token is a number", {"refresh_body": {"token": 5, "refreshToken": "x" * 20}}, True,
             "offline", "same"),
            ("refresh not answered", {"refresh": drop}, True, "offline", "same"),
            ("ticket refused after a good refresh: stored, then deleted", {"ticket_status": 403}, True,
             "refused", "gone"),
            ("ticket not answered after a good refresh: the new record stays", {"ticket": drop}, True,
             "offline", "rotated"),
            ("refresh gives a token the record can't hold", {"refresh_body": {"token": "at", "refreshToken": "short"}},
             True, "no-vault", "same"),
        ]
        with World(shared_signin=True) as w:
            api = s.SigninApi(w)
            w.panel()
            for name, behaviour, with_record, word, after in cases:
                with self.subTest(name):
                    w.new_profile()
                    s.clear_records(w)
                    api.refresh_status = api.ticket_status = api.refresh_body = None
                    for k, v in behaviour.items():
                        if callable(v):
                            w.route(w.app_host, {"refresh": s.REFRESH_PATH, "ticket": s.TICKET_PATH}[k], handler=v)
                        else:
                            setattr(api, k, v)
                    old = api.issue_refresh()
                    if with_record:
                        s.store_record(w, s.record("u7", old))
                    since = len(w.servers.log)
                    issued_before = len(api.issued)
                    app = w.start_shell()
                    try:
                        self.assertEqual(start_line(app), f"{START_LOG}own sign-in ({word})")
                        first = first_app_host_request(w, since)
                        self.assertEqual(first.target, PANEL_TARGET, w.servers.dump_log())
                        self.assertIsNone(s.cookie_of(first))
                        if not with_record:
                            self.assertEqual(api_calls(w, since), [])
                        stored = s.stored_record(w)
                        if after == "gone":
                            self.assertIsNone(stored)
                        elif after == "same":
                            self.assertEqual(stored["refresh_token"], old)
                        else:
                            _, rotated, _ = api.issued[issued_before]
                            self.assertEqual((stored["user_id"], stored["refresh_token"]), ("u7", rotated))
                        self.assertFalse(s.lock_file_exists(w), "the lock outlived the hand-off")
                        self.assertNotIn(old, app.stderr())
                    finally:
                        app.stop()
                        # Handlers that drop connections are replaced by the API's own again.
                        for path, fn in ((s.REFRESH_PATH, api._refresh), (s.TICKET_PATH, api._ticket)):
                            w.route(w.app_host, path, handler=fn)
            with self.subTest("after a refusal the next start finds no record"):
                w.new_profile()
                s.clear_records(w)
                api.refresh_status = 401
                s.store_record(w, s.record("u7", api.issue_refresh()))
                app = w.start_shell()
                self.assertEqual(start_line(app), f"{START_LOG}own sign-in (refused)")
                app.stop()
                api.refresh_status = None
                app = w.start_shell()
                self.assertEqual(start_line(app), f"{START_LOG}own sign-in (no-record)")
                app.stop()

    def test_busy_lock_and_switched_off(self):
        with world_with_record() as (w, api, old):
            with self.subTest("another holder keeps the lock: busy after the 3 s wait, nothing sent"):
                since = len(w.servers.log)
                with s.hold_device_lock(w) as lock:
                    app = w.start_shell()
                    started = time.monotonic()
                    app.wait_stderr(START_LOG, timeout=20)
                    waited = time.monotonic() - started
                    self.assertEqual(start_line(app), f"{START_LOG}own sign-in (busy)")
                    self.assertTrue(os.path.exists(lock), "the holder's lock was taken away")
                self.assertGreaterEqual(waited, 2.9)
                self.assertEqual(first_app_host_request(w, since).target, PANEL_TARGET)
                self.assertEqual(api_calls(w, since), [])
                self.assertEqual(s.stored_record(w)["refresh_token"], old)
                app.stop()
            for value in ("0", " 0\n", "\t0 "):
                with self.subTest(f"VESKO_SHARED_SIGNIN={value!r}: off, no directory, no request"):
                    w.new_profile()
                    since = len(w.servers.log)
                    app = w.start_shell(env={"VESKO_SHARED_SIGNIN": value})
                    self.assertEqual(start_line(app), f"{START_LOG}off")
                    self.assertEqual(first_app_host_request(w, since).target, PANEL_TARGET)
                    self.assertEqual(api_calls(w, since), [])
                    self.assertFalse(os.path.exists(s.signin_dir(w.base_env)))
                    app.stop()
            for value in ("", "false", "00"):
                with self.subTest(f"VESKO_SHARED_SIGNIN={value!r} is on"):
                    w.new_profile()
                    app = w.start_shell(env={"VESKO_SHARED_SIGNIN": value})
                    self.assertNotEqual(start_line(app), f"{START_LOG}off")
                    app.stop()
                    # Each of these starts spent the refresh token: give the next one a fresh record.
                    s.clear_records(w)
                    s.store_record(w, s.record("u1", api.issue_refresh()))

    def test_unusable_credential_store_is_no_vault_and_deletes_nothing(self):
        for service in ("locked", "absent"):
            with self.subTest(service), World(secret_service="unlocked" if service == "locked" else "absent",
                                                shared_signin=True) as w:
                api = s.SigninApi(w)
                w.panel()
                if service == "locked":
                    s.store_record(w, s.record("u1", api.issue_refresh()))
                    w.lock_keyring()
                since = len(w.servers.log)
                app = w.start_shell()
                self.assertEqual(start_line(app), f"{START_LOG}own sign-in (no-vault)")
                self.assertEqual(first_app_host_request(w, since).target, PANEL_TARGET)
                self.assertEqual(api_calls(w, since), [])
                if service == "locked":
                    unlocked, locked = s.entry_paths(w)
                    self.assertEqual((len(unlocked), len(locked)), (0, 1), "the locked entry is kept")


class TwoShellsTest(unittest.TestCase):
    def test_two_shells_started_at_once_refresh_one_after_the_other(self):
        with world_with_record() as (w, api, old):
            apps = [w.start_shell(), w.start_shell()]
            for app in apps:
                self.assertEqual(start_line(app), HANDOFF_LINE)
            sent = [r.json()["refreshToken"] for r in w.requests(w.app_host, s.REFRESH_PATH)]
            self.assertEqual(len(sent), 2)
            self.assertNotEqual(sent[0], sent[1], "the same refresh token went out twice")
            self.assertEqual(sent[0], old)
            self.assertEqual(sent[1], api.issued[0][1], "the second refresh must use the token the first stored")
            self.assertEqual(s.stored_record(w)["refresh_token"], api.issued[1][1])


if __name__ == "__main__":
    unittest.main()
