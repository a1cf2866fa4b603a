"""Reads X window state with the standard X tools (xdotool, xprop, xwininfo)."""

import re
import subprocess
from dataclasses import dataclass


def _run(env, *argv, check=True):
    p = subprocess.run(argv, env=env, capture_output=True, text=True, timeout=10)
    if check and p.returncode != 0:
        raise RuntimeError(f"{' '.join(argv)} failed ({p.returncode}): {p.stderr.strip()}")
    return p.stdout


def search(env, pid=None, name=None, visible=True):
    """Window ids (ints) of a process or with a title matching the regular expression name."""
    argv = ["xdotool", "search"]
    if visible:
        argv.append("--onlyvisible")
    if pid is not None:
        argv += ["--pid", str(pid)]
    if name is not None:
        argv += ["--name", name]
    if pid is None and name is None:
        argv += ["--name", ""]
    out = _run(env, *argv, check=False)  # xdotool exits 1 when nothing matches
    return [int(w) for w in out.split()]


def root_property_window(env, prop):
    out = _run(env, "xprop", "-root", prop, check=False)
    m = re.search(r"window id # (0x[0-9a-fA-F]+)", out)
    return int(m.group(1), 16) if m else None


def active_window(env):
    """The window the window manager reports active, or None."""
    w = root_property_window(env, "_NET_ACTIVE_WINDOW")
    return w or None


def wm_running(env):
    return root_property_window(env, "_NET_SUPPORTING_WM_CHECK") is not None


@dataclass
class Geometry:
    x: int
    y: int
    width: int
    height: int
    map_state: str


class Window:
    def __init__(self, env, wid):
        self._env, self.id = env, wid

    def __repr__(self):
        return f"<Window 0x{self.id:x} {self.title()!r}>"

    def _prop_bytes(self, prop):
        out = _run(self._env, "xprop", "-id", str(self.id), "-notype", "-f", prop, "8c", prop, check=False)
        if "=" not in out:
            return None
        nums = out.split("=", 1)[1]
        return bytes(int(n) for n in re.findall(r"\d+", nums))

    def title(self):
        """The UTF-8 title (_NET_WM_NAME), or WM_NAME when the former is not set."""
        raw = self._prop_bytes("_NET_WM_NAME")
        if raw is None:
            raw = self._prop_bytes("WM_NAME") or b""
        return raw.decode("utf-8", errors="replace")

    def wm_state(self):
        """The atoms of _NET_WM_STATE, e.g. {'_NET_WM_STATE_MAXIMIZED_VERT', ...}."""
        out = _run(self._env, "xprop", "-id", str(self.id), "_NET_WM_STATE", check=False)
        if "=" not in out:
            return set()
        return {a.strip() for a in out.split("=", 1)[1].split(",") if a.strip()}

    def frame_extents(self):
        """_NET_FRAME_EXTENTS (left, right, top, bottom) as the window manager set it, or None."""
        out = _run(self._env, "xprop", "-id", str(self.id), "_NET_FRAME_EXTENTS", check=False)
        if "=" not in out:
            return None
        return tuple(int(n) for n in re.findall(r"\d+", out.split("=", 1)[1]))

    def maximized_state(self):
        s = self.wm_state()
        return {"_NET_WM_STATE_MAXIMIZED_VERT", "_NET_WM_STATE_MAXIMIZED_HORZ"} <= s

    def geometry(self):
        out = _run(self._env, "xwininfo", "-id", str(self.id))

        def num(label):
            return int(re.search(rf"{label}:\s+(-?\d+)", out).group(1))

        state = re.search(r"Map State:\s+(\S+)", out)
        return Geometry(num("Absolute upper-left X"), num("Absolute upper-left Y"), num("Width"), num("Height"),
                        state.group(1) if state else "")

    def normal_hints(self):
        """WM_NORMAL_HINTS as {'min': (w, h), 'max': (w, h), ...} where present."""
        out = _run(self._env, "xprop", "-id", str(self.id), "WM_NORMAL_HINTS", check=False)
        hints = {}
        for key, label in (("min", "minimum size"), ("max", "maximum size"), ("size", "size"),
                           ("base", "base size")):
            m = re.search(rf"program specified {label}: (\d+) by (\d+)", out)
            if m:
                hints[key] = (int(m.group(1)), int(m.group(2)))
        return hints

    def min_size(self):
        return self.normal_hints().get("min")

    def pid(self):
        out = _run(self._env, "xprop", "-id", str(self.id), "_NET_WM_PID", check=False)
        m = re.search(r"= (\d+)", out)
        return int(m.group(1)) if m else None

    def wm_class(self):
        out = _run(self._env, "xprop", "-id", str(self.id), "WM_CLASS", check=False)
        return re.findall(r'"([^"]*)"', out)

    def is_active(self):
        return active_window(self._env) == self.id
