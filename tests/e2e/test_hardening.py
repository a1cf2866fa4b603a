"""The real shell under hostile page input, many calls and many further windows: it answers every
call, with a value or a clear error text, keeps running, and its UI process's memory stays
bounded (run through in_world.sh)."""

import unittest

from vesko_e2e import World, wait_until

from test_main_window import start_at_panel

GAME_PATH = "/app/game"

# Runs one hostile call and then an ordinary one, all in the page; answers both outcomes.
HOSTILE = r"""
const call = (c, a) => window.__VESKO_IPC__.invoke(c, a).then(
  v => ({ r: 'ok', v: v }), e => ({ r: 'err', t: typeof e, v: String(e).slice(0, 200) }));
const args = (() => { %s })();
const hostile = await call('vesko_app_ready', args);
const next = await call('vesko_app_ready', {});
return { hostile, next };
"""

CALLS = r"""
let ok = 0;
for (let batch = 0; batch < %d / 100; ++batch) {
  const answers = [];
  for (let i = 0; i < 100; ++i)
    answers.push(window.__VESKO_IPC__.invoke('vesko_app_ready', { n: i, pad: 'p'.repeat(500) }));
  for (const v of await Promise.all(answers)) if (v === null) ++ok;
}
return ok;
"""


def own_rss_kb(app):
    """The resident memory of the shell's own process (the UI process), without its children."""
    return next(p[2] for p in app.memory().processes if p[0] == app.pid)


class HardeningTest(unittest.TestCase):
    def test_hostile_arguments_get_an_answer_and_the_shell_goes_on(self):
        with World() as w:
            w.panel()
            app, page = start_at_panel(w)
            # (what the page sends, as a function body answering the arguments)
            rows = [
                ("100,000 levels of nesting", "let a = 0; for (let i = 0; i < 100000; ++i) a = [a]; return { x: a };"),
                ("a 100 MB argument", "return { x: 'x'.repeat(100 * 1024 * 1024) };"),
                ("a lone surrogate in a value", "return { x: 'a\\ud800b' };"),
                ("a lone surrogate in a key", "return { ['k\\udfff']: 1 };"),
                ("bytes that are not UTF-8", "return new Uint8Array([0xff, 0xc0, 0x80, 0xed, 0xa0, 0x80]);"),
            ]
            for name, body in rows:
                with self.subTest(name):
                    got = page.eval(HOSTILE % body, timeout=120)
                    hostile = got["hostile"]
                    # A value, or a rejection with a text: never a hang, never another kind of error.
                    if hostile["r"] == "err":
                        self.assertEqual(hostile["t"], "string", hostile)
                        self.assertTrue(hostile["v"], hostile)
                    else:
                        self.assertIsNone(hostile["v"])
                    self.assertEqual(got["next"], {"r": "ok", "v": None})
                    self.assertTrue(app.alive())

    def test_ten_thousand_calls_keep_the_ui_process_memory_bounded(self):
        with World() as w:
            w.panel()
            app, page = start_at_panel(w)
            self.assertEqual(page.eval(CALLS % 2000, timeout=120), 2000)  # warm-up
            before = own_rss_kb(app)
            self.assertEqual(page.eval(CALLS % 10000, timeout=300), 10000)
            after = own_rss_kb(app)
            print(f"[ memory ] shell UI process over 10,000 calls: {before} kB -> {after} kB "
                  f"({after - before:+d} kB)")
            # One leaked call (its 500-byte pad and the reply) would add several MB here.
            self.assertLess(after - before, 8 * 1024)
            self.assertTrue(app.alive())


class WindowCycleTest(unittest.TestCase):
    def test_two_hundred_further_windows_keep_the_ui_process_memory_bounded(self):
        with World() as w:
            w.panel()
            w.page(w.app_host, GAME_PATH, "<p>game</p>")
            app, page = start_at_panel(w)

            def cycle(n):
                for _ in range(n):
                    self.assertEqual(page.invoke("vesko_open_window", {
                        "url": f"https://{w.app_host}{GAME_PATH}", "label": "vesko-battle-cycle",
                        "title": "Cycle"}), ("ok", None))
                    game = w.wait_page(w.app_host, GAME_PATH, top=True)
                    # The window closes under the call, which may then never answer.
                    game.eval_raw("return null;",
                                  after="window.__VESKO_IPC__.invoke('vesko_window_ctl', {op: 'close'});")
                    wait_until(lambda: len(app.windows()) == 1, 20, "the further window closed")

            cycle(10)  # warm-up
            before = own_rss_kb(app)
            cycle(200)
            after = own_rss_kb(app)
            print(f"[ memory ] shell UI process over 200 further windows: {before} kB -> {after} kB "
                  f"({after - before:+d} kB)")
            self.assertLess(after - before, 16 * 1024)
            self.assertEqual(page.invoke("vesko_app_ready"), ("ok", None))


if __name__ == "__main__":
    unittest.main()
