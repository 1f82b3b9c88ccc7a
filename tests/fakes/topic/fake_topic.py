"""Fake notification-topic service (ntfy's wire format) on 127.0.0.1.

POST /{topic} publishes its body as a message. GET /{topic}/json?poll=1&since=all
answers one JSON object per line: an "open" event, every message published so
far, and keep-alive lines. GET /__fake/requests gives the request log.
"""
import argparse
import json
import threading
import time
import uuid
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
topics = {}
requests = []


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, status, body, content_type="application/json"):
        data = body.encode()
        self.send_response(status)
        self.send_header("Content-Type", content_type)
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        path, _, query = self.path.partition("?")
        if path == "/__fake/requests":
            with lock:
                self.reply(200, json.dumps(requests))
            return
        with lock:
            requests.append({"method": "GET", "path": path, "query": query})
        topic = path.strip("/").removesuffix("/json")
        lines = [json.dumps({"id": "open-" + topic, "time": int(time.time()), "event": "open", "topic": topic})]
        with lock:
            for m in topics.get(topic, []):
                lines.append(json.dumps(m))
                lines.append(json.dumps({"id": "ka", "time": int(time.time()), "event": "keepalive", "topic": topic}))
        lines.append("not json")
        self.reply(200, "\n".join(lines) + "\n", "application/x-ndjson")

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode()
        topic = self.path.strip("/")
        message = {"id": uuid.uuid4().hex[:12], "time": int(time.time()), "event": "message", "topic": topic,
                   "message": body}
        with lock:
            requests.append({"method": "POST", "path": self.path, "body": body})
            topics.setdefault(topic, []).append(message)
        self.reply(200, json.dumps(message))


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()
    ThreadingHTTPServer(("127.0.0.1", args.port), Handler).serve_forever()
