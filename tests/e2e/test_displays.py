"""Test worlds started at the same moment each get a working display: the end-to-end world's
display and the bridge tests' display runner, many at once, as parallel ctest entries start them."""

import os
import subprocess
import sys
import time
import unittest

from vesko_e2e import require_world

HERE = os.path.dirname(os.path.abspath(__file__))
PRIVATE_TMP = os.path.join(HERE, "..", "private_tmp.sh")
IN_DISPLAY = os.path.join(HERE, "..", "webview", "in_display.sh")
WORLDS = 24  # world displays per round; with a shared keymap folder several of them fail
RUNNERS = 8  # bridge-test display runs per round
ROUNDS = 2

# One end-to-end world in mount and network namespaces of its own, as in_world.sh makes them;
# it waits for a common start time so that all the displays start together.
WORLD = r"""
import sys, time
from vesko_e2e import World
time.sleep(max(0.0, float(sys.argv[1]) - time.time()))
with World(secret_service=None, http=False) as w:
    print(w.display)
"""


def world_display(start_at):
    script = '. "$1"; private_tmp; shift; exec "$@"'
    argv = ["unshare", "--mount", "--net", "--", "bash", "-c", script, "world", PRIVATE_TMP,
            sys.executable, "-c", WORLD, str(start_at)]
    return subprocess.Popen(argv, cwd=HERE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


# Waits for the common start time, then becomes the given program.
WAIT_THEN_EXEC = "import os, sys, time; time.sleep(max(0.0, float(sys.argv[1]) - time.time())); os.execvp(sys.argv[2], sys.argv[2:])"


def display_runner(start_at):
    argv = [sys.executable, "-c", WAIT_THEN_EXEC, str(start_at), IN_DISPLAY, "xdpyinfo"]
    return subprocess.Popen(argv, cwd=HERE, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)


class ParallelDisplaysTest(unittest.TestCase):
    def test_displays_started_at_once_all_come_up(self):
        require_world()
        for round_ in range(ROUNDS):
            start_at = time.time() + 1.5
            procs = [("world", world_display(start_at)) for _ in range(WORLDS)]
            procs += [("display runner", display_runner(start_at)) for _ in range(RUNNERS)]
            failures = []
            for kind, p in procs:
                out, err = p.communicate(timeout=120)
                if p.returncode != 0:
                    failures.append(f"{kind} exited {p.returncode}: {err.strip()[-600:]}")
            self.assertEqual(failures, [], f"round {round_ + 1}: {len(failures)} of {len(procs)} failed")


if __name__ == "__main__":
    unittest.main()
