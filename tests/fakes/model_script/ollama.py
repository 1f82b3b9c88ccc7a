#!/usr/bin/env python3
"""Stand-in for the model server program as the model server script runs it:
`ollama serve` (on OLLAMA_HOST), `ollama create NAME -f MODELFILE` and
`ollama pull REF` (which talk to the running server, as the real ones do).

The server answers GET /api/tags, POST /api/create, POST /api/pull and POST
/v1/chat/completions (an OpenAI-style answer "Ready." once "research" exists;
404 before). Every event goes as one JSON line to the file STANDIN_LOG.
STANDIN_CREATE=hang makes create wait for ever; STANDIN_CHAT=fail makes the
chat answer 500.
"""
import json
import os
import sys
import threading
import time
import urllib.request
from http.server import BaseHTTPRequestHandler, ThreadingHTTPServer

HOST = os.environ.get("OLLAMA_HOST", "127.0.0.1:11434")
lock = threading.Lock()
models = {}


def record(event, **fields):
    with lock, open(os.environ["STANDIN_LOG"], "a") as f:
        f.write(json.dumps(dict(event=event, pid=os.getpid(), **fields)) + "\n")


class Server(BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def log_message(self, *args):
        pass

    def answer(self, status, value):
        data = json.dumps(value).encode()
        self.send_response(status)
        self.send_header("Content-Type", "application/json")
        self.send_header("Content-Length", str(len(data)))
        self.end_headers()
        self.wfile.write(data)

    def do_GET(self):
        if self.path == "/api/tags":
            with lock:
                self.answer(200, {"models": [{"name": n + ":latest"} for n in models]})
        else:
            self.answer(404, {"error": "not found"})

    def do_POST(self):
        length = int(self.headers.get("Content-Length") or 0)
        body = json.loads(self.rfile.read(length) or b"{}")
        if self.path in ("/api/create", "/api/pull"):
            with lock:
                models[body["name"]] = body
            self.answer(200, {"status": "success"})
        elif self.path == "/v1/chat/completions":
            record("chat", body=body, authorization=self.headers.get("Authorization"))
            if os.environ.get("STANDIN_CHAT") == "fail":
                self.answer(500, {"error": "out of memory"})
            elif body.get("model") not in models:
                self.answer(404, {"error": "model '%s' not found" % body.get("model")})
            else:
                self.answer(200, {"choices": [{"index": 0, "message": {"role": "assistant", "content": "Ready."}}]})
        else:
            self.answer(404, {"error": "not found"})


def call(path, value):
    req = urllib.request.Request("http://%s%s" % (HOST, path), data=json.dumps(value).encode(), method="POST")
    return json.loads(urllib.request.urlopen(req, timeout=30).read())


def main(args):
    if args[:1] == ["serve"]:
        record("serve", env={k: v for k, v in os.environ.items() if k.startswith("OLLAMA_")})
        host, _, port = HOST.rpartition(":")
        ThreadingHTTPServer((host, int(port)), Server).serve_forever()
    elif args[:1] == ["create"] and len(args) == 4 and args[2] == "-f":
        modelfile = open(args[3]).read()
        source = modelfile.splitlines()[0].removeprefix("FROM ")
        record("create", name=args[1], modelfile=modelfile, source_exists=os.path.exists(source))
        if os.environ.get("STANDIN_CREATE") == "hang":
            time.sleep(3600)
        print(call("/api/create", {"name": args[1], "modelfile": modelfile})["status"])
    elif args[:1] == ["pull"] and len(args) == 2:
        record("pull", ref=args[1])
        call("/api/pull", {"name": args[1]})
        print("success")
    else:
        print("Error: unknown command %r" % args, file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
