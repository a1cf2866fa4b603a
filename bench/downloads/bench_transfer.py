"""Page-to-disk transfer through the running shell: a 64 MiB update in 2 MiB base64 chunks
through the real page bridge, timed in the page; then the main thread's busy time per chunk,
read from the kernel's run-time count of the shell's main thread around each single chunk.

Run it through the target: `cmake --build build --target bench_transfer` (it needs the
private world of the end-to-end tests). Not a test: it reports figures and checks nothing
but the file's digest."""

import argparse
import hashlib
import os
import statistics
import sys

sys.path.insert(0, os.path.join(os.path.dirname(__file__), "..", "..", "tests", "e2e"))
from vesko_e2e import BASE64_JS, World  # noqa: E402

MiB = 1024 * 1024

SETUP = BASE64_JS + r"""
const total = TOTAL, chunk = CHUNK;
const data = new Uint8Array(total);
for (let i = 0; i < total; i += 65536) crypto.getRandomValues(data.subarray(i, i + 65536));
const digest = Array.from(new Uint8Array(await crypto.subtle.digest('SHA-256', data)),
                          (b) => b.toString(16).padStart(2, '0')).join('');
const e0 = performance.now();
window.__texts = [];
for (let off = 0; off < total; off += chunk) window.__texts.push(b64(data.subarray(off, off + chunk)));
return { digest, encode_ms: performance.now() - e0 };
"""

TRANSFER = r"""
const ipc = window.__VESKO_IPC__;
const t0 = performance.now();
await ipc.invoke('vesko_update_begin', { filename: NAME, total: TOTAL });
for (const data of window.__texts) await ipc.invoke('vesko_update_chunk', { data });
return performance.now() - t0;
"""


def run_ns(pid):
    """Nanoseconds the thread has run on a CPU (the first figure of schedstat)."""
    with open(f"/proc/{pid}/task/{pid}/schedstat") as f:
        return int(f.read().split()[0])


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--shell", default=os.environ.get("VESKO_BIN", ""), help="path of vesko_shipping")
    ap.add_argument("--mib", type=int, default=64)
    ap.add_argument("--chunk-mib", type=int, default=2)
    ap.add_argument("--rounds", type=int, default=3)
    args = ap.parse_args()
    os.environ["VESKO_BIN"] = args.shell
    total, chunk = args.mib * MiB, args.chunk_mib * MiB
    with World(secret_service=None) as w:
        w.panel()
        app = w.start_shell()
        page = w.wait_page(w.app_host, "/app/shipping", top=True)
        setup = page.eval(SETUP.replace("TOTAL", str(total)).replace("CHUNK", str(chunk)), timeout=300)
        path = os.path.join(w.profile["TMPDIR"], "vesko-update", "bench.AppImage")
        rates = []
        for r in range(args.rounds):
            ms = page.eval(TRANSFER.replace("NAME", '"bench.AppImage"').replace("TOTAL", str(total)), timeout=300)
            rates.append(total / MiB / (ms / 1000))
            with open(path, "rb") as f:
                if hashlib.sha256(f.read()).hexdigest() != setup["digest"]:
                    sys.exit("the file on disk differs from what the page sent")
        print(f"transfer of {args.mib} MiB in {args.chunk_mib} MiB chunks, page to disk: "
              f"{' / '.join(f'{x:.0f}' for x in rates)} MiB/s (best {max(rates):.0f}); "
              f"page-side base64 of it beforehand: {setup['encode_ms']:.0f} ms")

        # The main thread around single calls: an empty call as the floor, then each chunk.
        page.eval(f"await window.__VESKO_IPC__.invoke('vesko_update_begin', {{filename: 'bench.AppImage', total: {total}}}); return null")
        idle, busy = [], []
        for i in range(total // chunk):
            before = run_ns(app.pid)
            page.eval("await window.__VESKO_IPC__.invoke('vesko_app_ready'); return null")
            idle.append((run_ns(app.pid) - before) / 1e6)
            before = run_ns(app.pid)
            page.eval(f"await window.__VESKO_IPC__.invoke('vesko_update_chunk', {{data: window.__texts[{i}]}}); return null",
                      timeout=60)
            busy.append((run_ns(app.pid) - before) / 1e6)
        print(f"main thread per {args.chunk_mib} MiB chunk call: median {statistics.median(busy):.2f} ms, "
              f"max {max(busy):.2f} ms (target: at most 10 ms); an empty call: median "
              f"{statistics.median(idle):.2f} ms, max {max(idle):.2f} ms")


if __name__ == "__main__":
    main()
