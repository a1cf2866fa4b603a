"""Downloads and installers end to end: the real vesko_shipping under Xvfb, the page streaming
files through the real page bridge in base64 chunks, stand-ins for pkexec and xdg-open, and a
fake installer that records how it was started (run through in_world.sh)."""

import base64
import hashlib
import json
import os
import signal
import time
import unittest

from vesko_e2e import BASE64_JS, World, wait_until

MiB = 1024 * 1024

# Page-side helpers: base64 both ways, and a transfer into a slot in chunks.
HELPERS = BASE64_JS + r"""
const ipc = window.__VESKO_IPC__;
async function send(kind, filename, bytes, total, chunk) {
  const path = await ipc.invoke('vesko_' + kind + '_begin', total === undefined ? { filename } : { filename, total });
  const answers = [];
  for (let off = 0; off < bytes.length; off += chunk)
    answers.push(await ipc.invoke('vesko_' + kind + '_chunk', { data: b64(bytes.subarray(off, off + chunk)) }));
  return { path, answers };
}
"""


def js(value):
    return json.dumps(value)


def start(w):
    w.panel()
    app = w.start_shell()
    return app, w.wait_page(w.app_host, "/app/shipping", top=True)


def send_file(page, kind, filename, content, total=None, chunk=MiB):
    """Streams content (bytes) from the page into a slot; answers {path, answers}."""
    total_js = "undefined" if total is None else js(total)
    return page.eval(HELPERS + f"return await send({js(kind)}, {js(filename)}, "
                     f"fromB64({js(base64.b64encode(content).decode())}), {total_js}, {chunk});", timeout=30)


class TransferTest(unittest.TestCase):
    def test_64_mib_in_2_mib_chunks_arrives_whole_with_progress(self):
        with World(secret_service=None) as w:
            app, page = start(w)
            out = page.eval(HELPERS + r"""
              const events = [];
              const stop = await ipc.listen('vesko://update-progress', (e) => events.push(e.payload));
              const total = 64 * 1024 * 1024, chunk = 2 * 1024 * 1024;
              const data = new Uint8Array(total);
              for (let i = 0; i < total; i += 65536) crypto.getRandomValues(data.subarray(i, i + 65536));
              const digest = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', data)),
                                        (b) => b.toString(16).padStart(2, '0')).join('');
              const sent = await send('update', 'Vesko-Setup-2.0.AppImage', data, total, chunk);
              for (let i = 0; i < 200 && events.length < sent.answers.length; i++)
                await new Promise((r) => setTimeout(r, 50));
              stop();
              return { digest, sent, events };
            """, timeout=180)
            path = os.path.join(w.profile["TMPDIR"], "vesko-update", "Vesko-Setup-2.0.AppImage")
            self.assertEqual(out["sent"]["path"], path)
            chunks = 32
            self.assertEqual(out["sent"]["answers"], [(i + 1) * 2 * MiB for i in range(chunks)])
            self.assertEqual(out["events"], [{"received": (i + 1) * 2 * MiB, "total": 64 * MiB,
                                              "percent": int((i + 1) * 100 / chunks + 0.5)} for i in range(chunks)])
            with open(path, "rb") as f:
                self.assertEqual(hashlib.sha256(f.read()).hexdigest(), out["digest"])
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o600)
            self.assertEqual(os.stat(os.path.dirname(path)).st_mode & 0o777, 0o700)
            self.assertTrue(app.alive())

    def test_chunk_answers_and_refusals_through_the_bridge(self):
        with World(secret_service=None) as w:
            app, page = start(w)
            # (what, command, arguments, answer)
            steps = [
                ("a chunk before any begin", "vesko_update_chunk", {"data": "QUJD"}, ("err", "no download in progress")),
                ("a negative total is refused by the reader", "vesko_update_begin", {"filename": "a.exe", "total": -1},
                 "invalid args"),
                ("a fractional total too", "vesko_palwen_begin", {"filename": "a.exe", "total": 1.5}, "invalid args"),
                ("a name that is only a folder", "vesko_update_begin", {"filename": "dir/"}, ("err", "bad installer name")),
                ("an unknown kind", "vesko_update_begin", {"filename": "run.sh"}, ("err", "unsupported installer kind")),
                ("a Windows path", "vesko_update_begin", {"filename": "C:\\x\\App 1.AppImage", "total": 200},
                 ("ok", os.path.join(w.profile["TMPDIR"], "vesko-update", "App1.AppImage"))),
                ("blanks between groups", "vesko_update_chunk", {"data": "QUJD\r\nREVG"}, ("ok", 6)),
                ("'=' ends the text", "vesko_update_chunk", {"data": "QUI=-*not base64"}, ("ok", 8)),
                ("a '-' before any '='", "vesko_update_chunk", {"data": "QU-I="}, ("err", "bad base64")),
                ("the Palwen slot is apart", "vesko_palwen_chunk", {"data": "QUJD"}, ("err", "no download in progress")),
                ("cancel with nothing in progress", "vesko_palwen_cancel", {}, ("ok", None)),
            ]
            events = page.eval("window.__ev = []; await window.__VESKO_IPC__.listen('vesko://update-progress',"
                               " (e) => window.__ev.push(e.payload)); return true;")
            self.assertTrue(events)
            for what, cmd, args, want in steps:
                with self.subTest(what):
                    got = page.invoke(cmd, args)
                    if isinstance(want, str):
                        self.assertEqual(got[0], "err")
                        self.assertTrue(got[1].startswith(want), got)
                    else:
                        self.assertEqual(got, want)
            seen = wait_until(lambda: len(e := page.eval("return window.__ev")) >= 2 and e, 10, "two progress events")
            self.assertEqual(seen, [{"received": 6, "total": 200, "percent": 3}, {"received": 8, "total": 200, "percent": 4}])
            path = os.path.join(w.profile["TMPDIR"], "vesko-update", "App1.AppImage")
            with open(path, "rb") as f:
                self.assertEqual(f.read(), b"ABCDEFAB")

    def test_planted_folders_are_refused(self):
        with World(secret_service=None) as w:
            tmp = w.profile["TMPDIR"]
            uid = os.geteuid()
            os.mkdir(os.path.join(tmp, "elsewhere"))
            os.symlink(os.path.join(tmp, "elsewhere"), os.path.join(tmp, "vesko-update"))
            os.mkdir(os.path.join(tmp, "vesko-palwen"))
            os.chown(os.path.join(tmp, "vesko-palwen"), 12345, 12345)
            app, page = start(w)
            self.assertEqual(page.invoke("vesko_update_begin", {"filename": "a.exe"}),
                             ("ok", os.path.join(tmp, f"vesko-update-{uid}", "a.exe")))
            self.assertEqual(page.invoke("vesko_palwen_begin", {"filename": "b.deb"}),
                             ("ok", os.path.join(tmp, f"vesko-palwen-{uid}", "b.deb")))
            self.assertEqual(os.listdir(os.path.join(tmp, "elsewhere")), [])
            self.assertEqual(os.listdir(os.path.join(tmp, "vesko-palwen")), [])
            for name in (f"vesko-update-{uid}", f"vesko-palwen-{uid}"):
                self.assertEqual(os.lstat(os.path.join(tmp, name)).st_mode & 0o7777, 0o700)
            # With the per-user name planted as well, nothing is written anywhere.
            os.rename(os.path.join(tmp, f"vesko-update-{uid}"), os.path.join(tmp, "mine"))
            os.symlink(os.path.join(tmp, "elsewhere"), os.path.join(tmp, f"vesko-update-{uid}"))
            kind, text = page.invoke("vesko_update_begin", {"filename": "a.exe"})
            self.assertEqual(kind, "err")
            self.assertTrue(text.startswith("refusing download folder "), text)
            self.assertEqual(os.listdir(os.path.join(tmp, "elsewhere")), [])


class UpdateInstallTest(unittest.TestCase):
    def test_refusals_then_the_installer_starts_and_the_shell_exits(self):
        with World(secret_service=None) as w:
            record = os.path.join(w.dir, "installer.jsonl")
            installer = World.stand_in_source(record).encode()
            app, page = start(w)
            name = "Vesko-Setup-2.0.AppImage"
            path = os.path.join(w.profile["TMPDIR"], "vesko-update", name)

            send_file(page, "update", name, installer, total=len(installer) + 5)
            self.assertEqual(page.invoke("vesko_update_install"), ("err", "size mismatch"))
            send_file(page, "update", name, installer, total=len(installer))
            os.remove(path)
            self.assertEqual(page.invoke("vesko_update_install"), ("err", "incomplete download"))
            self.assertEqual(World.stand_in_calls(record), [])

            sent = send_file(page, "update", name, installer, total=len(installer))
            self.assertEqual(sent["answers"], [len(installer)])
            # The exit comes 0.9 s after the command ran, which is after it was asked for; the
            # answer's own way back to the test takes longer on a loaded machine.
            asked = time.monotonic()
            self.assertEqual(page.invoke("vesko_update_install"), ("ok", path))
            calls = wait_until(lambda: World.stand_in_calls(record), 10, "the installer ran")
            self.assertEqual(calls[0]["argv"][1:], [])
            self.assertEqual(os.stat(path).st_mode & 0o777, 0o755)
            self.assertEqual(app.wait(15), 0)
            self.assertGreaterEqual(time.monotonic() - asked, 0.89)
            self.assertEqual(len(World.stand_in_calls(record)), 1)
            self.assertTrue(os.path.exists(path), "the update download stays")

    def test_a_windows_installer_gets_its_switches(self):
        with World(secret_service=None) as w:
            record = os.path.join(w.dir, "installer.jsonl")
            installer = World.stand_in_source(record).encode()
            app, page = start(w)
            sent = send_file(page, "update", "VeskoSetup.EXE", installer)
            os.chmod(sent["path"], 0o700)  # a system that can run it
            self.assertEqual(page.invoke("vesko_update_install"), ("ok", sent["path"]))
            calls = wait_until(lambda: World.stand_in_calls(record), 10, "the installer ran")
            self.assertEqual(calls[0]["argv"][1:], ["/S", "/UPDATE", "/R"])
            self.assertEqual(app.wait(15), 0)


class PalwenTest(unittest.TestCase):
    def test_debian_package_through_pkexec(self):
        with World(secret_service=None) as w:
            app, page = start(w)
            tmp = w.profile["TMPDIR"]
            # (what, stand-in behaviour, answer)
            cases = [
                ("success", {}, {"exit": 0}),
                ("a failed install is an answer", {"exit_code": 100}, {"exit": 100}),
                ("a signal gives -1", {"kill_signal": signal.SIGKILL}, {"exit": -1}),
            ]
            for what, behaviour, want in cases:
                with self.subTest(what):
                    release = os.path.join(w.dir, f"release-{len(want)}-{want['exit']}")
                    record = w.stand_in("pkexec", wait_for=release, **behaviour)
                    before = len(World.stand_in_calls(record))
                    sent = send_file(page, "palwen", "vesko-tool_1.0_amd64.deb", b"!<arch>\n" * 100)
                    page.eval("window.__inst = window.__VESKO_IPC__.invoke('vesko_palwen_install', {kind: 'deb'})"
                              ".then((v) => ({ok: v}), (e) => ({err: e})); return null;")
                    calls = wait_until(lambda: len(c := World.stand_in_calls(record)) > before and c, 15, "pkexec started")
                    self.assertEqual(calls[-1]["argv"][1:], ["apt-get", "install", "-y", sent["path"]])
                    # The window answers while pkexec waits for the user.
                    self.assertEqual(page.invoke("vesko_app_ready"), ("ok", None))
                    self.assertEqual(page.invoke("vesko_palwen_installed"), ("ok", []))
                    self.assertEqual(page.invoke("vesko_palwen_chunk", {"data": "QUJD"}),
                                     ("err", "no download in progress"))
                    open(release, "w").close()
                    self.assertEqual(page.eval("return await window.__inst", timeout=20), {"ok": want})
                    self.assertFalse(os.path.exists(sent["path"]))
            self.assertEqual(os.listdir(os.path.join(tmp, "vesko-palwen")), [])

    def test_appimage_install_listing_and_launch(self):
        with World(secret_service=None) as w:
            app, page = start(w)
            record = os.path.join(w.dir, "program.jsonl")
            program = World.stand_in_source(record).encode()
            name = "Vesko-Maps-2.4.1-x86_64.AppImage"
            apps = os.path.join(w.home, "Applications")
            target = os.path.join(apps, name)

            self.assertEqual(page.invoke("vesko_palwen_installed"), ("ok", []))
            sent = send_file(page, "palwen", name, program, total=len(program))
            self.assertEqual(page.invoke("vesko_palwen_install"), ("ok", {"exit": 0, "path": target}))
            self.assertFalse(os.path.exists(sent["path"]))
            self.assertEqual(os.stat(target).st_mode & 0o777, 0o755)
            self.assertEqual(page.invoke("vesko_palwen_install"), ("err", "no download in progress"))

            send_file(page, "palwen", "Other.AppImage", b"x" * 10, total=11)
            self.assertEqual(page.invoke("vesko_palwen_install"), ("err", "incomplete download"))
            self.assertEqual(os.listdir(os.path.join(w.profile["TMPDIR"], "vesko-palwen")), [])
            send_file(page, "palwen", "setup.msi", b"x" * 10)
            self.assertEqual(page.invoke("vesko_palwen_install", {"kind": "deb"}), ("err", "unknown package kind"))
            self.assertTrue(os.path.exists(os.path.join(w.profile["TMPDIR"], "vesko-palwen", "setup.msi")))

            with open(os.path.join(apps, "README.txt"), "w") as f:
                f.write("not listed")
            self.assertEqual(page.invoke("vesko_palwen_installed"), ("ok", [
                {"key": name, "name": "Vesko-Maps-2.4.1-x86_64", "version": "2.4.1", "location": target}]))

            for what, path, want in [
                ("no maker's name", os.path.join(apps, "README.txt"), ("err", "not a Vesko program")),
                ("missing", os.path.join(apps, "Vesko-Gone.AppImage"), ("err", "not installed")),
                ("relative", "Applications/" + name, ("err", "not a Vesko program")),
            ]:
                with self.subTest(what):
                    self.assertEqual(page.invoke("vesko_palwen_launch", {"path": path}), want)
            self.assertEqual(World.stand_in_calls(record), [])
            self.assertEqual(page.invoke("vesko_palwen_launch", {"path": f'"{target}"'}), ("ok", None))
            calls = wait_until(lambda: World.stand_in_calls(record), 10, "the program ran")
            self.assertEqual(calls[0]["argv"], [target])
            self.assertTrue(app.alive())


if __name__ == "__main__":
    unittest.main()
