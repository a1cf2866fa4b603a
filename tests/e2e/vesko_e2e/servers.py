"""Loopback web servers with virtual hosts, per-test routes and a request log.

One Servers object runs HTTPS on 443 and 8443 and plain HTTP on 80 (all on 127.0.0.1). A
route is keyed by (host, path); the host is the Host header without its port, the path is
the request path without its query. Every request is logged before it is answered.
"""

import http.server
import json
import socket
import ssl
import threading
import time
import urllib.parse
from dataclasses import dataclass, field

from . import driver

NO_STORE = {"Cache-Control": "no-store"}


@dataclass
class Request:
    """One request as the server saw it."""

    scheme: str
    port: int
    host: str  # Host header, lower-cased, without the port
    method: str
    target: str  # path and query, as sent
    path: str
    query: str
    headers: dict  # lower-cased names; the last value wins
    body: bytes
    time: float  # time.monotonic() on arrival

    @property
    def url(self):
        default = {"https": 443, "http": 80}[self.scheme]
        port = "" if self.port == default else f":{self.port}"
        return f"{self.scheme}://{self.host}{port}{self.target}"

    def json(self):
        return json.loads(self.body.decode("utf-8"))

    def params(self):
        return dict(urllib.parse.parse_qsl(self.query, keep_blank_values=True))


@dataclass
class Response:
    """status, body and headers; or, with stream, a body written piece by piece as the iterable
    yields bytes (with Content-Length when length is given, else chunked), so a handler can pace
    a download or hold it open. A client that hangs up closes the iterable (GeneratorExit)."""

    status: int = 200
    body: bytes | str = b""
    headers: dict = field(default_factory=dict)
    content_type: str = "text/html; charset=utf-8"
    stream: object = None
    length: int | None = None

    def encoded(self):
        return self.body.encode("utf-8") if isinstance(self.body, str) else self.body


def cors(req):
    """Headers that let the page of req's Origin read the response with its credentials."""
    origin = req.headers.get("origin")
    if not origin:
        return {}
    return {"Access-Control-Allow-Origin": origin, "Access-Control-Allow-Credentials": "true", "Vary": "Origin"}


def page_html(body="", head="", title="vesko e2e page"):
    """An HTML page that loads the page driver."""
    return (
        "<!doctype html><html><head><meta charset=utf-8>"
        f"<title>{title}</title>"
        f'<script src="{driver.SCRIPT_PATH}"></script>{head}</head>'
        f"<body>{body}</body></html>"
    )


class _Handler(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    server_version = "vesko-e2e"

    def log_message(self, *args):  # the request log replaces the console noise
        pass

    def _serve(self):
        srv = self.server
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length > 0 else b""
        host_header = (self.headers.get("Host") or "").strip().lower()
        host = host_header
        if host.startswith("["):
            host = host[: host.find("]") + 1]
        elif ":" in host:
            host = host.rsplit(":", 1)[0]
        split = urllib.parse.urlsplit(self.path)
        req = Request(
            scheme=srv.scheme,
            port=srv.server_address[1],
            host=host,
            method=self.command,
            target=self.path,
            path=split.path,
            query=split.query,
            headers={k.lower(): v for k, v in self.headers.items()},
            body=body,
            time=time.monotonic(),
        )
        resp = srv.owner._answer(req)
        if resp is None:  # a handler that wants the connection dropped
            self.close_connection = True
            return
        if resp.stream is not None:
            self._stream(resp)
            return
        data = resp.encoded() if self.command != "HEAD" else b""
        self._head(resp, {"Content-Length": str(len(resp.encoded()))})
        try:
            self.wfile.write(data)
        except (BrokenPipeError, ConnectionResetError):
            self.close_connection = True

    def _head(self, resp, length_header):
        self.send_response(resp.status)
        headers = dict(NO_STORE)
        if resp.content_type:
            headers["Content-Type"] = resp.content_type
        headers.update(resp.headers)
        headers.update(length_header)
        for k, v in headers.items():
            self.send_header(k, v)
        self.end_headers()

    def _stream(self, resp):
        chunked = resp.length is None
        self._head(resp, {"Transfer-Encoding": "chunked"} if chunked else {"Content-Length": str(resp.length)})
        pieces = iter(resp.stream)
        try:
            self.wfile.flush()
            for piece in pieces:
                if not piece:
                    continue
                self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece) if chunked else piece)
                self.wfile.flush()
            if chunked:
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
        except (BrokenPipeError, ConnectionResetError, ssl.SSLError, OSError):
            self.close_connection = True
        finally:
            close = getattr(pieces, "close", None)
            if close is not None:
                close()

    do_GET = do_POST = do_PUT = do_DELETE = do_HEAD = do_OPTIONS = do_PATCH = _serve


class _Server(http.server.ThreadingHTTPServer):
    daemon_threads = True
    allow_reuse_address = True
    request_queue_size = 64

    def __init__(self, owner, scheme, port, context):
        self.owner = owner
        self.scheme = scheme
        self.context = context
        super().__init__(("127.0.0.1", port), _Handler)

    def finish_request(self, request, client_address):
        # The handler writes the headers and the body separately; without this, Nagle's
        # algorithm holds the body until the client's delayed ACK, about 40 ms per answer.
        request.setsockopt(socket.IPPROTO_TCP, socket.TCP_NODELAY, 1)
        # The TLS handshake runs in the connection's own thread, so a slow client holds no one.
        if self.context is not None:
            try:
                request.settimeout(30)
                request = self.context.wrap_socket(request, server_side=True)
                request.settimeout(None)
            except (ssl.SSLError, OSError):
                return
            try:
                super().finish_request(request, client_address)
            finally:
                request.close()
            return
        super().finish_request(request, client_address)

    def handle_error(self, request, client_address):
        pass  # a client that hangs up mid-request is normal for a browser


class Servers:
    """The loopback servers of one test, started at once and stopped by close()."""

    def __init__(self, cert, key, https_ports=(443, 8443), http_ports=(80,)):
        self._lock = threading.Condition()
        self._routes = {}
        self.log = []  # every Request, in order of arrival
        self.driver = driver.DriverHub(self)
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(cert, key)
        self._servers = []
        try:
            for port in https_ports:
                self._servers.append(_Server(self, "https", port, ctx))
            for port in http_ports:
                self._servers.append(_Server(self, "http", port, None))
        except OSError:
            self.close()
            raise
        for s in self._servers:
            threading.Thread(target=s.serve_forever, kwargs={"poll_interval": 0.1}, daemon=True).start()

    @property
    def ports(self):
        return [(s.scheme, s.server_address[1]) for s in self._servers]

    def close(self):
        self.driver.close()
        for s in self._servers:
            s.shutdown()
            s.server_close()
        self._servers = []

    # Routes -------------------------------------------------------------------------------

    def route(self, host, path, body=b"", status=200, headers=None, content_type="text/html; charset=utf-8",
              handler=None, scheme=None, port=None):
        """Answers (host, path) with a fixed response, or with handler(Request) -> Response.

        host "*" matches every host; a path ending in "*" matches by prefix. scheme/port, when
        given, narrow the route to one server. A handler may return a Response, a str/bytes body,
        or None to drop the connection. The latest matching route wins.
        """
        if handler is None:
            fixed = Response(status, body, dict(headers or {}), content_type)
            handler = lambda _req: fixed  # noqa: E731
        with self._lock:
            self._routes.setdefault((host.lower(), path), []).append((scheme, port, handler))

    def page(self, host, path, body="", head="", title="vesko e2e page", **kw):
        """Serves an HTML page with the page driver at (host, path)."""
        self.route(host, path, page_html(body, head, title), **kw)

    def _find(self, req):
        with self._lock:
            candidates = []
            for (host, path), entries in self._routes.items():
                if host not in ("*", req.host):
                    continue
                if path.endswith("*"):
                    if not req.path.startswith(path[:-1]):
                        continue
                    rank = (host != "*", 0, len(path))
                elif path == req.path:
                    rank = (host != "*", 1, len(path))
                else:
                    continue
                for scheme, port, handler in entries:
                    if scheme not in (None, req.scheme) or port not in (None, req.port):
                        continue
                    candidates.append((rank, handler))
            if not candidates:
                return None
            candidates.sort(key=lambda c: c[0])
            return candidates[-1][1]

    def _answer(self, req):
        with self._lock:
            self.log.append(req)
            self._lock.notify_all()
        if req.path.startswith(driver.PREFIX):
            return self.driver.answer(req)
        handler = self._find(req)
        if handler is None:
            return Response(404, f"no route for {req.host} {req.path}\n", content_type="text/plain")
        try:
            out = handler(req)
        except Exception as e:  # a broken test handler shows up as a 500 with its reason
            return Response(500, f"handler failed: {e!r}\n", content_type="text/plain")
        if out is None or isinstance(out, Response):
            return out
        return Response(200, out)

    # The request log -----------------------------------------------------------------------

    @staticmethod
    def _matches(r, host, path, method):
        return ((host is None or r.host == host.lower()) and (path is None or r.path == path)
                and (method is None or r.method == method))

    def requests(self, host=None, path=None, method=None, include_driver=False):
        with self._lock:
            return [
                r for r in self.log
                if self._matches(r, host, path, method) and (include_driver or not r.path.startswith(driver.PREFIX))
            ]

    def wait_request(self, host=None, path=None, method=None, timeout=15, since=0):
        """Waits for a request matching; since is an index into the log (len(log) before acting)."""
        deadline = time.monotonic() + timeout
        with self._lock:
            while True:
                for r in self.log[since:]:
                    if self._matches(r, host, path, method):
                        return r
                left = deadline - time.monotonic()
                if left <= 0:
                    seen = ", ".join(f"{r.method} {r.url}" for r in self.requests()[-10:])
                    raise TimeoutError(
                        f"no request {method or '*'} {host or '*'}{path or ''} within {timeout}s; last seen: {seen or 'none'}"
                    )
                self._lock.wait(min(left, 0.5))

    def dump_log(self):
        """The log as text, for a failing test's message."""
        return "\n".join(f"{r.method} {r.url}" for r in self.requests())
