"""The per-test world: fresh profile folders, a display with a window manager, a private
D-Bus session with a real Secret Service, and the loopback servers. Use inside in_world.sh.

    with World() as w:
        w.page(w.app_host, "/app/shipping", "<h1>panel</h1>")
        app = w.start_shell()
        page = w.wait_page(w.app_host, "/app/shipping")
        assert page.eval("return window.__VS_BOOT_LANG") == ""
"""

import json
import os
import secrets
import shutil
import signal
import subprocess
import tempfile
import time

from . import apps, driver, servers, x11

KEYRING_PASSWORD = "test"
PANEL_PATH = "/app/shipping"
PANEL_QUERY = "standalone=1&sv=1.0.0.12"
SCREEN = (1920, 1080)
MINIBROWSER = "/usr/lib/x86_64-linux-gnu/webkit2gtk-4.1/MiniBrowser"

# Quiet, software-rendered WebKitGTK under Xvfb.
WEBKIT_ENV = {
    "WEBKIT_DISABLE_DMABUF_RENDERER": "1",
    "WEBKIT_DISABLE_COMPOSITING_MODE": "1",
    "NO_AT_BRIDGE": "1",
    "LIBGL_ALWAYS_SOFTWARE": "1",
}


class WorldError(AssertionError):
    pass


def in_world():
    return bool(os.environ.get("VESKO_E2E_WORLD"))


def require_world():
    if not in_world():
        raise WorldError("not inside the private world: run the test as tests/e2e/in_world.sh python3 -m unittest ...")


def shell_binary():
    """The shell under test, from VESKO_BIN; fails clearly when it is not built."""
    path = os.environ.get("VESKO_BIN", "")
    if not path:
        raise WorldError("VESKO_BIN is not set: point it at the built vesko_shipping")
    if not os.access(path, os.X_OK):
        raise WorldError(f"the shell is not built: VESKO_BIN={path} is not an executable file")
    return path


def wait_until(fn, timeout=10, what="condition", interval=0.1):
    """Polls fn until it answers something true; answers that, or raises with what."""
    deadline = time.monotonic() + timeout
    last = None
    while True:
        try:
            last = fn()
        except Exception as e:  # a probe may fail while things start
            last = e
        else:
            if last:
                return last
        if time.monotonic() >= deadline:
            raise AssertionError(f"{what}: not reached within {timeout}s (last: {last!r})")
        time.sleep(interval)


class BusMonitor:
    PROBE_PATH = "/org/freedesktop/secrets/vesko_e2e_probe"

    def __init__(self, world, rule):
        self.world, self.rule = world, rule
        self.log_path = os.path.join(world.dir, f"busmon-{secrets.token_hex(3)}.log")

    def __enter__(self):
        out = open(self.log_path, "wb")
        self.proc = subprocess.Popen(["dbus-monitor", "--session", self.rule], stdout=out, stderr=subprocess.STDOUT,
                                     env=self.world._env_without_display(), start_new_session=True)
        out.close()
        # Ready once it shows a probe of its own: a matching call to an object that does not exist.
        iface, member = self._field("interface"), self._field("member")

        def probed():
            self.world.gdbus("--dest", "org.freedesktop.secrets", "--object-path", self.PROBE_PATH,
                             "--method", f"{iface}.{member}", "[]")
            return self.PROBE_PATH in self._read()
        wait_until(probed, 10, "dbus-monitor ready")
        return self

    def __exit__(self, *exc):
        self.proc.terminate()
        self.proc.wait(5)
        return False

    def _field(self, key):
        for part in self.rule.split(","):
            k, _, v = part.partition("=")
            if k.strip() == key:
                return v.strip().strip("'")
        raise ValueError(f"the rule needs {key}=")

    def _read(self):
        with open(self.log_path, "rb") as f:
            return f.read().decode("utf-8", "replace")

    def calls(self):
        return [l for l in self._read().splitlines()
                if l.startswith("method call") and self.PROBE_PATH not in l]


class World:
    def __init__(self, secret_service="unlocked", display=True, http=True, name="world", shared_signin=False):
        """secret_service: "unlocked" (gnome-keyring, login collection unlocked), "locked"
        (the same, then locked), "absent" (a bus with no Secret Service) or None (no bus).
        shared_signin: False gives programs VESKO_SHARED_SIGNIN=0; True leaves it unset (on)."""
        require_world()
        self.secret_service, self.with_display, self.with_http, self.name = secret_service, display, http, name
        self.shared_signin = shared_signin
        self.app_host = os.environ.get("VESKO_E2E_APP_HOST", "app.vesko.ir")
        self.other_host = os.environ.get("VESKO_E2E_OTHER_HOST", "app.ezmo.ir")
        self.domain = os.environ.get("VESKO_E2E_DOMAIN", "vesko.ir")
        self.foreign_host = os.environ.get("VESKO_E2E_FOREIGN_HOST", "evil.test")
        self.lookalike_host = os.environ.get("VESKO_E2E_LOOKALIKE_HOST", "not" + self.domain)
        self.world_dir = os.environ["VESKO_E2E_WORLD"]
        self.panel_url = f"https://{self.app_host}{PANEL_PATH}?{PANEL_QUERY}"
        self.mark = secrets.token_hex(8)
        self._procs = []  # (name, Popen) of the world's own daemons
        self._apps = []
        self._profiles = 0
        self.display = None
        self.bus_address = None
        self.servers = None

    # Set-up and tear-down -------------------------------------------------------------------

    def __enter__(self):
        try:
            self._setup()
        except BaseException:
            self.close()
            raise
        return self

    def __exit__(self, *exc):
        self.close()
        return False

    def _setup(self):
        # The world's /tmp ends with it; VESKO_E2E_KEEP=DIR keeps each test's folder in DIR.
        self.keep = os.environ.get("VESKO_E2E_KEEP") or None
        self.dir = tempfile.mkdtemp(prefix=f"vesko-{self.name}-", dir=self.keep)
        self.bin_dir = self._mkdir("bin")
        self.new_profile()
        # Everything but the profile's folders, which base_env adds from the current profile.
        self.env = {
            "PATH": self.bin_dir + ":" + os.environ.get("PATH", "/usr/bin:/bin"),
            "LANG": "C.UTF-8",
            "VESKO_E2E_MARK": self.mark,
            **WEBKIT_ENV,
        }
        if not self.shared_signin:
            self.env["VESKO_SHARED_SIGNIN"] = "0"
        if self.with_display:
            self._start_display()
        if self.secret_service is not None:
            self._start_bus()
        if self.with_http:
            self.servers = servers.Servers(os.path.join(self.world_dir, "server.crt"),
                                           os.path.join(self.world_dir, "server.key"))

    def _mkdir(self, *parts, mode=0o755):
        path = os.path.join(self.dir, *parts)
        os.makedirs(path, exist_ok=True)
        os.chmod(path, mode)
        return path

    def new_profile(self):
        """Fresh HOME, XDG folders and TMPDIR for the programs started from now on."""
        self._profiles += 1
        base = f"profile{self._profiles}"
        self.home = self._mkdir(base, "home")
        self.profile = {
            "HOME": self.home,
            "XDG_DATA_HOME": self._mkdir(base, "home", ".local", "share"),
            "XDG_CACHE_HOME": self._mkdir(base, "home", ".cache"),
            "XDG_CONFIG_HOME": self._mkdir(base, "home", ".config"),
            "XDG_RUNTIME_DIR": self._mkdir(base, "runtime", mode=0o700),
            "TMPDIR": self._mkdir(base, "tmp"),
        }
        return self.profile

    @property
    def base_env(self):
        return {**self.env, **self.profile}

    def _spawn(self, name, argv, env=None, **kw):
        log = open(os.path.join(self.dir, f"{name}.log"), "wb")
        kw.setdefault("stdout", log)
        p = subprocess.Popen(argv, env=env or self.base_env, stderr=log, start_new_session=True,
                             cwd=self.dir, **kw)
        log.close()
        self._procs.append((name, p))
        return p

    def _start_display(self):
        r, w = os.pipe()
        self._spawn("xvfb", ["Xvfb", "-displayfd", str(w), "-screen", "0", f"{SCREEN[0]}x{SCREEN[1]}x24",
                             "-nolisten", "tcp", "-noreset"], pass_fds=(w,), stdin=subprocess.DEVNULL)
        os.close(w)
        with os.fdopen(r) as f:
            num = f.readline().strip()
        if not num:
            raise WorldError(f"Xvfb did not start: {self.log('xvfb')}")
        self.display = f":{num}"
        self.env["DISPLAY"] = self.display
        self._spawn("openbox", ["openbox", "--sm-disable"], stdin=subprocess.DEVNULL)
        wait_until(lambda: x11.wm_running(self.base_env), 10, "openbox running")

    def _start_bus(self):
        conf = None
        if self.secret_service == "absent":
            conf = os.path.join(self.dir, "nosvc.conf")
            with open("/usr/share/dbus-1/session.conf") as src, open(conf, "w") as dst:
                dst.writelines(l for l in src if "standard_session_servicedirs" not in l)
        sock = os.path.join(self.dir, "bus")
        argv = ["dbus-daemon", "--nofork", "--print-address=1", f"--address=unix:path={sock}"]
        argv += [f"--config-file={conf}"] if conf else ["--session"]
        p = self._spawn("dbus", argv, env=self._env_without_display(), stdout=subprocess.PIPE,
                        stdin=subprocess.DEVNULL)
        addr = p.stdout.readline().decode().strip()
        p.stdout.close()
        if not addr:
            raise WorldError(f"dbus-daemon did not start: {self.log('dbus')}")
        self.bus_address = addr
        self.env["DBUS_SESSION_BUS_ADDRESS"] = addr
        if self.secret_service in ("unlocked", "locked"):
            k = self._spawn("keyring", ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
                            env=self._env_without_display(), stdin=subprocess.PIPE)
            k.stdin.write(KEYRING_PASSWORD.encode())
            k.stdin.close()
            # Nothing may call org.freedesktop.secrets before our daemon owns the name: the call
            # would make the bus start a second, password-less gnome-keyring, which may win the
            # name and leave the login collection locked for good.
            wait_until(self._secrets_owned, 20, "gnome-keyring owning org.freedesktop.secrets")
            wait_until(lambda: self._collection_locked() is False, 10, "gnome-keyring's login collection unlocked")
            if self.secret_service == "locked":
                self.lock_keyring()

    def close(self):
        for app in self._apps:
            app.stop()
        if self.servers is not None:
            self.servers.close()
        for name, p in reversed(self._procs):
            if p.poll() is None:
                try:
                    os.killpg(p.pid, signal.SIGTERM)
                except ProcessLookupError:
                    pass
        for name, p in reversed(self._procs):
            try:
                p.wait(3)
            except subprocess.TimeoutExpired:
                try:
                    os.killpg(p.pid, signal.SIGKILL)
                except ProcessLookupError:
                    pass
                p.wait(3)
        self._sweep()
        if getattr(self, "dir", None) and not self.keep:
            shutil.rmtree(self.dir, ignore_errors=True)

    def _sweep(self):
        """Ends any process that still carries this world's mark (a detached grandchild)."""
        needle = f"VESKO_E2E_MARK={self.mark}".encode()
        for name in os.listdir("/proc"):
            if not name.isdigit() or int(name) == os.getpid():
                continue
            try:
                with open(f"/proc/{name}/environ", "rb") as f:
                    if needle in f.read().split(b"\0"):
                        os.kill(int(name), signal.SIGKILL)
            except (OSError, ProcessLookupError):
                pass

    def log(self, name):
        try:
            with open(os.path.join(self.dir, f"{name}.log"), "rb") as f:
                return f.read().decode("utf-8", "replace")
        except OSError:
            return ""

    # Programs ------------------------------------------------------------------------------

    def start(self, argv, env=None, unset=(), name=None):
        """Starts a program with the world's environment, less the names in unset, plus env."""
        full = self.base_env
        for k in unset:
            full.pop(k, None)
        full.update(env or {})
        argv = list(argv)
        if "/" in argv[0]:  # programs run in the world's folder
            argv[0] = os.path.abspath(argv[0])
        app = apps.App(argv, full, self.dir, name or f"{os.path.basename(argv[0])}-{len(self._apps) + 1}")
        self._apps.append(app)
        return app

    def start_shell(self, *args, env=None, unset=()):
        return self.start([shell_binary(), *args], env=env, unset=unset, name=f"shell-{len(self._apps) + 1}")

    def run_shell(self, *args, env=None, unset=(), stdout="file", timeout=30):
        """Runs the shell to its end (a one-shot mode) and answers (exit code, stdout, stderr).
        stdout: "file" captures it; "closed" starts the shell with descriptor 1 closed;
        "broken" gives it a pipe whose reading end is already closed."""
        full = self.base_env
        for k in unset:
            full.pop(k, None)
        full.update(env or {})
        out_path = os.path.join(self.dir, f"run-{len(self._apps)}-{secrets.token_hex(3)}")
        kw = {}
        read_end = None
        with open(out_path + ".stdout", "wb") as out, open(out_path + ".stderr", "wb") as err:
            if stdout == "closed":
                kw["preexec_fn"] = lambda: os.close(1)
            elif stdout == "broken":
                read_end, write_end = os.pipe()
                os.close(read_end)
                out_fd = write_end
            p = subprocess.Popen([shell_binary(), *args], env=full, stdin=subprocess.DEVNULL,
                                 stdout=out_fd if stdout == "broken" else out, stderr=err,
                                 cwd=self.dir, start_new_session=True, **kw)
            if stdout == "broken":
                os.close(out_fd)
            try:
                code = p.wait(timeout)
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                p.wait()
                raise AssertionError(f"the shell {args} did not end within {timeout}s")
        with open(out_path + ".stdout", "rb") as f:
            so = f.read().decode("utf-8", "replace")
        with open(out_path + ".stderr", "rb") as f:
            se = f.read().decode("utf-8", "replace")
        return code, so, se

    def start_minibrowser(self, url, *args, env=None):
        return self.start([MINIBROWSER, *args, url], env=env, name=f"minibrowser-{len(self._apps) + 1}")

    def stand_in(self, name, exit_code=0, stdout="", wait_for=None, kill_signal=None):
        """Puts a harmless program `name` first on PATH. It records each call (argv, stdin, env)
        as one JSON line in the file this answers, prints stdout and exits with exit_code.
        wait_for: a path; the program waits (after recording) until that file exists.
        kill_signal: the program ends itself with that signal instead of exiting."""
        record = os.path.join(self.dir, f"standin-{name}.jsonl")
        path = os.path.join(self.bin_dir, name)
        with open(path, "w") as f:
            f.write(self.stand_in_source(record, exit_code, stdout, wait_for, kill_signal))
        os.chmod(path, 0o755)
        return record

    def remove_stand_in(self, name):
        os.remove(os.path.join(self.bin_dir, name))

    @staticmethod
    def stand_in_source(record, exit_code=0, stdout="", wait_for=None, kill_signal=None, padding=0):
        """The text of a stand-in program that records to `record` (see stand_in), for a test
        that puts it elsewhere: a fake installer handed to the program as a download. padding
        adds that many bytes of comment at the end, to reach a download size."""
        tail = "#" + "x" * max(0, padding - 2) + "\n" if padding > 0 else ""
        return (
            "#!/usr/bin/env python3\n"
            "import json, os, signal, sys, time\n"
            "data = sys.stdin.buffer.read().decode('utf-8', 'replace') if not sys.stdin.isatty() else ''\n"
            f"with open({record!r}, 'a') as f:\n"
            "    f.write(json.dumps({'argv': sys.argv, 'stdin': data, 'env': dict(os.environ)}) + '\\n')\n"
            f"wait_for = {wait_for!r}\n"
            "deadline = time.monotonic() + 120\n"
            "while wait_for and not os.path.exists(wait_for) and time.monotonic() < deadline:\n"
            "    time.sleep(0.05)\n"
            f"sys.stdout.write({stdout!r})\n"
            "sys.stdout.flush()\n"
            f"kill_signal = {int(kill_signal or 0)}\n"
            "if kill_signal:\n"
            "    os.kill(os.getpid(), kill_signal)\n"
            f"sys.exit({int(exit_code)})\n"
        ) + tail

    @staticmethod
    def stand_in_calls(record):
        try:
            with open(record) as f:
                return [json.loads(l) for l in f if l.strip()]
        except FileNotFoundError:
            return []

    # Names ---------------------------------------------------------------------------------

    def add_host(self, name, address="127.0.0.1"):
        """Makes one more host name resolve (the server certificate covers *.<domain>)."""
        with open(os.path.join(self.world_dir, "hosts"), "a") as f:
            f.write(f"{address} {name}\n")

    # Secret Service ------------------------------------------------------------------------

    def _env_without_display(self):
        """The environment of the bus, gnome-keyring (also when the bus starts it) and our own
        calls to them: without DISPLAY, gnome-keyring's prompter fails at once instead of
        waiting for a user who never comes."""
        env = self.base_env
        env.pop("DISPLAY", None)
        return env

    def gdbus(self, *args):
        return subprocess.run(["gdbus", "call", "--session", *args], env=self._env_without_display(),
                              capture_output=True, text=True, timeout=10)

    def _secrets_owned(self):
        p = self.gdbus("--dest", "org.freedesktop.DBus", "--object-path", "/org/freedesktop/DBus", "--method",
                       "org.freedesktop.DBus.NameHasOwner", "org.freedesktop.secrets")
        return p.returncode == 0 and "true" in p.stdout

    def _collection_locked(self, path="/org/freedesktop/secrets/collection/login"):
        p = self.gdbus("--dest", "org.freedesktop.secrets", "--object-path", path, "--method",
                       "org.freedesktop.DBus.Properties.Get", "org.freedesktop.Secret.Collection", "Locked")
        if p.returncode != 0:
            return None
        return "true" in p.stdout

    def lock_keyring(self):
        p = self.gdbus("--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                       "--method", "org.freedesktop.Secret.Service.Lock",
                       "['/org/freedesktop/secrets/collection/login']")
        if p.returncode != 0 or "@ao []" in p.stdout:
            raise WorldError(f"could not lock the keyring: {p.stdout} {p.stderr}")
        wait_until(lambda: self._collection_locked() is True, 5, "login collection locked")

    def bus_monitor(self, rule):
        """A context manager watching the session bus for messages matching `rule` (a D-Bus
        match rule); .calls() answers the matching messages seen so far."""
        return BusMonitor(self, rule)

    # Servers and pages ---------------------------------------------------------------------

    def route(self, *a, **kw):
        return self.servers.route(*a, **kw)

    def page(self, *a, **kw):
        return self.servers.page(*a, **kw)

    def panel(self, body="<h1>panel</h1>", head="", **kw):
        """Serves the panel page (the shell's built-in start address) with the page driver."""
        self.servers.page(self.app_host, PANEL_PATH, body, head, **kw)

    def palwen_catalogue(self, body="<h1>Palwen</h1>"):
        """Serves the Palwen catalogue page on the app host; answers its address. The page
        collects every install-bridge reply from its first script on (see palwen.Catalogue)."""
        from . import palwen

        self.servers.page(self.app_host, palwen.CATALOGUE_PATH, body, palwen.COLLECTOR)
        return f"https://{self.app_host}{palwen.CATALOGUE_PATH}"

    def requests(self, *a, **kw):
        return self.servers.requests(*a, **kw)

    def wait_request(self, *a, **kw):
        return self.servers.wait_request(*a, **kw)

    def wait_page(self, host=None, path=None, top=None, timeout=20, **kw) -> driver.Page:
        try:
            return self.servers.driver.wait_page(host, path, top, timeout, **kw)
        except driver.DriverError as e:
            dead = [a for a in self._apps if not a.alive()]
            if dead:
                raise driver.DriverError(
                    f"{e}\n" + "\n".join(f"{a.name} exited with {a.returncode}; stderr:\n{a.stderr()[-2000:]}"
                                         for a in dead)) from None
            raise

    def active_window(self):
        return x11.active_window(self.base_env)

    def windows_of(self, pid):
        """The visible X windows of any process of the world (one this did not start too)."""
        return [x11.Window(self.base_env, wid) for wid in x11.search(self.base_env, pid=pid)]
