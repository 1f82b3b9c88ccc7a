"""Fake hosted GPU notebook service (its REST API v1) on 127.0.0.1.

GET /api/v1/kernels/list, GET /api/v1/kernels/status and POST /api/v1/kernels/push
answer as scripted; every request is logged (pushes with their body). A push
"runs" the kernel: the filled script's topic, access key and topic service are
read back with Python's own parser, and the scripted messages are published to
the topic, a server address signed as the real script signs it among them.

Control: POST /__fake/script {list, status, push, kernel: [...]};
GET /__fake/requests.
Kernel steps: {"text": "..."} publishes the text; {"announce": URL, "sign":
"good" | "none" | "other-key"} publishes the address; {"wait": seconds}.
"""
import argparse
import ast
import hashlib
import hmac
import json
import threading
import time
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

lock = threading.Lock()
requests = []
script = {"list": {"status": 200, "body": [{"ref": "ada/nolari-research-model"}]},
          "status": {"status": 200, "body": {"status": "running"}},
          "push": {"status": 200, "body": {"ref": "ada/nolari-research-model", "error": ""}},
          "kernel": []}


def script_constants(text):
    values = {}
    for node in ast.parse(text).body:
        if isinstance(node, ast.Assign) and isinstance(node.value, ast.Constant):
            for target in node.targets:
                if isinstance(target, ast.Name):
                    values[target.id] = node.value.value
    return values


def run_kernel(text, steps):
    values = script_constants(text)
    topic, key, service = values["TOPIC"], values["API_KEY"], values["TOPIC_SERVICE"]

    def publish(message):
        req = urllib.request.Request(service + "/" + topic, data=message.encode(), method="POST")
        urllib.request.urlopen(req, timeout=5).read()

    for step in steps:
        if "wait" in step:
            time.sleep(step["wait"])
        elif "text" in step:
            publish(step["text"])
        elif "announce" in step:
            url, sign = step["announce"], step.get("sign", "good")
            signing_key = key if sign == "good" else "0" * 64
            mac = hmac.new(signing_key.encode(), (topic + "\n" + url).encode(), hashlib.sha256).hexdigest()
            publish(url if sign == "none" else url + " " + mac)


class Handler(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def reply(self, entry):
        body = entry.get("text")
        data = (body if body is not None else json.dumps(entry.get("body"))).encode()
        self.send_response(entry.get("status", 200))
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def log_request_entry(self, body=None):
        with lock:
            requests.append({"method": self.command, "target": self.path,
                             "authorization": self.headers.get("Authorization"),
                             "user_agent": self.headers.get("User-Agent"), "body": body})

    def do_GET(self):
        if self.path == "/__fake/requests":
            with lock:
                self.reply({"body": requests})
            return
        self.log_request_entry()
        path = self.path.split("?")[0]
        with lock:
            entry = script["list"] if path.endswith("/kernels/list") else script["status"] \
                if path.endswith("/kernels/status") else {"status": 404, "body": {"message": "no such call"}}
        self.reply(entry)

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = self.rfile.read(length).decode()
        global script
        if self.path == "/__fake/script":
            with lock:
                script = {**script, **json.loads(body)}
                requests.clear()
            self.reply({"body": {}})
            return
        self.log_request_entry(body)
        with lock:
            entry, steps = script["push"], list(script["kernel"])
        self.reply(entry)
        if entry.get("status", 200) == 200:
            threading.Thread(target=run_kernel, args=(json.loads(body)["text"], steps), daemon=True).start()


if __name__ == "__main__":
    parser = argparse.ArgumentParser()
    parser.add_argument("--port", type=int, required=True)
    args = parser.parse_args()
    ThreadingHTTPServer(("127.0.0.1", args.port), Handler).serve_forever()
