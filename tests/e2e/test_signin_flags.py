"""The one-shot sign-in flags end to end: the real shell prints one line and exits, with no
display at all (so no GTK or WebKit could start), against a real gnome-keyring and the
loopback sign-in API."""

import os
import unittest

from vesko_e2e import PANEL_PATH, World
from vesko_e2e import signin as s

STATE, SIGNOUT = s.STATE_FLAG, s.SIGNOUT_FLAG
SIGNED_IN = "shared sign-in: signed in\n"
SIGNED_OUT = "shared sign-in: signed out\n"
REMOVED = "shared sign-in: signed out (record removed)\n"
NO_RECORD = "shared sign-in: signed out (no record)\n"


def failed(word):
    return f"shared sign-in: sign-out failed ({word})\n"


class OneShotFlagsTest(unittest.TestCase):
    def test_flags_lines_streams_and_exit_codes(self):
        with World(display=False, shared_signin=True) as w:
            api = s.SigninApi(w)
            panel = f"https://{w.app_host}{PANEL_PATH}"
            # (name, arguments, environment, record stored first, (code, stdout, stderr),
            #  record kept, logout calls made)
            rows = [
                ("state with a record", [STATE], {}, True, (0, SIGNED_IN, ""), True, 0),
                ("state without a record", [STATE], {}, False, (0, SIGNED_OUT, ""), False, 0),
                ("sign-out with a record", [SIGNOUT], {}, True, (0, REMOVED, ""), False, 1),
                ("sign-out without a record", [SIGNOUT], {}, False, (0, NO_RECORD, ""), False, 0),
                ("both flags: the state query wins", [SIGNOUT, STATE], {}, True, (0, SIGNED_IN, ""), True, 0),
                ("both flags the other way round", [STATE, SIGNOUT], {}, True, (0, SIGNED_IN, ""), True, 0),
                ("a repeated flag signs out once", [SIGNOUT, SIGNOUT], {}, True, (0, REMOVED, ""), False, 1),
                ("the flag after a start address", [panel, SIGNOUT], {}, True, (0, REMOVED, ""), False, 1),
                ("sharing off: state still reads", [STATE], {"VESKO_SHARED_SIGNIN": "0"}, True, (0, SIGNED_IN, ""),
                 True, 0),
                ("sharing off: sign-out still removes", [SIGNOUT], {"VESKO_SHARED_SIGNIN": "0"}, True,
                 (0, REMOVED, ""), False, 1),
            ]
            for name, args, env, with_record, want, kept, logouts in rows:
                with self.subTest(name):
                    s.clear_records(w)
                    if with_record:
                        s.store_record(w, s.record("u1", api.issue_refresh()))
                    stamp = s.read_stamp(w)
                    calls = len(w.requests(w.app_host, s.LOGOUT_PATH))
                    self.assertEqual(w.run_shell(*args, env=env), want)
                    self.assertEqual(s.stored_record(w) is not None, kept)
                    self.assertEqual(len(w.requests(w.app_host, s.LOGOUT_PATH)) - calls, logouts)
                    if SIGNOUT in args and STATE not in args:
                        self.assertGreater(s.read_stamp(w), stamp, "the sign-out stamp did not move")
                    else:
                        self.assertEqual(s.read_stamp(w), stamp)

            with self.subTest("busy while another application holds the lock"):
                s.store_record(w, s.record("u1", api.issue_refresh()))
                with s.hold_device_lock(w):
                    self.assertEqual(w.run_shell(SIGNOUT), (2, "", failed("busy")))
                    # The state query takes no lock.
                    self.assertEqual(w.run_shell(STATE), (0, SIGNED_IN, ""))
                self.assertIsNotNone(s.stored_record(w))

            for mode in ("closed", "broken"):
                with self.subTest(f"standard output {mode}: the exit code still comes"):
                    s.clear_records(w)
                    s.store_record(w, s.record("u1", api.issue_refresh()))
                    stamp = s.read_stamp(w)
                    code, _, err = w.run_shell(SIGNOUT, stdout=mode)
                    self.assertEqual((code, err), (0, ""))
                    self.assertIsNone(s.stored_record(w))
                    # Nothing of the line ended up in the files the sign-out opened.
                    with open(os.path.join(s.signin_dir(w.base_env), "signed-out-at")) as f:
                        self.assertRegex(f.read(), r"^[0-9]+\n$")
                    self.assertGreater(s.read_stamp(w), stamp)
                    self.assertFalse(s.lock_file_exists(w))

    def test_no_secret_service(self):
        with World(display=False, secret_service="absent", shared_signin=True) as w:
            s.SigninApi(w)
            self.assertEqual(w.run_shell(SIGNOUT), (2, "", failed("no-vault")))
            self.assertEqual(w.run_shell(STATE), (0, SIGNED_OUT, ""))
            self.assertEqual(s.read_stamp(w), 0)

    def test_near_misses_are_no_flags_and_the_shell_starts(self):
        with World(shared_signin=True) as w:
            api = s.SigninApi(w)
            w.panel()
            for arg in (SIGNOUT + "=1", SIGNOUT.upper(), STATE + " "):
                with self.subTest(arg):
                    w.new_profile()
                    s.clear_records(w)
                    s.store_record(w, s.record("u1", api.issue_refresh()))
                    app = w.start_shell(arg)
                    page = w.wait_page(w.app_host, PANEL_PATH, top=True)
                    # Refused as a start address too: the built-in one opens.
                    self.assertEqual(page.query, "standalone=1&sv=1.0.0.12")
                    self.assertEqual(len(w.requests(w.app_host, s.LOGOUT_PATH)), 0)
                    self.assertEqual(app.stdout(), "")
                    self.assertTrue(app.alive())
                    app.stop()


if __name__ == "__main__":
    unittest.main()
