"""The speech commands end to end: the real shell drives a stand-in spd-say first on PATH that
records each argument vector (run through in_world.sh)."""

import os
import shutil
import unittest

from vesko_e2e import PANEL_PATH, World, process_argv, wait_until, zombies

NO_BACKEND = ("err", "no tts backend")
PERSIAN_LETTER = "\u0627"


def start_at_panel(w):
    app = w.start_shell()
    return app, w.wait_page(w.app_host, PANEL_PATH, top=True)


def calls(w, record):
    return [c["argv"][1:] for c in w.stand_in_calls(record)]


def speak_and_wait(test, w, page, record, args):
    """Calls tts_speak and answers the argument vectors it started (cancel, then speak)."""
    before = len(calls(w, record))
    test.assertEqual(page.invoke("tts_speak", args), ("ok", None))
    # The cancel is waited for, the speak is not: wait until the speak has recorded itself.
    return wait_until(lambda: (c := calls(w, record)[before:]) and len(c) == 2 and c, 10,
                      f"spd-say started for {args!r}")


class SpeechCommandsTest(unittest.TestCase):
    def test_speak_argument_vectors(self):
        with World() as w:
            w.panel()
            record = w.stand_in("spd-say")
            app, page = start_at_panel(w)
            self.assertEqual(page.invoke("tts_available"), ("ok", True))
            long_text = PERSIAN_LETTER * 401
            # (why, arguments, the speak process's arguments after the program name)
            rows = [
                ("rate 1 gives 0; fa-IR gives fa", {"text": "salam", "lang": "fa-IR", "rate": 1},
                 ["-r", "0", "-l", "fa", "--", "salam"]),
                ("rate 0.5 gives -50", {"text": "t", "rate": 0.5}, ["-r", "-50", "--", "t"]),
                ("rate 1.5 gives 50", {"text": "t", "rate": 1.5}, ["-r", "50", "--", "t"]),
                ("rate 3 gives 100", {"text": "t", "rate": 3}, ["-r", "100", "--", "t"]),
                ("rate 0 gives -90, never -100", {"text": "t", "rate": 0}, ["-r", "-90", "--", "t"]),
                ("rate -5 gives -90", {"text": "t", "rate": -5}, ["-r", "-90", "--", "t"]),
                ("rate 1.005 in single precision gives 0", {"text": "t", "rate": 1.005}, ["-r", "0", "--", "t"]),
                ("a huge rate gives 100", {"text": "t", "rate": 1e300}, ["-r", "100", "--", "t"]),
                ("a null rate is 1.0", {"text": "t", "rate": None}, ["-r", "0", "--", "t"]),
                ("en_US.UTF-8 gives en", {"text": "t", "lang": "en_US.UTF-8"}, ["-r", "0", "-l", "en", "--", "t"]),
                ("de stays de", {"text": "t", "lang": "de"}, ["-r", "0", "-l", "de", "--", "t"]),
                ("an empty lang is an empty argument", {"text": "t", "lang": ""}, ["-r", "0", "-l", "", "--", "t"]),
                ("a lang starting with - gives an empty part", {"text": "t", "lang": "-x"},
                 ["-r", "0", "-l", "", "--", "t"]),
                ("a line break in the lang leaves -l out", {"text": "t", "lang": "fa\nQUIT"}, ["-r", "0", "--", "t"]),
                ("-e is spoken as text", {"text": "-e"}, ["-r", "0", "--", "-e"]),
                ("a leading blank is kept", {"text": " hi"}, ["-r", "0", "--", " hi"]),
                ("401 two-byte letters are cut to 400 code points", {"text": long_text},
                 ["-r", "0", "--", PERSIAN_LETTER * 400]),
            ]
            for why, args, want in rows:
                with self.subTest(why):
                    self.assertEqual(speak_and_wait(self, w, page, record, args), [["-C"], want])

            errors = [
                ("blanks only start nothing", {"text": " \t\n "}, ("ok", None)),
                ("a NUL in the text is refused", {"text": "a\0b"}, ("err", "tts_speak: text holds a NUL character")),
                ("a rate given as text is refused", {"text": "t", "rate": "fast"},
                 ("err", "invalid args `rate` for command `tts_speak`: invalid type: string \"fast\", expected f64")),
                ("no text is refused", {"lang": "fa"},
                 ("err", "invalid args `text` for command `tts_speak`: command tts_speak missing required key text")),
            ]
            before = len(calls(w, record))
            for why, args, want in errors:
                with self.subTest(why):
                    self.assertEqual(page.invoke("tts_speak", args), want)
            # The commands run one at a time on the main thread: a speak after them shows that
            # none of them started anything.
            self.assertEqual(speak_and_wait(self, w, page, record, {"text": "after"}),
                             [["-C"], ["-r", "0", "--", "after"]])
            self.assertEqual(len(calls(w, record)), before + 2)
            self.assertEqual(page.invoke("tts_stop"), ("ok", None))
            self.assertEqual(calls(w, record)[-1], ["-C"])
            # Nobody waits for a speak process, yet none stays behind as a zombie.
            stand_in = os.path.join(w.bin_dir, "spd-say")
            wait_until(lambda: not zombies() and not [p for p in app.tree() if stand_in in " ".join(
                process_argv(p))], 10, "every spd-say ended and was reaped")
            self.assertTrue(app.alive())

    def test_probe_cache_survives_for_available_only(self):
        with World() as w:
            w.panel()
            record = w.stand_in("spd-say")
            app, page = start_at_panel(w)
            self.assertEqual(page.invoke("tts_available"), ("ok", True))
            w.remove_stand_in("spd-say")
            self.assertEqual(page.invoke("tts_available"), ("ok", True))
            self.assertEqual(page.invoke("tts_speak", {"text": "gone"}), NO_BACKEND)
            self.assertEqual(page.invoke("tts_stop"), ("ok", None))
            self.assertEqual(calls(w, record), [])

            # Put back, speak and stop find it again; the cache still says what it said.
            record = w.stand_in("spd-say")
            self.assertEqual(speak_and_wait(self, w, page, record, {"text": "back"}),
                             [["-C"], ["-r", "0", "--", "back"]])
            self.assertTrue(app.alive())

    def test_without_spd_say(self):
        with World() as w:
            w.panel()
            path = w.base_env["PATH"]
            self.assertIsNone(shutil.which("spd-say", path=path), "this machine has a real spd-say on PATH")
            app, page = start_at_panel(w)
            self.assertEqual(page.invoke("tts_speak", {"text": "x"}), NO_BACKEND)
            self.assertEqual(page.invoke("tts_stop"), ("ok", None))
            self.assertEqual(page.invoke("tts_available"), ("ok", False))
            # Installed later: not noticed by tts_available until the next start.
            record = w.stand_in("spd-say")
            self.assertEqual(page.invoke("tts_available"), ("ok", False))
            self.assertEqual(speak_and_wait(self, w, page, record, {"text": "late"}),
                             [["-C"], ["-r", "0", "--", "late"]])
            self.assertTrue(os.path.exists(record))


if __name__ == "__main__":
    unittest.main()
