#!/usr/bin/env python3
"""Loopback HTTPS stand-in for the maker's sign-in API.

Routes come from a JSON file: {path: {status, body, headers, delay, body_delay,
close_mid, big}}; a path without a route answers 404. Every request is logged as one
JSON line (method, path, headers, body) before it is answered. Prints the port.
With --plain it speaks plain HTTP instead of HTTPS. Exits when its standard input
ends, so that it never outlives the test that started it.
"""
import argparse
import json
import os
import socket
import ssl
import sys
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

args = None
routes = {}
log_lock = threading.Lock()


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def setup(self):
        if isinstance(self.request, ssl.SSLSocket):
            self.request.do_handshake()
        super().setup()

    def log_message(self, *a):
        pass

    def do_POST(self):
        self.answer()

    def do_GET(self):
        self.answer()

    def answer(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode("utf-8", "replace") if length else ""
        entry = {
            "method": self.command,
            "path": self.path,
            "headers": {k.lower(): v for k, v in self.headers.items()},
            "body": body,
            "peer": self.client_address[1],
        }
        with log_lock, open(args.log, "a") as f:
            f.write(json.dumps(entry) + "\n")
        route = routes.get(self.path)
        if route is None:
            route = {"status": 404, "body": "{}"}
        time.sleep(route.get("delay", 0))
        status = route.get("status", 200)
        if route.get("big"):
            payload = ('"' + "a" * (route["big"] - 2) + '"').encode()
        else:
            payload = route.get("body", "").encode()
        self.send_response(status)
        for k, v in route.get("headers", {}).items():
            self.send_header(k, v)
        self.send_header("Content-Type", route.get("content_type", "application/json"))
        if route.get("close_mid"):
            self.send_header("Content-Length", str(len(payload) + 100))
            self.send_header("Connection", "close")
            self.end_headers()
            self.wfile.write(payload[: len(payload) // 2])
            self.wfile.flush()
            self.close_connection = True
            self.request.shutdown(socket.SHUT_RDWR)
            return
        self.send_header("Content-Length", str(len(payload)))
        keep = bool(route.get("keep_alive"))
        if not keep:
            self.send_header("Connection", "close")
        self.end_headers()
        if route.get("body_delay"):
            self.wfile.write(payload[:1])
            self.wfile.flush()
            time.sleep(route["body_delay"])
            payload = payload[1:]
        self.wfile.write(payload)
        self.close_connection = not keep


class Server(ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # refused handshakes and clients that hang up are part of the tests


def exit_when_parent_goes():
    # The parent holds the other end of this pipe: end of input means it is gone.
    while sys.stdin.buffer.read(4096):
        pass
    os._exit(0)


def main():
    global args, routes
    p = argparse.ArgumentParser()
    p.add_argument("--cert")
    p.add_argument("--key")
    p.add_argument("--plain", action="store_true")
    p.add_argument("--routes", required=True)
    p.add_argument("--log", required=True)
    args = p.parse_args()
    with open(args.routes) as f:
        routes = json.load(f)
    server = Server(("127.0.0.1", 0), Handler)
    if not args.plain:
        ctx = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        ctx.load_cert_chain(args.cert, args.key)
        # The handshake runs on the handler's thread, so a refused one blocks nobody.
        server.socket = ctx.wrap_socket(
            server.socket, server_side=True, do_handshake_on_connect=False
        )
    threading.Thread(target=exit_when_parent_goes, daemon=True).start()
    print(server.server_address[1], flush=True)
    server.serve_forever()


if __name__ == "__main__":
    main()
