#!/usr/bin/env python3
"""Page-to-disk throughput of a 64 MiB Palwen add-on download through the install bridge,
beside the bare chunk command, in one shell, one page and one run.

The real shell opens the Palwen catalogue page on the app host; the download host is a loopback
HTTPS server in the private world. Each round measures, in the page's own clock:
  - bridge: an install request posted as a window message, up to the bridge's "verifying"
    reply (the whole body fetched, base64-encoded in 2 MiB flushes and appended by the shell);
  - chunk: the bare chunk command, the same 32 base64 texts of 2 MiB each sent one after the
    other (encoded once, before the clock starts), as the page's ceiling for the shell side;
  - fetch: the same download read to its end with nothing else done (the network's share);
  - fetch+encode: read and base64-encode in 2 MiB flushes as the bridge does, no command.
The bridge's time is roughly fetch + encode + chunk; the last three rows say where it goes.
Run through tests/e2e/in_world.sh (the CMake target bench_palwen does).
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from vesko_e2e import CATALOGUE_PATH, Catalogue, Response, World, cors  # noqa: E402

MiB = 1048576
FLUSH = 2 * MiB

# The page keeps its own timestamps of the bridge's replies.
TIMED = """
if (!window.__benchStates) {
  window.__benchStates = {};
  window.addEventListener('message', function (ev) {
    var d = ev.data;
    if (ev.source === window && d && d.veskoPalwenReply === 1 && d.op === 'state') {
      (window.__benchStates[d.key] = window.__benchStates[d.key] || []).push([d.state, performance.now(), d.reason]);
    }
  });
}
window.__benchStart = performance.now();
window.postMessage({veskoPalwen: 1, op: 'install', key: %(key)s, url: %(url)s, kind: 'appimage'}, location.origin);
return null;
"""

BRIDGE_DONE = """
var s = (window.__benchStates || {})[%(key)s] || [];
var v = s.find(function (e) { return e[0] === 'verifying'; });
var end = s.find(function (e) { return e[0] === 'installed' || e[0] === 'failed' || e[0] === 'cancelled'; });
if (!end) return null;
return { ms: v ? v[1] - window.__benchStart : null, final: end[0], reason: end[2] || null };
"""

CHUNK = """
const api = window.__VESKO_IPC__;
const n = %(n)d;
const bytes = new Uint8Array(%(flush)d);
for (let i = 0; i < bytes.length; i++) bytes[i] = (i * 2654435761) >>> 24;
let s = '';
for (let i = 0; i < bytes.length; i += 32768) s += String.fromCharCode.apply(null, bytes.subarray(i, i + 32768));
const data = btoa(s);
await api.invoke('vesko_palwen_begin', { filename: 'bench-chunk.AppImage', total: null });
const t0 = performance.now();
for (let i = 0; i < n; i++) await api.invoke('vesko_palwen_chunk', { data: data });
const ms = performance.now() - t0;
await api.invoke('vesko_palwen_cancel', {});
return ms;
"""

FETCH = """
const encode = %(encode)s;
const t0 = performance.now();
const r = await fetch(%(url)s, { credentials: 'include' });
const reader = r.body.getReader();
let buf = [], len = 0, total = 0, chars = 0;
const flush = () => {
  if (!len) return;
  const joined = new Uint8Array(len);
  let at = 0;
  for (const b of buf) { joined.set(b, at); at += b.length; }
  buf = []; len = 0;
  const parts = [];
  for (let i = 0; i < joined.length; i += 32768) parts.push(String.fromCharCode.apply(null, joined.subarray(i, i + 32768)));
  chars += btoa(parts.join('')).length;
};
for (;;) {
  const part = await reader.read();
  if (part.done) break;
  total += part.value.length;
  if (encode) { buf.push(part.value); len += part.value.length; if (len >= %(flush)d) flush(); }
}
if (encode) flush();
return { ms: performance.now() - t0, bytes: total };
"""


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", default=os.environ.get("VESKO_BIN", ""), help="path of vesko_shipping")
    ap.add_argument("--mib", type=int, default=64, help="size of the download")
    ap.add_argument("--rounds", type=int, default=5)
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--target", type=float, default=0.5, help="bridge / chunk throughput to reach")
    ap.add_argument("--check", action="store_true", help="exit 1 when the bridge misses the target")
    args = ap.parse_args()
    if not args.shell or not os.access(args.shell, os.X_OK):
        sys.exit(f"bench_palwen: vesko_shipping (--shell or VESKO_BIN) is not an executable: {args.shell!r}")

    size = args.mib * MiB
    data = bytes((i * 131 + 7) & 255 for i in range(MiB)) * args.mib
    with World(name="bench-palwen") as w:
        host = f"dl.{w.domain}"
        w.add_host(host)

        def handler(req):
            pieces = (data[i:i + MiB] for i in range(0, size, MiB))
            return Response(200, headers=cors(req), content_type="application/octet-stream", stream=pieces,
                            length=size)

        w.route(host, "/bench/*", handler=handler)
        w.start([args.shell, w.palwen_catalogue()], name="shell")
        cat = Catalogue(w.wait_page(w.app_host, CATALOGUE_PATH, top=True))
        page = cat.page
        apps = os.path.join(w.home, "Applications")

        def bridge(i):
            key = f"bench{i}"
            url = f"https://{host}/bench/{key}.AppImage"
            page.eval(TIMED % {"key": repr(key), "url": repr(url)})
            deadline = time.monotonic() + 300
            while True:
                out = page.eval(BRIDGE_DONE % {"key": repr(key)})
                if out:
                    break
                if time.monotonic() > deadline:
                    raise RuntimeError("the bridge did not finish")
                time.sleep(0.05)
            if out["final"] != "installed":
                raise RuntimeError(f"bridge install ended {out['final']}: {out['reason']}")
            os.remove(os.path.join(apps, f"{key}.AppImage"))
            return out["ms"]

        def chunk(_i):
            return page.eval(CHUNK % {"n": size // FLUSH, "flush": FLUSH}, timeout=300)

        def fetch(encode):
            def run(i):
                out = page.eval(FETCH % {"url": repr(f"https://{host}/bench/f{i}"), "encode": "true" if encode else "false",
                                         "flush": FLUSH}, timeout=300)
                if out["bytes"] != size:
                    raise RuntimeError(f"fetched {out['bytes']} bytes, not {size}")
                return out["ms"]
            return run

        measures = {"bridge": bridge, "chunk": chunk, "fetch": fetch(False), "fetch+encode": fetch(True)}
        results = {k: [] for k in measures}
        for i in range(args.warmup + args.rounds):
            for name, fn in measures.items():
                ms = fn(i)
                label = "warm-up" if i < args.warmup else f"round {i - args.warmup + 1}"
                print(f"{label:>8}  {name:<13} {ms:8.1f} ms  {size / MiB / (ms / 1000):7.1f} MiB/s", flush=True)
                if i >= args.warmup:
                    results[name].append(ms)

    med = {k: statistics.median(v) for k, v in results.items()}
    rate = {k: size / MiB / (ms / 1000) for k, ms in med.items()}
    print()
    print(f"Medians of {args.rounds} rounds, {args.mib} MiB each, same shell and page:")
    for name in measures:
        print(f"  {name:<13} {med[name]:8.1f} ms  {rate[name]:7.1f} MiB/s")
    ratio = rate["bridge"] / rate["chunk"]
    encode = med["fetch+encode"] - med["fetch"]
    print()
    print(f"bridge / bare chunk throughput: {ratio:.2f} (target >= {args.target:.2f}: "
          f"{'ok' if ratio >= args.target else 'MISSED'})")
    print(f"Where the bridge's {med['bridge']:.0f} ms go, roughly: fetch {med['fetch']:.0f} ms, "
          f"page-side encoding {encode:.0f} ms, chunk commands (message + shell) {med['chunk']:.0f} ms, "
          f"other {med['bridge'] - med['fetch+encode'] - med['chunk']:.0f} ms")
    if args.check and ratio < args.target:
        sys.exit(1)


if __name__ == "__main__":
    main()
