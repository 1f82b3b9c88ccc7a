"""Nolari model server for a Kaggle GPU notebook (filled in by the app).

Installs Ollama, loads the chosen model as "research", puts a bearer-key proxy
in front of it, opens a quick tunnel, proves through the tunnel that the key is
required, then announces the signed address on the progress topic. Ends the
session by itself when idle, when told to stop, or at a hard time limit.
"""
import hashlib
import hmac
import json
import os
import queue
import re
import shutil
import subprocess
import sys
import threading
import time
import urllib.request

TOPIC = __TOPIC__
API_KEY = __API_KEY__
HF_TOKEN = __HF_TOKEN__
MODEL_REPO = __MODEL_REPO__
TAG_2GPU = __TAG_2GPU__
TAG_1GPU = __TAG_1GPU__
FILE_2GPU = __FILE_2GPU__
FILE_1GPU = __FILE_1GPU__
IDLE_MIN = int(__IDLE__)
MAX_MIN = int(__MAX__)
CTX = int(__CTX__)
TOPIC_SERVICE = __TOPIC_SERVICE__
PROXY_SOURCE = __PROXY_SOURCE__
# Where it downloads from, keeps its files and listens, and its clock: the
# notebook's own values, which only a test points at loopback stand-ins.
OLLAMA_RELEASES = __OLLAMA_RELEASES__
CLOUDFLARED_RELEASES = __CLOUDFLARED_RELEASES__
MODEL_HUB = __MODEL_HUB__
WORK_DIR = __WORK_DIR__
INSTALL_DIR = __INSTALL_DIR__
MODEL_DIR = __MODEL_DIR__
OLLAMA_PORT = int(__OLLAMA_PORT__)
PROXY_PORT = int(__PROXY_PORT__)
SELF_TEST_BASE = __SELF_TEST_BASE__  # empty: the self-test goes through the tunnel's own address
MINUTE = int(__MINUTE__)  # in seconds
WATCH_SECONDS = int(__WATCH_SECONDS__)

OLLAMA_VERSION = "v0.12.6"
OLLAMA_SHA256 = __OLLAMA_SHA256__  # a release setting; an empty pin refuses the download
CLOUDFLARED_VERSION = "2025.9.1"
CLOUDFLARED_SHA256 = __CLOUDFLARED_SHA256__  # a release setting
TUNNEL_RE = re.compile(r"https://[a-z0-9-]+\.trycloudflare\.com")
START = time.time()
LAST_USE = WORK_DIR + "/last_request"
STOP_MARKER = WORK_DIR + "/shutdown_requested"

if HF_TOKEN:
    os.environ["HF_TOKEN"] = HF_TOKEN


def publish(text):
    print(text, flush=True)
    try:
        req = urllib.request.Request(TOPIC_SERVICE + "/" + TOPIC, data=text.encode(), method="POST")
        urllib.request.urlopen(req, timeout=15).read()
    except Exception:
        pass


def log(text):
    publish("LOG: " + text)


def step(label, command, required=True, timeout=None):
    log(label + " ...")
    try:
        done = subprocess.run(command, shell=True, capture_output=True, text=True, timeout=timeout)
        code, output = done.returncode, (done.stdout + done.stderr)[-1500:]
    except subprocess.TimeoutExpired as e:
        code, output = "timeout", str(e)[-1500:]
    if code == 0:
        return True
    detail = output[-300:].replace("\r", "").replace("\n", " | ")
    if required:
        log("FAILED %s (exit %s): %s" % (label, code, detail))
        sys.exit(1)
    log("WARN %s (exit %s): %s" % (label, code, detail))
    return False


def fetch_checked(url, target, sha256):
    if not sha256:
        return "echo 'no checksum is pinned for %s' >&2; false" % url
    return ("curl -fsSL --retry 3 -o %s.part '%s' && echo '%s  %s.part' | sha256sum -c - && mv %s.part %s"
            % (target, url, sha256, target, target, target))


def end_session(reason):
    log("SHUTDOWN " + reason)
    os._exit(0)


def watch_max_runtime():
    # Runs from the start, so a step that hangs never outlives the limit.
    time.sleep(max(0, START + MAX_MIN * MINUTE - time.time()))
    end_session("max runtime %d min" % MAX_MIN)


def tunnel_address(tunnel, seconds):
    """The tunnel's announced address within `seconds`, or None; its output
    is drained for as long as it runs."""
    lines = queue.Queue()

    def drain():
        for line in tunnel.stdout:
            lines.put(line)
    threading.Thread(target=drain, daemon=True).start()
    deadline = time.time() + seconds
    while (left := deadline - time.time()) > 0:
        try:
            found = TUNNEL_RE.search(lines.get(timeout=left))
        except queue.Empty:
            return None
        if found:
            return found.group(0)
    return None


def http_status(url, key=None):
    cmd = ["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-m", "20", url]
    if key:
        cmd[1:1] = ["-H", "Authorization: Bearer " + key]
    try:
        return subprocess.run(cmd, capture_output=True, text=True, timeout=30).stdout.strip() or "000"
    except Exception:
        return "000"


def wait_http(url, tries, delay):
    for _ in range(tries):
        if http_status(url) != "000":
            return
        time.sleep(delay)


def read_gpus():
    try:
        out = subprocess.run(["nvidia-smi", "--query-gpu=name,memory.total", "--format=csv,noheader,nounits"],
                             capture_output=True, text=True, timeout=60).stdout
    except Exception:
        out = ""
    gpus = []
    for line in out.strip().splitlines():
        name, _, mem = line.rpartition(",")
        try:
            gpus.append((name.strip(), int(mem.strip())))
        except ValueError:
            pass
    return gpus


def main():
    threading.Thread(target=watch_max_runtime, daemon=True).start()
    gpus = read_gpus()
    total_gb = sum(m for _, m in gpus) / 1024
    log("kernel started; %d GPU(s), %.0f GB VRAM (%s)" % (len(gpus), total_gb, gpus[0][0] if gpus else "none"))
    if not gpus:
        log("FAILED no GPU visible")
        sys.exit(1)
    big = total_gb >= 28
    tag, gguf = (TAG_2GPU, FILE_2GPU) if big else (TAG_1GPU, FILE_1GPU)
    ctx = CTX or (32768 if big else 8192)
    model_ref = MODEL_REPO + ":" + tag
    log("model %s, context %d" % (model_ref, ctx))

    step("apt zstd", "apt-get install -y -q zstd", required=False, timeout=600)
    archive, cloudflared = WORK_DIR + "/ollama.tgz", WORK_DIR + "/cloudflared"
    step("install ollama", fetch_checked(
        "%s/%s/ollama-linux-amd64.tgz" % (OLLAMA_RELEASES, OLLAMA_VERSION),
        archive, OLLAMA_SHA256) + " && tar -C %s -xzf %s" % (INSTALL_DIR, archive), timeout=1200)
    if not os.path.exists(cloudflared):
        step("download cloudflared", fetch_checked(
            "%s/%s/cloudflared-linux-amd64" % (CLOUDFLARED_RELEASES, CLOUDFLARED_VERSION),
            cloudflared, CLOUDFLARED_SHA256) + " && chmod +x " + cloudflared, timeout=600)

    # The model server and its command line (create, pull) meet at this address.
    ollama_host = os.environ["OLLAMA_HOST"] = "127.0.0.1:%d" % OLLAMA_PORT
    env = dict(os.environ, OLLAMA_HOST=ollama_host, OLLAMA_KEEP_ALIVE="-1", OLLAMA_FLASH_ATTENTION="1",
               OLLAMA_KV_CACHE_TYPE="q8_0", OLLAMA_NUM_PARALLEL="1", OLLAMA_SCHED_SPREAD="1")
    ollama = subprocess.Popen(["ollama", "serve"], env=env, stdout=open(WORK_DIR + "/ollama.log", "w"),
                              stderr=subprocess.STDOUT)
    wait_http("http://%s/api/tags" % ollama_host, 60, 1)

    if gguf:
        free_gb = shutil.disk_usage(MODEL_DIR).free // (1 << 30)
        log("disk free %d GB" % free_gb)
        repo_path = MODEL_REPO.split("/", 1)[1]
        auth = "-H 'Authorization: Bearer %s' " % HF_TOKEN if HF_TOKEN else ""
        step("download %s (several minutes)" % gguf,
             "curl -fL -C - --retry 6 --retry-delay 5 -m 3000 %s-o %s/%s '%s/%s/resolve/main/%s'"
             % (auth, MODEL_DIR, gguf, MODEL_HUB, repo_path, gguf), timeout=3100)
        source = MODEL_DIR + "/" + gguf
    else:
        step("pull %s (a few minutes)" % tag, "ollama pull '%s'" % model_ref, timeout=3000)
        source = model_ref
    modelfile = WORK_DIR + "/Modelfile"
    with open(modelfile, "w") as f:
        f.write("FROM %s\nPARAMETER num_ctx %d\nPARAMETER temperature 0.7\nPARAMETER top_p 0.9\n" % (source, ctx))
    step("create model 'research'", "ollama create research -f " + modelfile, timeout=1800)
    if gguf:
        try:
            os.remove(source)
        except OSError:
            pass

    began = time.time()
    try:
        body = json.dumps({"model": "research", "max_tokens": 40,
                           "messages": [{"role": "user", "content": "Say ready."}]}).encode()
        req = urllib.request.Request("http://%s/v1/chat/completions" % ollama_host, data=body,
                                     headers={"Content-Type": "application/json"})
        reply = json.loads(urllib.request.urlopen(req, timeout=1200).read())
        text = reply["choices"][0]["message"].get("content") or ""
        log("warm-up ok in %.0fs: %s" % (time.time() - began, json.dumps(text[:60])))
    except Exception as e:
        log("FAILED warm-up: %s" % e)
        sys.exit(1)
    try:
        used = subprocess.run(["nvidia-smi", "--query-gpu=memory.used", "--format=csv,noheader"],
                              capture_output=True, text=True, timeout=60).stdout.strip().splitlines()
    except Exception:
        used = []
    log("VRAM in use: " + " | ".join(u.strip() for u in used))

    with open(WORK_DIR + "/proxy.py", "w") as f:
        f.write(PROXY_SOURCE)
    touch = lambda: open(LAST_USE, "w").write(str(int(time.time())))
    touch()
    if os.path.exists(STOP_MARKER):
        os.remove(STOP_MARKER)
    proxy_env = dict(os.environ, GATEWAY_TOKEN=API_KEY, PROXY_PORT=str(PROXY_PORT),
                     PROXY_UPSTREAM="http://" + ollama_host, PROXY_LAST_USE=LAST_USE, PROXY_STOP_MARKER=STOP_MARKER)
    proxy = subprocess.Popen([sys.executable, WORK_DIR + "/proxy.py"], env=proxy_env,
                             stdout=open(WORK_DIR + "/proxy.log", "w"), stderr=subprocess.STDOUT)
    proxy_url = "http://127.0.0.1:%d" % PROXY_PORT
    wait_http(proxy_url + "/health", 40, 1)

    tunnel = subprocess.Popen([cloudflared, "tunnel", "--no-autoupdate", "--url", proxy_url],
                              stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
    address = tunnel_address(tunnel, 120)
    if address is None:
        log("tunnel did not start")
        sys.exit(1)

    time.sleep(5)
    unauth = authed = "000"
    probe = (SELF_TEST_BASE or address) + "/api/tags"
    for _ in range(30):
        unauth = http_status(probe)
        authed = http_status(probe, API_KEY)
        if unauth != "000" and authed != "000":
            break
        time.sleep(4)
    log("auth self-test unauth=%s authed=%s" % (unauth, authed))
    if unauth != "401" or authed != "200":
        log("ABORT - tunnel not confirmed protected/working (unauth=%s authed=%s); URL withheld" % (unauth, authed))
        end_session("self-test failed")

    # The app takes the address only with this start's signature: an HMAC
    # over the topic and the address, keyed with the access key.
    mac = hmac.new(API_KEY.encode(), (TOPIC + "\n" + address).encode(), hashlib.sha256).hexdigest()
    publish(address + " " + mac)
    touch()

    while True:
        time.sleep(WATCH_SECONDS)
        if ollama.poll() is not None:
            end_session("ollama exited")
        if proxy.poll() is not None:
            end_session("proxy exited")
        if os.path.exists(STOP_MARKER):
            end_session("stopped from the app")
        try:
            idle = time.time() - float(open(LAST_USE).read().strip())
        except (OSError, ValueError):
            idle = 0
        if idle > IDLE_MIN * MINUTE:
            end_session("idle for %d min" % IDLE_MIN)


main()
