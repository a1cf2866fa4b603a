#!/usr/bin/env python3
"""Start-up cost of the shared sign-in hand-off: vesko_shipping from process start to the main
window's first load event, once with a successful hand-off against the loopback sign-in API
(keyring read, lock, refresh, keyring store, ticket, then the hand-off address, which redirects
to the panel) and once with sharing off (VESKO_SHARED_SIGNIN=0, straight to the panel), in one
run, alternating, with fresh profile folders each round. Reports the medians and their ratio.
Run through tests/e2e/in_world.sh (the CMake target bench_handoff does).
"""

import argparse
import os
import statistics
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(HERE, "..", "..", "tests", "e2e"))

from vesko_e2e import World  # noqa: E402
from vesko_e2e import signin as s  # noqa: E402

from bench_startup import BEACON, PAGE  # noqa: E402

HANDOFF_LINE = "[vesko-signin] start: shared session \u2192 ticket hand-off"


def one_round(w, api, kind, shell, timeout):
    w.new_profile()
    s.clear_records(w)
    env = {"GST_REGISTRY": os.path.join(w.dir, "gst-registry.bin")}
    if kind == "hand-off":
        s.store_record(w, s.record("u1", api.issue_refresh()))
    else:
        env["VESKO_SHARED_SIGNIN"] = "0"
    since = len(w.servers.log)
    app = w.start([shell], name=f"{kind}-{since}", env=env)
    try:
        beacon = w.wait_request(path=BEACON, method="POST", timeout=timeout, since=since)
        startup = beacon.time - app.started_at
        if kind == "hand-off" and HANDOFF_LINE not in app.stderr():
            raise RuntimeError(f"the hand-off did not succeed: {app.stderr()[-2000:]}")
        return startup
    finally:
        app.stop()


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--shell", default=os.environ.get("VESKO_BIN", ""), help="path of vesko_shipping")
    ap.add_argument("--rounds", type=int, default=15, help="measured rounds per kind")
    ap.add_argument("--warmup", type=int, default=1)
    ap.add_argument("--timeout", type=float, default=30)
    ap.add_argument("--target", type=float, default=1.10)
    ap.add_argument("--check", action="store_true", help="exit 1 when the ratio misses the target")
    args = ap.parse_args()
    if not args.shell or not os.access(args.shell, os.X_OK):
        sys.exit(f"bench_handoff: vesko_shipping (--shell or VESKO_BIN) is not an executable: {args.shell!r}")

    kinds = ["hand-off", "sharing off"]
    results = {k: [] for k in kinds}
    with World(name="bench-handoff", shared_signin=True) as w:
        api = s.SigninApi(w)
        w.route(w.app_host, "/app/shipping", PAGE)
        w.route(w.app_host, BEACON, "", status=204, content_type="")
        for i in range(args.warmup + args.rounds):
            for kind in (kinds if i % 2 == 0 else list(reversed(kinds))):
                t = one_round(w, api, kind, args.shell, args.timeout)
                label = "warm-up" if i < args.warmup else f"round {i - args.warmup + 1}"
                print(f"{label:>8}  {kind:<12} start->first load {t * 1000:7.1f} ms", flush=True)
                if i >= args.warmup:
                    results[kind].append(t)

    a = statistics.median(results["hand-off"]) * 1000
    b = statistics.median(results["sharing off"]) * 1000
    ratio = a / b
    print()
    print(f"Medians of {args.rounds} rounds each (after {args.warmup} warm-up), same run:")
    print(f"  with a successful hand-off  {a:7.1f} ms")
    print(f"  with sharing off            {b:7.1f} ms")
    print(f"  ratio                       {ratio:7.3f}  target <= {args.target:.2f}  "
          f"{'ok' if ratio <= args.target else 'MISSED'}   (hand-off cost {a - b:+.1f} ms)")
    if args.check and ratio > args.target:
        sys.exit(1)


if __name__ == "__main__":
    main()
