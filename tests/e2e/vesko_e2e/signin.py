"""The shared sign-in's world: the per-user sign-in directory with its device lock and
sign-out stamp, the shared record in the Secret Service as the maker's other applications
write it (secret-tool), and a loopback sign-in API on the panel host (w.route).

    with World(shared_signin=True) as w:
        api = SigninApi(w)                      # refresh, ticket, client-session, logout, session
        w.panel()
        store_record(w, record("u1", api.issue_refresh()))
        app = w.start_shell()
        first = w.wait_request(w.app_host, SESSION_PATH)
"""

import contextlib
import json
import os
import secrets
import subprocess
import threading
import time
import urllib.parse

from .servers import Response

SERVICE = "ir.vesko.desktop.signin"
ACCOUNT = "shared"
REFRESH_PATH = "/api/auth/refresh"
TICKET_PATH = "/api/sso/ticket"
CLIENT_SESSION_PATH = "/api/sso/client-session"
LOGOUT_PATH = "/api/auth/logout"
SESSION_PATH = "/api/sso/session"
SESSION_COOKIE = "vesko_sid"
STATE_FLAG = "--vesko-signin-state"
SIGNOUT_FLAG = "--vesko-signout"


# The sign-in directory -------------------------------------------------------------------

def fnv1a_32(data: bytes) -> int:
    h = 0xCBF29CE484222325
    for b in data:
        h = ((h ^ b) * 0x100000001B3) & 0xFFFFFFFFFFFFFFFF
    return h & 0xFFFFFFFF


def signin_dir(env):
    """The folder the shell computes from an environment (VESKO_SIGNIN_DIR, else
    XDG_RUNTIME_DIR or TMPDIR joined with vesko-signin-<FNV-1a of HOME>)."""
    if env.get("VESKO_SIGNIN_DIR"):
        return env["VESKO_SIGNIN_DIR"]
    base = env.get("XDG_RUNTIME_DIR") or env.get("TMPDIR") or "/tmp"
    return os.path.join(base, f"vesko-signin-{fnv1a_32(env.get('HOME', '').encode()):08x}")


def read_stamp(w):
    try:
        with open(os.path.join(signin_dir(w.base_env), "signed-out-at")) as f:
            return int(f.read().strip())
    except (OSError, ValueError):
        return 0


def write_stamp(w, value):
    d = signin_dir(w.base_env)
    os.makedirs(d, mode=0o700, exist_ok=True)
    with open(os.path.join(d, "signed-out-at"), "w") as f:
        f.write(f"{value}\n")


def now_ms():
    return time.time_ns() // 1_000_000


@contextlib.contextmanager
def hold_device_lock(w):
    """Holds the device lock as another application would: a fresh device.lock with our pid."""
    d = signin_dir(w.base_env)
    os.makedirs(d, mode=0o700, exist_ok=True)
    path = os.path.join(d, "device.lock")
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o600)
    os.write(fd, f"{os.getpid()}\n".encode())
    os.close(fd)
    try:
        yield path
    finally:
        with contextlib.suppress(FileNotFoundError):
            os.unlink(path)


def lock_file_exists(w):
    return os.path.exists(os.path.join(signin_dir(w.base_env), "device.lock"))


# The shared record ----------------------------------------------------------------------

def record(user_id, refresh_token, updated_at=1_700_000_000_000):
    return json.dumps({"v": 1, "user_id": user_id, "refresh_token": refresh_token, "updated_at": updated_at},
                      separators=(",", ":"))


def _keyring_env(w):
    return w._env_without_display()


def store_record(w, secret):
    """Writes the shared entry the way the maker's other applications do: secret-tool with the
    attributes service, username and target=default, in the default collection."""
    p = subprocess.run(["secret-tool", "store", "--label=another application", "service", SERVICE,
                        "username", ACCOUNT, "target", "default"], input=secret.encode(),
                       env=_keyring_env(w), capture_output=True, timeout=10)
    if p.returncode != 0:
        raise AssertionError(f"secret-tool store failed: {p.stderr.decode()}")


def clear_records(w):
    subprocess.run(["secret-tool", "clear", "service", SERVICE, "username", ACCOUNT], env=_keyring_env(w),
                   capture_output=True, timeout=10)


def stored_records(w):
    """The secrets of every readable shared entry (secret-tool search)."""
    p = subprocess.run(["secret-tool", "search", "--all", "service", SERVICE, "username", ACCOUNT],
                       env=_keyring_env(w), capture_output=True, text=True, timeout=10)
    return [l[len("secret = "):] for l in p.stdout.splitlines() if l.startswith("secret = ")]


def stored_record(w):
    """The one readable shared record as a dict, or None."""
    found = stored_records(w)
    if len(found) > 1:
        raise AssertionError(f"more than one shared entry: {found}")
    return json.loads(found[0]) if found else None


def entry_paths(w):
    """(unlocked, locked) object paths of the shared entry's items, read without unlocking."""
    p = w.gdbus("--dest", "org.freedesktop.secrets", "--object-path", "/org/freedesktop/secrets",
                "--method", "org.freedesktop.Secret.Service.SearchItems",
                f"{{'service': '{SERVICE}', 'username': '{ACCOUNT}'}}")
    if p.returncode != 0:
        raise AssertionError(f"SearchItems failed: {p.stderr}")
    # ([objectpath '/a', '/b'], [objectpath ...]) or (@ao [], @ao [])
    halves = p.stdout.strip()[1:-1].split("], ")
    return tuple([s.strip(" '") for s in h.split("[", 1)[1].rstrip("]").replace("objectpath", "").split(",")
                  if s.strip(" '")] for h in halves)


def new_token(prefix="rt"):
    return f"{prefix}{secrets.token_hex(12)}"


# The sign-in API ------------------------------------------------------------------------

class SigninApi:
    """The maker's sign-in API on the panel host. Refresh tokens rotate: each accepted refresh
    spends its token and issues a new one. Set the *_status/*_body attributes (or replace a
    handler) to make a call fail. Every call is in w.requests(w.app_host, PATH)."""

    def __init__(self, w, user_id="u1"):
        self.w, self.user_id = w, user_id
        self._lock = threading.Lock()
        self.valid_refresh = set()
        self.issued = []  # (old refresh token, new refresh token, access token) per refresh
        self.access_tokens = set()
        self.tickets = {}  # ticket -> user id
        self.refresh_status = self.ticket_status = self.session_status = None  # None: work
        self.refresh_body = self.ticket_body = self.session_body = None
        for path, fn in ((REFRESH_PATH, self._refresh), (TICKET_PATH, self._ticket),
                         (CLIENT_SESSION_PATH, self._client_session), (LOGOUT_PATH, self._logout),
                         (SESSION_PATH, self._session)):
            w.route(w.app_host, path, handler=fn)

    def issue_refresh(self):
        token = new_token()
        with self._lock:
            self.valid_refresh.add(token)
        return token

    def issue_ticket(self, user_id=None):
        ticket = new_token("tk")
        with self._lock:
            self.tickets[ticket] = user_id or self.user_id
        return ticket

    def issue_access(self):
        token = new_token("at")
        with self._lock:
            self.access_tokens.add(token)
        return token

    @staticmethod
    def _json(obj, status=200):
        body = obj if isinstance(obj, (str, bytes)) else json.dumps(obj)
        return Response(status, body, content_type="application/json")

    def _override(self, status, body):
        if status is not None:
            return self._json(body if body is not None else {"error": "x"}, status)
        if body is not None:
            return self._json(body)
        return None

    def _refresh(self, req):
        if (r := self._override(self.refresh_status, self.refresh_body)) is not None:
            return r
        old = req.json().get("refreshToken")
        with self._lock:
            if old not in self.valid_refresh:
                return self._json({"error": "unknown refresh token"}, 401)
            self.valid_refresh.discard(old)
            new, access = new_token(), new_token("at")
            self.valid_refresh.add(new)
            self.access_tokens.add(access)
            self.issued.append((old, new, access))
        return self._json({"token": access, "refreshToken": new, "user": {"id": "not-this"}})

    def _ticket(self, req):
        if (r := self._override(self.ticket_status, self.ticket_body)) is not None:
            return r
        auth = req.headers.get("authorization", "")
        if not auth.startswith("Bearer ") or auth[7:] not in self.access_tokens:
            return self._json({"error": "bad token"}, 401)
        return self._json({"ticket": self.issue_ticket()})

    def _client_session(self, req):
        if (r := self._override(self.session_status, self.session_body)) is not None:
            return r
        ticket = req.json().get("ticket")
        with self._lock:
            user = self.tickets.pop(ticket, None)
        if user is None:
            return self._json({"error": "bad ticket"}, 403)
        refresh = self.issue_refresh()
        return self._json({"user": {"id": user}, "token": self.issue_access(), "refreshToken": refresh})

    def _logout(self, req):
        with self._lock:
            self.valid_refresh.discard(req.json().get("refreshToken"))
        return self._json({})

    def _session(self, req):
        """The hand-off address: spends the ticket, sets the session cookie, goes to next."""
        params = req.params()
        with self._lock:
            user = self.tickets.pop(params.get("ticket", ""), None)
        if user is None:
            return Response(403, "bad ticket", content_type="text/plain")
        nxt = params.get("next", "/")
        if not nxt.startswith("/") or nxt.startswith("//"):
            nxt = "/"
        return Response(302, "", headers={"Location": nxt,
                                          "Set-Cookie": f"{SESSION_COOKIE}={user}-{secrets.token_hex(4)}; Path=/; Secure"},
                        content_type="")


def cookie_of(req):
    """The session cookie a request carried, or None."""
    for part in req.headers.get("cookie", "").split(";"):
        k, _, v = part.strip().partition("=")
        if k == SESSION_COOKIE:
            return v
    return None


def session_query(req):
    return dict(urllib.parse.parse_qsl(req.query, keep_blank_values=True))
