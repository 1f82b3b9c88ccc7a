"""Fake own-model server: the notebook's proxy and model server as the app
sees them, over HTTPS on 127.0.0.1 with the loopback test certificate.

GET /api/tags and POST /v1/chat/completions need "Authorization: Bearer {key}"
(401 otherwise); POST /__shutdown is recorded and answered as scripted.
/v1/chat/completions plays the next scripted answer: {"status": N, "body": text}
or {"stream": [step, ...]} where a step is {"data": value} (one "data:" line),
{"raw": text}, {"pause": seconds}, {"done": true}, {"drop": true} or
{"pieces": {"count": N, "every": seconds}}: N content pieces "0 ", "1 ", ...
on a fixed schedule, each one's send time logged in the request's "sent".

Control on a separate plain-HTTP port: POST {key, tags_status, tags_delay
(seconds before /api/tags answers), shutdown_status | "none", chats: [...]}
replaces the script (members left out take their
defaults) and clears the log; GET gives the log.
"""
import argparse
import json
import os
import ssl
import threading
import time
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HERE = os.path.dirname(os.path.abspath(__file__))
TLS = os.path.join(HERE, "..", "tls")
lock = threading.Lock()
requests = []
DEFAULTS = {"key": "", "tags_status": 200, "tags_delay": 0, "shutdown_status": 200, "chats": []}
state = dict(DEFAULTS)


def send_json(handler, status, value):
    data = json.dumps(value).encode()
    handler.send_response(status)
    handler.send_header("Content-Type", "application/json")
    handler.send_header("Content-Length", str(len(data)))
    handler.end_headers()
    handler.wfile.write(data)


class Server(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"
    # Each piece leaves as it is written, as a streaming model server sends it.
    disable_nagle_algorithm = True

    def log_message(self, *args):
        pass

    def handle_any(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode() if length else ""
        entry = {"method": self.command, "path": self.path, "at": time.time(),
                 "authorization": self.headers.get("Authorization"),
                 "user_agent": self.headers.get("User-Agent"), "body": body}
        with lock:
            requests.append(entry)
            key, snapshot = state["key"], dict(state)
        if self.headers.get("Authorization") != "Bearer " + key:
            send_json(self, 401, {"error": "unauthorized"})
            return
        if self.path == "/api/tags":
            time.sleep(snapshot["tags_delay"])
            send_json(self, snapshot["tags_status"], {"models": [{"name": "llama3:8b"}, {"name": "research:latest"}]})
        elif self.path == "/__shutdown":
            if snapshot["shutdown_status"] == "none":
                self.close_connection = True
                self.connection.close()
                return
            send_json(self, snapshot["shutdown_status"], {"ok": True})
        elif self.path == "/v1/chat/completions":
            with lock:
                chat = state["chats"].pop(0) if state["chats"] else {"stream": [{"done": True}]}
            self.play(chat, entry)
        else:
            send_json(self, 404, {"error": "not found"})

    def play(self, chat, entry):
        if "status" in chat:
            data = chat.get("body", "").encode()
            self.send_response(chat["status"])
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(len(data)))
            self.end_headers()
            self.wfile.write(data)
            return
        self.send_response(200)
        self.send_header("Content-Type", "text/event-stream")
        self.send_header("Transfer-Encoding", "chunked")
        self.end_headers()

        def chunk(text):
            data = text.encode()
            self.wfile.write(b"%x\r\n%s\r\n" % (len(data), data))
            self.wfile.flush()

        for step in chat["stream"]:
            if "pause" in step:
                time.sleep(step["pause"])
            elif "data" in step:
                chunk("data: " + json.dumps(step["data"]) + "\n\n")
            elif "pieces" in step:
                sent = self.send_pieces(step["pieces"], chunk)
                with lock:
                    entry["sent"] = sent
            elif "raw" in step:
                chunk(step["raw"])
            elif step.get("done"):
                chunk("data: [DONE]\n\n")
            elif step.get("drop"):
                self.close_connection = True
                self.connection.shutdown(2)
                return
        self.wfile.write(b"0\r\n\r\n")
        self.wfile.flush()

    @staticmethod
    def send_pieces(pieces, chunk):
        # Against a fixed start, so a late piece does not push back the rest.
        sent = []
        first = time.monotonic()
        for i in range(pieces["count"]):
            wait = first + i * pieces["every"] - time.monotonic()
            if wait > 0:
                time.sleep(wait)
            chunk("data: " + json.dumps({"choices": [{"index": 0, "delta": {"content": "%d " % i}}]}) + "\n\n")
            sent.append(time.time())
        return sent

    do_GET = do_POST = handle_any


class Control(BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def do_GET(self):
        with lock:
            send_json(self, 200, requests)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        update = json.loads(self.rfile.read(length) or b"{}")
        with lock:
            state.clear()
            state.update(DEFAULTS, **update)
            requests.clear()
        send_json(self, 200, {})


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--control-port", type=int, required=True)
    args = parser.parse_args()
    server = ThreadingHTTPServer(("127.0.0.1", args.port), Server)
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(TLS, "loopback-cert.pem"), os.path.join(TLS, "loopback-key.pem"))
    server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=ThreadingHTTPServer(("127.0.0.1", args.control_port), Control).serve_forever,
                     daemon=True).start()
    server.serve_forever()
