"""A program under test: started in its own process group, output captured, X windows found."""

import os
import signal
import subprocess
import time
from dataclasses import dataclass

from . import x11


def _proc_stats():
    """(pid, state, ppid, sid) of every process we can see."""
    for name in os.listdir("/proc"):
        if not name.isdigit():
            continue
        try:
            with open(f"/proc/{name}/stat", "rb") as f:
                stat = f.read().decode("utf-8", "replace")
        except OSError:
            continue
        rest = stat[stat.rfind(")") + 2:].split()  # after "pid (comm) "
        yield int(name), rest[0], int(rest[1]), int(rest[3])


def _children_table():
    """{pid: (ppid, sid)} for every live process we can see."""
    # Z and X: dead, waiting to be reaped.
    return {pid: (ppid, sid) for pid, state, ppid, sid in _proc_stats() if state not in ("Z", "X")}


def process_tree(root):
    """root and every process below it, plus anything still in its session."""
    table = _children_table()
    found = {root} if root in table else set()
    changed = True
    while changed:
        changed = False
        for pid, (ppid, sid) in table.items():
            if pid not in found and (ppid in found or sid == root):
                found.add(pid)
                changed = True
    return sorted(found)


def _proc_kb(pid, file, key):
    """The kB figure on the line "key:" of /proc/PID/file (status, smaps_rollup); 0 when gone."""
    try:
        with open(f"/proc/{pid}/{file}") as f:
            for line in f:
                if line.startswith(key + ":"):
                    return int(line.split()[1])
    except OSError:
        pass
    return 0


def _comm(pid):
    try:
        with open(f"/proc/{pid}/comm") as f:
            return f.read().strip()
    except OSError:
        return "?"


def process_environ(pid):
    """The environment a process was started with ({} when it is gone)."""
    try:
        with open(f"/proc/{pid}/environ", "rb") as f:
            raw = f.read()
    except OSError:
        return {}
    env = {}
    for item in raw.split(b"\0"):
        if b"=" in item:
            k, v = item.split(b"=", 1)
            env[k.decode("utf-8", "replace")] = v.decode("utf-8", "replace")
    return env


def process_argv(pid):
    """The argument vector a process was started with ([] when it is gone)."""
    try:
        with open(f"/proc/{pid}/cmdline", "rb") as f:
            raw = f.read()
    except OSError:
        return []
    return [a.decode("utf-8", "replace") for a in raw.split(b"\0")[:-1]]


def find_processes(argv):
    """Live pids (zombies left out) started with exactly this argument vector."""
    return [pid for pid in _children_table() if process_argv(pid) == list(argv)]


def zombies():
    """Pids that ended and were never reaped. Inside in_world.sh /proc shows the world's own
    processes only, so a child handed over to the world's init shows up here too."""
    return [pid for pid, state, _, _ in _proc_stats() if state == "Z"]


def gone(pid):
    """True once the process is reaped: a zombie still has its /proc entry."""
    return not os.path.exists(f"/proc/{pid}")


@dataclass
class Memory:
    rss_kb: int
    pss_kb: int
    processes: list  # [(pid, comm, rss_kb, pss_kb)]


def tree_memory(root):
    procs = [(p, _comm(p), _proc_kb(p, "status", "VmRSS"), _proc_kb(p, "smaps_rollup", "Pss"))
             for p in process_tree(root)]
    return Memory(sum(p[2] for p in procs), sum(p[3] for p in procs), procs)


class App:
    """One started program. Use World.start() to make one."""

    def __init__(self, argv, env, workdir, name):
        self.argv, self.env, self.name = list(argv), env, name
        self.stdout_path = os.path.join(workdir, f"{name}.stdout")
        self.stderr_path = os.path.join(workdir, f"{name}.stderr")
        with open(self.stdout_path, "wb") as out, open(self.stderr_path, "wb") as err:
            self.started_at = time.monotonic()
            self.proc = subprocess.Popen(argv, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err,
                                         start_new_session=True, cwd=workdir)
        self.pid = self.proc.pid

    def __repr__(self):
        return f"<App {self.name} pid {self.pid}>"

    # Output -------------------------------------------------------------------------------

    def stdout(self):
        with open(self.stdout_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def stderr(self):
        with open(self.stderr_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def wait_stderr(self, text, timeout=15):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            if text in self.stderr():
                return
            if not self.alive():
                break
            time.sleep(0.1)
        raise AssertionError(f"{self.name}: {text!r} not on stderr within {timeout}s; stderr:\n{self.stderr()[-3000:]}")

    # Life ---------------------------------------------------------------------------------

    def alive(self):
        return self.proc.poll() is None

    @property
    def returncode(self):
        return self.proc.poll()

    def wait(self, timeout=10):
        return self.proc.wait(timeout)

    def stop(self, timeout=5):
        """SIGTERM to the process group, SIGKILL after timeout; answers the exit status."""
        if self.alive():
            try:
                os.killpg(self.pid, signal.SIGTERM)
            except ProcessLookupError:
                pass
            try:
                self.proc.wait(timeout)
            except subprocess.TimeoutExpired:
                pass
        # Whatever is left of the group or of the tree (web and network processes) goes too.
        try:
            os.killpg(self.pid, signal.SIGKILL)
        except (ProcessLookupError, PermissionError):
            pass
        for pid in process_tree(self.pid):
            try:
                os.kill(pid, signal.SIGKILL)
            except (ProcessLookupError, PermissionError):
                pass
        deadline = time.monotonic() + 3
        while process_tree(self.pid) and time.monotonic() < deadline:
            time.sleep(0.05)
        try:
            return self.proc.wait(timeout)
        except subprocess.TimeoutExpired:
            return None

    def tree(self):
        return process_tree(self.pid)

    def processes(self, comm_prefix):
        """Pids in this program's tree whose name starts with comm_prefix (names are cut at 15)."""
        return [p for p in process_tree(self.pid) if _comm(p).startswith(comm_prefix[:15])]

    def child_environ(self, comm_prefix, timeout=10):
        """The start environment of the first child named comm_prefix, e.g. "WebKitWebProcess":
        what the program had set in its own environment when it started that child."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for pid in self.processes(comm_prefix):
                if pid != self.pid:
                    env = process_environ(pid)
                    if env:
                        return env
            time.sleep(0.1)
        raise AssertionError(f"{self.name}: no {comm_prefix} child within {timeout}s")

    def memory(self):
        return tree_memory(self.pid)

    # Windows ------------------------------------------------------------------------------

    def windows(self, visible=True):
        return [x11.Window(self.env, w) for w in x11.search(self.env, pid=self.pid, visible=visible)]

    def wait_window(self, title=None, timeout=20):
        """The first visible window of this process (with that exact title, when given)."""
        deadline = time.monotonic() + timeout
        seen = []
        while time.monotonic() < deadline:
            if not self.alive():
                raise AssertionError(f"{self.name} exited ({self.returncode}) before showing a window; "
                                     f"stderr:\n{self.stderr()[-3000:]}")
            seen = self.windows()
            for w in seen:
                if title is None or w.title() == title:
                    return w
            time.sleep(0.1)
        raise AssertionError(f"{self.name}: no window{' titled ' + repr(title) if title else ''} within "
                             f"{timeout}s; windows: {seen}; stderr:\n{self.stderr()[-3000:]}")
