"""The Palwen install bridge end to end: the real shell under Xvfb opens the catalogue page on
the app host, the page asks for installs, listings and launches with window messages, and the
downloads come from loopback HTTPS servers playing the maker's download hosts into a temporary
HOME. Run through in_world.sh."""

import os
import stat
import threading
import unittest

from vesko_e2e import CATALOGUE_PATH, FINAL_STATES, Catalogue, Response, World, cors, wait_until

MiB = 1048576
SLACK = 4096


def start_catalogue(w):
    """The shell started on the catalogue page; answers (app, Catalogue)."""
    for sub in ("dl", "cdn"):
        w.add_host(f"{sub}.{w.domain}")
    app = w.start_shell(w.palwen_catalogue())
    return app, Catalogue(w.wait_page(w.app_host, CATALOGUE_PATH, top=True))


def serve_download(w, host, path, data, pieces=1, pause=None, hold=None):
    """Serves data at https://host/path for the catalogue's origin, with its credentials and a
    Content-Length. The body goes out in `pieces` parts; before each later part the handler
    waits on `pause` (a threading.Event-like wait(timeout) or a number of seconds). After the
    whole body it waits for `hold` (an Event) when given, with the connection still open."""
    closed = threading.Event()

    def stream():
        try:
            step = -(-len(data) // pieces)
            for i in range(0, len(data), step):
                if i and isinstance(pause, (int, float)):
                    threading.Event().wait(pause)
                elif i and pause is not None:
                    pause.wait(30)
                yield data[i:i + step]
            if hold is not None:
                hold.wait(60)
        finally:
            closed.set()

    w.route(host, path, handler=lambda req: Response(
        200, headers=cors(req), content_type="application/octet-stream", stream=stream(), length=len(data)))
    return closed


def download_dir(w):
    return os.path.join(w.profile["TMPDIR"], "vesko-palwen")


def marker(cat, name):
    """A round trip through the bridge: once its answer is back, every message posted before it
    has been handled (the page handles its messages in order)."""
    cat.request(op="install", key=f"marker-{name}", url="")
    cat.wait_state(f"marker-{name}", ("failed",))


def sequence(replies):
    """The kinds of a job's replies in order, with runs of progress folded into one."""
    out = []
    for r in replies:
        kind = r["op"] if r["op"] == "progress" else r["state"]
        if not (out and out[-1] == kind == "progress"):
            out.append(kind)
    return out


class PalwenRefusalTest(unittest.TestCase):
    """What the bridge refuses or ignores, and how a job ends without leaving itself behind."""

    def test_addresses_off_the_domain_are_refused_before_any_request(self):
        with World() as w:
            app, cat = start_catalogue(w)
            d = w.domain
            # (key, address, why)
            rows = [
                ("port", f"https://dl.{d}:8443/Maps.AppImage", "a port after the host"),
                ("http", f"http://dl.{d}/Maps.AppImage", "not https"),
                ("foreign", f"https://{w.foreign_host}/Maps.AppImage", "another domain"),
                ("suffix", f"https://dl.{d}.{w.foreign_host}/Maps.AppImage", "the domain as a label of another"),
                ("dot", f"https://dl.{d.replace('.', 'x', 1)}/Maps.AppImage", "the domain's dot as any letter"),
                ("joined", f"https://evil{d}/Maps.AppImage", "the domain glued to a longer name"),
                ("inside", f"https://{w.foreign_host}/https://dl.{d}/Maps.AppImage", "the rule inside the path"),
                ("userinfo", f"https://dl.{d}@{w.foreign_host}/Maps.AppImage", "the domain as a user name"),
                ("no-path", f"https://dl.{d}", "no path after the host"),
            ]
            since = len(w.servers.log)
            for key, url, _ in rows:
                cat.request(op="install", key=key, url=url)
            marker(cat, "addresses")
            for key, url, why in rows:
                with self.subTest(why):
                    self.assertEqual(cat.states(key), [
                        {"op": "state", "key": key, "state": "failed", "reason": "not a Vesko address"}])
            fetched = [r.url for r in w.servers.log[since:] if "Maps" in r.path]
            self.assertEqual(fetched, [])
            self.assertTrue(app.alive())

    def test_a_redirect_off_the_domain_is_refused(self):
        with World() as w:
            app, cat = start_catalogue(w)
            evil = f"https://{w.foreign_host}/Maps.AppImage"
            w.route(f"dl.{w.domain}", "/go/Maps.AppImage", status=302,
                    handler=lambda req: Response(302, headers={**cors(req), "Location": evil}))
            # The foreign host lets the page read its answer: only the bridge's own rule stops it.
            serve_download(w, w.foreign_host, "/Maps.AppImage", b"\x7fELF not ours" * 100)
            cat.request(op="install", key="maps", url=f"https://dl.{w.domain}/go/Maps.AppImage")
            cat.wait_state("maps", FINAL_STATES)
            self.assertEqual(cat.states("maps"), [
                {"op": "state", "key": "maps", "state": "downloading"},
                {"op": "state", "key": "maps", "state": "failed", "reason": "not a Vesko address"},
            ])
            self.assertTrue(w.requests(w.foreign_host, "/Maps.AppImage"), "the redirect was followed")
            self.assertEqual(os.listdir(download_dir(w)) if os.path.isdir(download_dir(w)) else [], [])

    def test_a_name_that_does_not_decode_fails_the_job(self):
        with World() as w:
            app, cat = start_catalogue(w)
            message = cat.page.eval("try { decodeURIComponent('%zz'); } catch (e) { return e.message; }")
            since = len(w.servers.log)
            # (key, address)
            rows = [
                ("escape", f"https://dl.{w.domain}/Maps%zz.AppImage"),
                ("key%", f"https://dl.{w.domain}/palwen/"),  # the key's name, key%.exe, does not decode
            ]
            for key, url in rows:
                with self.subTest(key):
                    cat.request(op="install", key=key, url=url)
                    cat.wait_state(key, FINAL_STATES)
                    self.assertEqual(cat.states(key), [
                        {"op": "state", "key": key, "state": "failed", "reason": message}])
            self.assertEqual([r.url for r in w.servers.log[since:] if r.host == f"dl.{w.domain}"], [])

    def test_messages_not_from_the_window_or_not_marked_1_are_ignored(self):
        with World() as w:
            for sub in ("dl", "cdn"):
                w.add_host(f"{sub}.{w.domain}")
            url = w.palwen_catalogue(f'<iframe src="{CATALOGUE_PATH}/frame"></iframe>')
            w.page(w.app_host, f"{CATALOGUE_PATH}/frame", "<p>frame</p>")
            w.start_shell(url)
            cat = Catalogue(w.wait_page(w.app_host, CATALOGUE_PATH, top=True))
            frame = w.wait_page(w.app_host, f"{CATALOGUE_PATH}/frame", top=False)
            install = {"op": "install", "url": f"https://dl.{w.domain}/Maps.AppImage"}
            since = len(w.servers.log)
            # A frame's request to its parent.
            frame.eval("parent.postMessage(%s, '*'); return null;" % (
                '{"veskoPalwen": 1, "op": "install", "key": "frame", "url": "%s"}' % install["url"]))
            # (key, data posted by the window itself)
            rows = [
                ("text", {"veskoPalwen": "1", **install, "key": "text"}),
                ("true", {"veskoPalwen": True, **install, "key": "true"}),
                ("two", {"veskoPalwen": 2, **install, "key": "two"}),
                ("missing", {**install, "key": "missing"}),
                ("reply", {"veskoPalwenReply": 1, **install, "key": "reply"}),
            ]
            for _, data in rows:
                cat.post(data)
            cat.post({"veskoPalwen": 1, "op": "hello-there"})
            marker(cat, "ignored")
            # The collector also holds the look-alike reply posted above; the bridge added nothing.
            answered = [r for r in cat.replies() if r.get("op") in ("state", "progress", "installed", "launched")
                        and not str(r.get("key")).startswith("marker-")]
            self.assertEqual(answered, [])
            self.assertEqual([r.url for r in w.servers.log[since:] if "Maps" in r.path], [])
            cat.request(op="hello")
            cat.wait(lambda r: r == {"op": "hello", "ok": True}, what="a hello reply")

    def test_a_job_ends_only_itself(self):
        with World() as w:
            app, cat = start_catalogue(w)
            release_old, release_new = threading.Event(), threading.Event()
            base = f"https://dl.{w.domain}"

            def answer(release, status):
                def handler(req):
                    release.wait(30)
                    return Response(status, b"gone", headers=cors(req), content_type="text/plain")
                return handler

            w.route(f"dl.{w.domain}", "/old.AppImage", handler=answer(release_old, 404))
            w.route(f"dl.{w.domain}", "/new.AppImage", handler=answer(release_new, 200))
            try:
                since = len(w.servers.log)
                cat.request(op="install", key="maps", url=f"{base}/old.AppImage")
                cat.request(op="install", key="maps", url=f"{base}/new.AppImage")
                w.wait_request(path="/new.AppImage", since=since)
                release_old.set()
                cat.wait(lambda r: r.get("state") == "failed", what="the older job failed")
                cat.request(op="cancel", key="maps")
                final = cat.wait(lambda r: r.get("state") == "cancelled", what="the newer job cancelled")
            finally:
                release_new.set()
            self.assertEqual([s["state"] for s in cat.states("maps")],
                             ["downloading", "downloading", "failed", "cancelled"])
            self.assertEqual(cat.states("maps")[2]["reason"], "download 404")
            self.assertTrue(final["reason"])


class PalwenInstallTest(unittest.TestCase):
    """Downloads streamed through the page into the shell, installed into a temporary HOME."""

    def test_install_list_and_launch(self):
        with World() as w:
            app, cat = start_catalogue(w)
            record = os.path.join(w.dir, "launched.jsonl")
            name = "VeskoMaps-2.4.1-x86_64.AppImage"
            program = w.stand_in_source(record, padding=5 * MiB).encode()
            # Three parts a second apart: the second one's arrival is reported before the third.
            serve_download(w, f"dl.{w.domain}", f"/palwen/{name}", program, pieces=3, pause=1.0)
            cat.request(op="install", key="maps", url=f"https://dl.{w.domain}/palwen/{name}?v=2",
                        size=len(program), kind="appimage")
            final = cat.wait_state("maps", FINAL_STATES)
            target = os.path.join(w.home, "Applications", name)
            self.assertEqual(final, {"op": "state", "key": "maps", "state": "installed", "path": target})
            replies = cat.of("maps")
            self.assertEqual(sequence(replies), ["downloading", "progress", "verifying", "installing", "installed"])
            progress = [r for r in replies if r["op"] == "progress"]
            self.assertGreaterEqual(len(progress), 2, "progress during the download, and at its end")
            received = [p["received"] for p in progress]
            self.assertEqual(received, sorted(received))
            self.assertLess(received[0], len(program))
            self.assertTrue(all(p["total"] == len(program) for p in progress), progress)
            self.assertGreater(progress[0]["rate"], 0)
            self.assertEqual(progress[-1], {"op": "progress", "key": "maps", "received": len(program),
                                            "total": len(program), "rate": 0})
            with open(target, "rb") as f:
                self.assertEqual(f.read(), program)
            self.assertEqual(stat.S_IMODE(os.stat(target).st_mode), 0o755)
            self.assertEqual(os.listdir(download_dir(w)), [], "the download is gone from the temporary folder")

            cat.request(op="installed", id=7)
            listing = cat.wait(lambda r: r.get("op") == "installed")
            self.assertEqual(listing, {"op": "installed", "id": 7, "apps": [
                {"key": name, "name": "VeskoMaps-2.4.1-x86_64", "version": "2.4.1", "location": target}]})

            # (id, path, error)
            launches = [
                (1, target, None),
                (2, "/bin/true", "not a Vesko program"),
                (3, os.path.join(w.home, "Applications", "vesko-missing.AppImage"), "not installed"),
            ]
            for rid, path, error in launches:
                with self.subTest(launch=path):
                    cat.request(op="launch", id=rid, path=path)
                    got = cat.wait(lambda r: r.get("op") == "launched" and r.get("id") == rid)
                    want = {"op": "launched", "id": rid}
                    if error:
                        want["error"] = error
                    self.assertEqual(got, want)
            calls = wait_until(lambda: w.stand_in_calls(record), 15, "the installed program ran")
            self.assertEqual(calls[0]["argv"][1:], [])
            self.assertEqual(calls[0]["env"]["HOME"], w.home)

    def test_a_redirect_within_the_domain_installs(self):
        with World() as w:
            app, cat = start_catalogue(w)
            data = w.stand_in_source(os.path.join(w.dir, "r.jsonl")).encode()
            w.route(f"dl.{w.domain}", "/go/Tool.AppImage", handler=lambda req: Response(
                302, headers={**cors(req), "Location": f"https://cdn.{w.domain}/store/Tool.AppImage"}))
            serve_download(w, f"cdn.{w.domain}", "/store/Tool.AppImage", data)
            cat.request(op="install", key="tool", url=f"https://dl.{w.domain}/go/Tool.AppImage")
            final = cat.wait_state("tool", FINAL_STATES)
            self.assertEqual(final["state"], "installed", final)
            self.assertTrue(final["path"].endswith("/Applications/Tool.AppImage"))

    def test_catalogue_size_tolerance(self):
        with World() as w:
            app, cat = start_catalogue(w)
            data = w.stand_in_source(os.path.join(w.dir, "s.jsonl"), padding=300_000).encode()
            # (key, catalogue size, final state)
            rows = [
                ("longer-by-slack", len(data) - SLACK, "installed"),
                ("shorter-by-slack", len(data) + SLACK, "installed"),
                ("longer-beyond", len(data) - SLACK - 1, "failed"),
                ("shorter-beyond", len(data) + SLACK + 1, "failed"),
            ]
            for key, size, state in rows:
                with self.subTest(key):
                    serve_download(w, f"dl.{w.domain}", f"/{key}.AppImage", data)
                    cat.request(op="install", key=key, url=f"https://dl.{w.domain}/{key}.AppImage", size=size)
                    final = cat.wait_state(key, FINAL_STATES)
                    installed = os.path.join(w.home, "Applications", f"{key}.AppImage")
                    if state == "installed":
                        self.assertEqual(final, {"op": "state", "key": key, "state": "installed", "path": installed})
                    else:
                        self.assertEqual(final, {"op": "state", "key": key, "state": "failed",
                                                 "reason": "size differs from the catalogue"})
                        self.assertFalse(os.path.exists(installed))
                    self.assertEqual(wait_until(lambda: os.listdir(download_dir(w)) == [] and [True], 10,
                                                "the download is dropped"), [True])

    def test_cancel_mid_download_removes_the_partial_file(self):
        with World() as w:
            app, cat = start_catalogue(w)
            name = "Maps.AppImage"
            resume = threading.Event()
            # 3 MiB, then the rest only when the test says so: at least one 2 MiB flush is on disk.
            data = w.stand_in_source(os.path.join(w.dir, "c.jsonl"), padding=6 * MiB).encode()
            closed = serve_download(w, f"dl.{w.domain}", f"/{name}", data, pieces=2, pause=resume)
            partial = os.path.join(download_dir(w), name)
            try:
                cat.request(op="install", key="maps", url=f"https://dl.{w.domain}/{name}")
                wait_until(lambda: os.path.exists(partial) and os.path.getsize(partial) >= 2 * MiB, 30,
                           "a partial download on disk")
                cat.request(op="cancel", key="maps")
                final = cat.wait_state("maps", FINAL_STATES)
            finally:
                resume.set()
            self.assertEqual(final["state"], "cancelled", final)
            self.assertTrue(final["reason"])
            wait_until(lambda: not os.path.exists(partial), 10, "the partial file removed")
            self.assertFalse(os.path.exists(os.path.join(w.home, "Applications", name)))
            self.assertTrue(closed.wait(15), "the download's connection was dropped")
            # The slot is free again: the same key installs now.
            serve_download(w, f"dl.{w.domain}", f"/{name}", data)
            cat.request(op="install", key="maps", url=f"https://dl.{w.domain}/{name}")
            self.assertEqual(cat.wait_state("maps", ("installed",), timeout=60)["state"], "installed")


if __name__ == "__main__":
    unittest.main()
