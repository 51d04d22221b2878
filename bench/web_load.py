#!/usr/bin/env python3
"""k7gateway's web panel under hostile clients, beside itself idle:
    bench/web_load.py BIN_DIR [SECONDS]
The bus polls per second and the time from a bus change to its state on a
well-behaved page's socket (median and 99th percentile), first with that page
alone, then while 300 connections send a header a byte at a time, 100 pages
never read and 20 pages send 20 messages a second each. The two runs happen
on the same machine minutes apart, so their ratio holds where times do not."""

import os
import random
import re
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tests" / "gateway" / "web"))
from wsclient import OP_TEXT, WebSocket  # noqa: E402

BIN = Path(sys.argv[1])
SECONDS = float(sys.argv[2]) if len(sys.argv) > 2 else 10.0


class Bench:
    def __init__(self, folder):
        self.env = dict(os.environ, RLBSIM_BUS=f"{folder}/bus", XDG_RUNTIME_DIR=folder,
                        XDG_CONFIG_HOME=f"{folder}/config", LC_ALL="C")
        self.env.pop("RLB_DRIVER", None)
        self.sim("init", "static")
        self.gateway = subprocess.Popen(
            [BIN / "k7gateway", "--listen", "127.0.0.1:0", "--http", "127.0.0.1:0",
             "--http-max-per-peer", "1024", "--http-max-clients", "1024"],
            env=self.env, stderr=subprocess.PIPE, text=True)
        self.port = None
        while self.port is None:
            line = self.gateway.stderr.readline()
            if not line:
                raise SystemExit("k7gateway ended before it listened")
            m = re.search(r"web panel on http://127\.0\.0\.1:(\d+)/", line)
            self.port = int(m.group(1)) if m else None
        threading.Thread(target=self.gateway.stderr.read, daemon=True).start()

    def sim(self, *args):
        return subprocess.run([BIN / "rlbsim", *args], env=self.env, check=True,
                              capture_output=True, text=True).stdout

    def measure(self, seconds):
        """Polls per second, and bus change to state in ms (median, p99)."""
        page = WebSocket(self.port)
        page.receive()
        self.sim("log", "--clear")
        started = time.monotonic()
        delays = []
        value = int(self.sim("get", "inputs", "417"), 0)
        while time.monotonic() - started < seconds:
            value ^= 0xFF
            time.sleep(random.uniform(0, 0.1))  # at any point of the poll's period
            before = time.monotonic()
            self.sim("set-inputs", "417", str(value))
            page.receive_type("state")
            delays.append((time.monotonic() - before) * 1000)
        elapsed = time.monotonic() - started
        polls = len(self.sim("log", "K7GetInput").splitlines())
        page.close()
        delays.sort()
        return (polls / elapsed, delays[len(delays) // 2],
                delays[min(len(delays) - 1, int(len(delays) * 0.99))])

    def stop(self):
        self.gateway.terminate()
        self.gateway.wait(30)


def hostile(port, stop):
    """Dribbled headers, pages that never read, pages that send too fast."""
    held = []
    for _ in range(300):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(b"GET / HTTP/1.1\r\n")
        held.append(s)
    deaf = [WebSocket(port) for _ in range(100)]
    chatty = [WebSocket(port) for _ in range(20)]
    frame = chatty[0].frame(OP_TEXT, b'{"type":"snapshot"}')
    while not stop.is_set():
        for s in held:
            try:
                s.sendall(b"X")
            except OSError:
                pass
        for ws in chatty:
            try:
                ws.send_raw(frame)
            except OSError:
                pass
        time.sleep(0.05)
    for s in held + [ws.sock for ws in deaf + chatty]:
        s.close()


def main():
    with tempfile.TemporaryDirectory() as folder:
        bench = Bench(folder)
        try:
            alone = bench.measure(SECONDS)
            stop = threading.Event()
            load = threading.Thread(target=hostile, args=(bench.port, stop), daemon=True)
            load.start()
            time.sleep(1)
            try:
                loaded = bench.measure(SECONDS)
            finally:
                stop.set()
                load.join()
        finally:
            bench.stop()
    print(f"{'':34}{'alone':>10}{'hostile':>10}{'ratio':>8}")
    for name, a, b in zip(("bus polls per second", "bus change to page, median ms",
                           "bus change to page, p99 ms"), alone, loaded):
        print(f"{name:34}{a:10.1f}{b:10.1f}{b / a if a else 0:8.2f}")


main()
