#!/usr/bin/env python3
"""A loopback community server for the online tests, on the standard library alone.

Listens on 127.0.0.1 and a free port, which it prints on the first line of its output, and answers
from a route table (a JSON file: raw path without query -> {"status", "body", "headers"}; anything
else gets 404). Every request is appended to the record file as one JSON line: method, raw path,
headers in the order they came, body (bytes as code points 0-255). With --cert and --key it speaks
HTTPS. It stops on end of input, SIGTERM, after --max-requests requests and after 120 seconds.
"""
import argparse
import json
import signal
import ssl
import sys
import threading
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

LIFETIME_SECONDS = 120


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--routes", required=True)
    parser.add_argument("--record", required=True)
    parser.add_argument("--cert")
    parser.add_argument("--key")
    parser.add_argument("--max-requests", type=int, default=1000)
    args = parser.parse_args()

    with open(args.routes, encoding="utf-8") as f:
        routes = json.load(f)
    record = open(args.record, "a", encoding="utf-8")
    lock = threading.Lock()
    count = [0]
    stop = threading.Event()

    class Handler(BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *unused):
            pass

        def answer(self):
            length = int(self.headers.get("Content-Length", "0"))
            body = self.rfile.read(length) if length else b""
            with lock:
                record.write(json.dumps({
                    "method": self.command,
                    "path": self.path,
                    "headers": [[k, v] for k, v in self.headers.items()],
                    "body": body.decode("latin-1"),
                }) + "\n")
                record.flush()
                count[0] += 1
                if count[0] >= args.max_requests:
                    stop.set()
            route = routes.get(self.path.split("?", 1)[0])
            status = route.get("status", 200) if route else 404
            payload = (route.get("body", "") if route else "not found").encode("latin-1")
            self.send_response(status)
            for name, value in (route.get("headers", {}) if route else {}).items():
                self.send_header(name, value)
            self.send_header("Content-Length", str(len(payload)))
            self.end_headers()
            self.wfile.write(payload)

        do_GET = answer
        do_POST = answer

    server = ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    server.daemon_threads = True
    if args.cert:
        context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        context.load_cert_chain(args.cert, args.key)
        server.socket = context.wrap_socket(server.socket, server_side=True)

    signal.signal(signal.SIGTERM, lambda *unused: stop.set())
    threading.Thread(target=lambda: (sys.stdin.read(), stop.set()), daemon=True).start()
    threading.Thread(target=server.serve_forever, daemon=True).start()
    print(server.server_address[1], flush=True)
    stop.wait(LIFETIME_SECONDS)
    server.shutdown()
    record.close()


if __name__ == "__main__":
    main()
