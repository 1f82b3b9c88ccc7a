"""Bearer-key gate in front of the local model server (standard library only).

GET /health answers without a key; every other request needs the key, in
"Authorization: Bearer ..." (any case) or "x-api-key". POST /__shutdown writes
the stop marker; anything else is forwarded to the model server and its answer
streamed back chunk by chunk.
"""
import hmac
import http.client
import http.server
import json
import os
import socketserver
import time
import urllib.parse

KEY = os.environ.get("GATEWAY_TOKEN", "")
PORT = int(os.environ.get("PROXY_PORT", "8000"))
UPSTREAM = urllib.parse.urlsplit(os.environ.get("PROXY_UPSTREAM", "http://127.0.0.1:11434"))
LAST_USE = os.environ.get("PROXY_LAST_USE", "/tmp/last_request")
STOP_MARKER = os.environ.get("PROXY_STOP_MARKER", "/tmp/shutdown_requested")
QUIET_PATHS = ("/api/tags", "/health")


def touch_last_use():
    try:
        with open(LAST_USE, "w") as f:
            f.write(str(int(time.time())))
    except OSError:
        pass


def presented_key(headers):
    auth = headers.get("Authorization", "")
    if auth[:7].lower() == "bearer ":
        return auth[7:]
    return headers.get("x-api-key", "")


class Gate(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, fmt, *args):
        print("proxy: " + fmt % args, flush=True)

    def answer_json(self, status, value):
        body = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(body)))
        if self.close_connection:
            self.send_header("Connection", "close")
        self.end_headers()
        self.wfile.write(body)

    def read_body(self):
        length = int(self.headers.get("Content-Length") or 0)
        return self.rfile.read(length) if length > 0 else None

    def handle_any(self):
        path = urllib.parse.urlsplit(self.path).path or "/"
        if self.command == "GET" and path == "/health":
            self.answer_json(200, {"ok": True})
            return
        # The key before the body: a caller without it gets nothing read, and
        # the connection ends with the answer since its body is left unread.
        if not hmac.compare_digest(presented_key(self.headers).encode(), KEY.encode()) or not KEY:
            self.close_connection = True
            self.answer_json(401, {"error": "unauthorized"})
            return
        body = self.read_body()
        if self.command == "POST" and path == "/__shutdown":
            with open(STOP_MARKER, "w") as f:
                f.write("stop")
            self.answer_json(200, {"ok": True})
            return
        self.forward(path, body)

    def forward(self, path, body):
        counts = path not in QUIET_PATHS
        if counts:
            touch_last_use()
        upstream = http.client.HTTPConnection(UPSTREAM.hostname, UPSTREAM.port or 80)
        try:
            upstream.request(self.command, path, body=body,
                             headers={"Content-Type": self.headers.get("Content-Type", "application/json")})
            reply = upstream.getresponse()
            self.send_response(reply.status)
            self.send_header("Content-Type", reply.getheader("Content-Type", "application/octet-stream"))
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            while True:
                chunk = reply.read1(65536)
                if not chunk:
                    break
                self.wfile.write(b"%x\r\n%s\r\n" % (len(chunk), chunk))
                self.wfile.flush()
                if counts:
                    touch_last_use()
            self.wfile.write(b"0\r\n\r\n")
            self.wfile.flush()
        except OSError as e:
            self.log_message("upstream failed: %s", e)
            self.close_connection = True
        finally:
            upstream.close()


    def handle_one_request(self):
        # Methods without a do_ handler (PROPFIND, ...) go through the gate too.
        self.raw_requestline = self.rfile.readline(65537)
        if not self.raw_requestline:
            self.close_connection = True
            return
        if not self.parse_request():
            return
        self.handle_any()
        self.wfile.flush()


class Server(socketserver.ThreadingMixIn, http.server.HTTPServer):
    daemon_threads = True
    allow_reuse_address = True


if __name__ == "__main__":
    Server(("127.0.0.1", PORT), Gate).serve_forever()
