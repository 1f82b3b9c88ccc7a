#!/usr/bin/env python3
"""Stand-in for the quick-tunnel client: `cloudflared tunnel --no-autoupdate
--url URL` prints a quick-tunnel address among its log lines, as the real one
does, and forwards every request that reaches STANDIN_TUNNEL_PORT on
127.0.0.1 to URL (or to STANDIN_TUNNEL_TARGET when set: a tunnel that goes
round the proxy). Its arguments go as one JSON line to STANDIN_LOG.
"""
import http.client
import json
import os
import sys
import urllib.parse
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

FORWARDED = ("Authorization", "x-api-key", "Content-Type")


class Forward(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    target = None

    def log_message(self, *args):
        pass

    def forward(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length) if length else None
        upstream = http.client.HTTPConnection(self.target.hostname, self.target.port, timeout=60)
        headers = {h: self.headers[h] for h in FORWARDED if self.headers.get(h) is not None}
        upstream.request(self.command, self.path, body=body, headers=headers)
        reply = upstream.getresponse()
        data = reply.read()
        self.send_response(reply.status)
        self.send_header("Content-Type", reply.getheader("Content-Type", "application/octet-stream"))
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)
        upstream.close()

    do_GET = do_POST = do_DELETE = forward


def main(args):
    if args[:2] != ["tunnel", "--no-autoupdate"] or args[2:3] != ["--url"] or len(args) != 4:
        print("unexpected arguments %r" % args, file=sys.stderr)
        return 1
    with open(os.environ["STANDIN_LOG"], "a") as f:
        f.write(json.dumps({"event": "tunnel", "pid": os.getpid(), "args": args}) + "\n")
    Forward.target = urllib.parse.urlsplit(os.environ.get("STANDIN_TUNNEL_TARGET") or args[3])
    server = ThreadingHTTPServer(("127.0.0.1", int(os.environ["STANDIN_TUNNEL_PORT"])), Forward)
    for line in ("INF Requesting new quick Tunnel on trycloudflare.com...",
                 "INF +--------------------------------------------------------------------------------------------+",
                 "INF |  Your quick Tunnel has been created! Visit it at (it may take some time to be reachable):  |",
                 "INF |  https://quiet-lake-4021.trycloudflare.com                                                 |",
                 "INF +--------------------------------------------------------------------------------------------+"):
        print(line, flush=True)
    server.serve_forever()


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
