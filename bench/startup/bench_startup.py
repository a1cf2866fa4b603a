#!/usr/bin/env python3
"""Start-up time and memory of vesko_shipping against WebKitGTK's MiniBrowser, in one run.

Both load the same page (the shell's built-in start address, served from loopback over
verified TLS in the private world) with fresh profile folders each round, alternating. For
each round:
  - start-up: process start to the page's load event, which the page reports with a beacon
    request to the server (the same page, the same beacon, for both programs);
  - memory: after that first load and a short settle, the whole process tree (UI process and
    its WebKit web and network processes): summed VmRSS, and summed Pss from smaps_rollup.
Run through tests/e2e/in_world.sh (the CMake target bench_startup does).
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from vesko_e2e import MINIBROWSER, World  # noqa: E402

BEACON = "/__bench/loaded"
PAGE = f"""<!doctype html><html><head><meta charset=utf-8><title>start-up benchmark</title>
<style>body{{font:16px sans-serif;margin:2em}}</style></head>
<body><h1>Shipping &amp; Logistics</h1><p>A small page, the same for every program.</p>
<script>
window.addEventListener('load', () => {{
  fetch('{BEACON}?t=' + performance.now(), {{ method: 'POST', cache: 'no-store' }});
}});
</script></body></html>"""


def one_round(w, kind, argv, env, settle, timeout):
    w.new_profile()
    since = len(w.servers.log)
    app = w.start(argv, name=f"{kind}-{len(w.servers.log)}", env=env)
    try:
        beacon = w.wait_request(path=BEACON, method="POST", timeout=timeout, since=since)
        startup = beacon.time - app.started_at
        time.sleep(settle)
        mem = app.memory()
        if not app.alive():
            raise RuntimeError(f"{kind} exited early ({app.returncode}): {app.stderr()[-2000:]}")
        return startup, mem
    finally:
        app.stop()


def mib(kb):
    return kb / 1024.0


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", default=os.environ.get("VESKO_BIN", ""), help="path of vesko_shipping")
    ap.add_argument("--minibrowser", default=MINIBROWSER)
    ap.add_argument("--rounds", type=int, default=7, help="measured rounds per program")
    ap.add_argument("--warmup", type=int, default=1, help="unmeasured rounds per program first")
    ap.add_argument("--settle", type=float, default=1.5, help="seconds after the load before reading memory")
    ap.add_argument("--timeout", type=float, default=30)
    ap.add_argument("--target", type=float, default=1.10, help="ratio the shell should stay within")
    ap.add_argument("--check", action="store_true", help="exit 1 when a ratio misses the target")
    args = ap.parse_args()

    for path, what in ((args.shell, "vesko_shipping (--shell or VESKO_BIN)"), (args.minibrowser, "MiniBrowser")):
        if not path or not os.access(path, os.X_OK):
            sys.exit(f"bench_startup: {what} is not an executable: {path!r}")

    with World(name="bench") as w:
        w.route(w.app_host, "/app/shipping", PAGE)
        w.route(w.app_host, BEACON, "", status=204, content_type="")
        programs = {
            # The shell opens its built-in start address, which is this page.
            "vesko_shipping": [args.shell],
            # Full screen gives MiniBrowser a web view about the size of the shell's maximized one.
            "MiniBrowser": [args.minibrowser, "--full-screen", w.panel_url],
        }
        # A fresh cache each round would make GStreamer rebuild its plugin registry on every
        # start (MiniBrowser initialises it at once); one registry for the whole run keeps that
        # one-time cost out of both programs' figures.
        env = {"GST_REGISTRY": os.path.join(w.dir, "gst-registry.bin")}
        results = {k: [] for k in programs}
        total = args.warmup + args.rounds
        for i in range(total):
            order = list(programs) if i % 2 == 0 else list(reversed(programs))
            for kind in order:
                startup, mem = one_round(w, kind, programs[kind], env, args.settle, args.timeout)
                label = "warm-up" if i < args.warmup else f"round {i - args.warmup + 1}"
                print(f"{label:>8}  {kind:<15} start->load {startup * 1000:7.1f} ms   "
                      f"RSS {mib(mem.rss_kb):7.1f} MiB   PSS {mib(mem.pss_kb):7.1f} MiB   "
                      f"({len(mem.processes)} processes)", flush=True)
                if i >= args.warmup:
                    results[kind].append((startup, mem))

    def med(kind, f):
        return statistics.median(f(r) for r in results[kind])

    rows = [
        ("start -> first load (ms)", lambda r: r[0] * 1000),
        ("process tree RSS (MiB)", lambda r: mib(r[1].rss_kb)),
        ("process tree PSS (MiB)", lambda r: mib(r[1].pss_kb)),
    ]
    print()
    print(f"Medians of {args.rounds} rounds each (after {args.warmup} warm-up), same run, same page:")
    print(f"{'measure':<26} {'vesko_shipping':>15} {'MiniBrowser':>12} {'ratio':>7}  target <= {args.target:.2f}")
    missed = False
    for name, f in rows:
        a, b = med("vesko_shipping", f), med("MiniBrowser", f)
        ratio = a / b if b else float("inf")
        ok = ratio <= args.target
        missed |= not ok
        print(f"{name:<26} {a:>15.1f} {b:>12.1f} {ratio:>7.3f}  {'ok' if ok else 'MISSED'}")
    print()
    print("Process trees of the last round (RSS / PSS MiB):")
    for kind in programs:
        mem = results[kind][-1][1]
        parts = ", ".join(f"{comm} {mib(rss):.1f}/{mib(pss):.1f}" for _pid, comm, rss, pss in mem.processes)
        print(f"  {kind:<15} {parts}")
    if args.check and missed:
        sys.exit(1)


if __name__ == "__main__":
    main()
