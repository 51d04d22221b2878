#!/usr/bin/env python3
"""The web panel's figures: an input change on the bus to the page's DOM, the
gateway's CPU with 50 WebSocket clients, the page's bytes and its first
paint; a Markdown table on stdout.

    web.py [--quick] BIN_DIR WORK_DIR

BIN_DIR holds k7gateway and rlbsim; WORK_DIR takes the bus file and the
gateway's log. Runs k7gateway on free loopback ports, Debian's chromium
headless through chromedriver (python3-selenium), and WebSocket clients of
its own (the standard library). --quick: a few changes and seconds, to show
the benchmark works; its figures mean little."""

import argparse
import base64
import os
import random
import re
import selectors
import signal
import socket
import statistics
import subprocess
import sys
import time
import urllib.request

from selenium import webdriver
from selenium.webdriver.chrome.service import Service

SERIAL = 417
POLL_MS = 100
CLIENTS = 50
HERE = os.path.dirname(os.path.abspath(__file__))
WEB_FILES = os.path.join(HERE, "..", "gateway", "web", "files.cmake")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Gateway:
    def __init__(self, bin_dir, work):
        self.rlbsim = os.path.join(bin_dir, "rlbsim")
        self.program = os.path.join(bin_dir, "k7gateway")
        self.port = free_port()
        self.env = dict(os.environ, RLBSIM_BUS=os.path.join(work, "web.bus"), XDG_RUNTIME_DIR=work,
                        XDG_CONFIG_HOME=os.path.join(work, "web.config"), LC_ALL="C")
        self.env.pop("RLB_DRIVER", None)
        self.env.pop("RLB_DRIVER_HOST", None)
        self.log = os.path.join(work, "web.gateway.log")
        self.sim("init", "static")
        with open(self.log, "wb") as log:
            self.process = subprocess.Popen(
                [self.program, "--listen", "127.0.0.1:0", "--http", "127.0.0.1:%d" % self.port,
                 "--http-max-per-peer", str(CLIENTS + 8)],
                env=self.env, stdout=log, stderr=log)
        deadline = time.monotonic() + 30
        while True:
            if self.process.poll() is not None or time.monotonic() > deadline:
                sys.exit("web.py: the gateway did not serve HTTP: " + open(self.log).read())
            try:
                socket.create_connection(("127.0.0.1", self.port), timeout=1).close()
                break
            except OSError:
                time.sleep(0.05)

    def sim(self, *args):
        subprocess.run([self.rlbsim, *map(str, args)], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, timeout=30)

    def cpu_ns(self):
        total = 0
        folder = "/proc/%d/task" % self.process.pid
        for task in os.listdir(folder):
            try:
                with open(os.path.join(folder, task, "schedstat")) as f:
                    total += int(f.read().split()[0])
            except OSError:
                pass
        return total

    def cpu_percent(self, seconds, during=None):
        t0, c0 = time.monotonic(), self.cpu_ns()
        if during:
            during(seconds)
        else:
            time.sleep(seconds)
        t1, c1 = time.monotonic(), self.cpu_ns()
        return (c1 - c0) / ((t1 - t0) * 1e9) * 100

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        try:
            self.process.wait(30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()


# --------------------------------------------------------------- the browser

def browser():
    options = webdriver.ChromeOptions()
    options.binary_location = "/usr/bin/chromium"
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--no-first-run", "--disable-extensions", "--window-size=1280,800"):
        options.add_argument(arg)
    return webdriver.Chrome(service=Service("/usr/bin/chromedriver"), options=options)


def open_page(driver, url):
    driver.get(url)
    deadline = time.monotonic() + 30
    while not driver.execute_script("return !!(window.k7page && window.k7page.seq !== null)"):
        if time.monotonic() > deadline:
            sys.exit("web.py: the page got no snapshot")
        time.sleep(0.05)


def first_paint(driver, url, loads):
    """First contentful paint of fresh loads, from the Performance API, in ms."""
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": True})
    paints = []
    for _ in range(loads):
        open_page(driver, url)
        # The entry may be recorded a frame after the page has its state.
        deadline = time.monotonic() + 2
        entry = None
        while entry is None and time.monotonic() < deadline:
            entry = driver.execute_script(
                "const p = performance.getEntriesByName('first-contentful-paint')[0]"
                " || performance.getEntriesByName('first-paint')[0]; return p ? p.startTime : null")
            time.sleep(0.02)
        if entry is not None:
            paints.append(entry)
    driver.execute_cdp_cmd("Network.setCacheDisabled", {"cacheDisabled": False})
    return paints


def loaded_bytes(driver):
    """Bytes of the page and what it loaded over HTTP, as the browser counts them."""
    return driver.execute_script("""
        const nav = performance.getEntriesByType('navigation')[0];
        let total = nav.encodedBodySize;
        for (const r of performance.getEntriesByType('resource'))
            if (!r.name.startsWith('ws')) total += r.encodedBodySize;
        return total;""")


def served_bytes(url):
    """Every file built into the gateway, as served."""
    with open(WEB_FILES) as f:
        files = re.findall(r"^\s+(\S+\.\w+)\s*$", f.read(), re.M)
    total = len(urllib.request.urlopen(url, timeout=10).read())
    for name in files:
        if name != "index.html":
            total += len(urllib.request.urlopen(url + name, timeout=10).read())
    return total, len(files)


WATCH = """
    window.benchChanges = [];
    new MutationObserver(() => {
        const label = document.querySelector('#inputs .bit').getAttribute('aria-label');
        window.benchChanges.push([label, performance.timeOrigin + performance.now()]);
    }).observe(document.querySelector('#inputs .bit'), {attributes: true, attributeFilter: ['aria-label']});"""


def dom_latency(driver, gateway, changes):
    """Input 1 flipped on the bus, to its name changed in the page's DOM, in ms."""
    driver.execute_script(WATCH)
    latencies = []
    on = False
    for _ in range(changes):
        # Spread over the poll period's phases.
        time.sleep(random.uniform(0.15, 0.15 + POLL_MS / 1000))
        on = not on
        want = "Input 1: ON" if on else "Input 1: OFF"
        t0 = time.time() * 1000
        gateway.sim("set-inputs", SERIAL, 1 if on else 0)
        deadline = time.monotonic() + 5
        while True:
            seen = driver.execute_script(
                "const c = window.benchChanges; return c.length ? c[c.length - 1] : null")
            if seen and seen[0] == want and seen[1] >= t0:
                latencies.append(seen[1] - t0)
                break
            if time.monotonic() > deadline:
                sys.exit("web.py: the page did not show %s" % want)
            time.sleep(0.005)
    return latencies


# --------------------------------------------------------- WebSocket clients

class Client:
    """A WebSocket client of the standard library: it reads and counts messages."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=10)
        key = base64.b64encode(os.urandom(16)).decode()
        self.sock.sendall((
            "GET /ws HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
            "Sec-WebSocket-Key: %s\r\nSec-WebSocket-Version: 13\r\nOrigin: http://127.0.0.1:%d\r\n\r\n"
            % (port, key, port)).encode())
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.sock.recv(4096)
            if not chunk:
                raise ConnectionError("the gateway closed the handshake")
            head += chunk
        status = head.split(b"\r\n", 1)[0]
        if b" 101 " not in status:
            raise ConnectionError("handshake refused: %r" % status)
        self.buffer = head.split(b"\r\n\r\n", 1)[1]
        self.messages = 0
        self.sock.setblocking(False)
        self.send_text('{"type":"snapshot"}')

    def send_text(self, text):
        self.send(0x1, text.encode())

    def send(self, opcode, data):
        mask = os.urandom(4)
        header = bytes([0x80 | opcode, 0x80 | len(data)]) if len(data) < 126 else \
            bytes([0x80 | opcode, 0x80 | 126]) + len(data).to_bytes(2, "big")
        self.sock.setblocking(True)
        self.sock.sendall(header + mask + bytes(b ^ mask[i % 4] for i, b in enumerate(data)))
        self.sock.setblocking(False)

    def read(self):
        try:
            chunk = self.sock.recv(65536)
        except BlockingIOError:
            return True
        if not chunk:
            return False
        self.buffer += chunk
        while len(self.buffer) >= 2:
            length = self.buffer[1] & 0x7F
            at = 2
            if length == 126:
                if len(self.buffer) < 4:
                    break
                length, at = int.from_bytes(self.buffer[2:4], "big"), 4
            elif length == 127:
                if len(self.buffer) < 10:
                    break
                length, at = int.from_bytes(self.buffer[2:10], "big"), 10
            if len(self.buffer) < at + length:
                break
            opcode = self.buffer[0] & 0x0F
            payload = self.buffer[at:at + length]
            self.buffer = self.buffer[at + length:]
            if opcode == 1:
                self.messages += 1
            elif opcode == 9:
                # The gateway closes a socket that stays silent, as a browser's does not.
                self.send(0xA, payload)
            elif opcode == 8:
                return False
        return True


def clients_cpu(gateway, seconds, change_every_s):
    clients = [Client(gateway.port) for _ in range(CLIENTS)]
    selector = selectors.DefaultSelector()
    for c in clients:
        selector.register(c.sock, selectors.EVENT_READ, c)

    def serve(duration, changing):
        end = time.monotonic() + duration
        next_change = time.monotonic()
        on = False
        while time.monotonic() < end:
            if changing and time.monotonic() >= next_change:
                on = not on
                gateway.sim("set-inputs", SERIAL, 2 if on else 0)
                next_change += change_every_s
            for key, _ in selector.select(0.02):
                if not key.data.read():
                    sys.exit("web.py: the gateway closed a client's socket")

    serve(1, False)  # the snapshots
    before = sum(c.messages for c in clients)
    idle = gateway.cpu_percent(seconds, lambda s: serve(s, False))
    changing = gateway.cpu_percent(seconds, lambda s: serve(s, True))
    received = sum(c.messages for c in clients) - before
    for c in clients:
        c.sock.close()
    return idle, changing, received


def pct(values, p):
    values = sorted(values)
    return values[min(len(values) - 1, int(round(p / 100 * (len(values) - 1))))]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--quick", action="store_true")
    parser.add_argument("bin_dir")
    parser.add_argument("work")
    args = parser.parse_args()
    changes, loads, seconds = (10, 3, 3) if args.quick else (100, 10, 30)

    gateway = Gateway(args.bin_dir, args.work)
    url = "http://127.0.0.1:%d/" % gateway.port
    try:
        baseline = gateway.cpu_percent(seconds)
        idle, changing, received = clients_cpu(gateway, seconds, 0.2)
        driver = browser()
        try:
            paints = first_paint(driver, url, loads)
            loaded = loaded_bytes(driver)
            latencies = dom_latency(driver, gateway, changes)
        finally:
            driver.quit()
        served, files = served_bytes(url)
    finally:
        gateway.stop()

    def met(value, target):
        return "yes" if value <= target else "no"
    p95 = pct(latencies, 95)
    paint = statistics.median(paints) if paints else float("nan")
    print()
    print("The web panel%s: k7gateway --http polling every %d ms, Debian's chromium headless"
          % (" (quick run: figures only show that the benchmark works)" if args.quick else "", POLL_MS))
    print()
    print("| measurement | value | target | met |")
    print("| --- | ---: | ---: | --- |")
    print("| input change on the bus to the page's DOM, median ms (%d changes) | %.1f | | |"
          % (len(latencies), statistics.median(latencies)))
    print("| input change on the bus to the page's DOM, p95 ms | %.1f | ≤ %d | %s |"
          % (p95, POLL_MS + 50, met(p95, POLL_MS + 50)))
    print("| gateway CPU, no client, %% of a core over %d s | %.2f | | |" % (seconds, baseline))
    print("| gateway CPU, %d WebSocket clients idle, %% of a core | %.2f | ≤ 5 | %s |"
          % (CLIENTS, idle, met(idle, 5)))
    print("| gateway CPU, %d clients, an input change every 200 ms, %% | %.2f | ≤ 5 | %s |"
          % (CLIENTS, changing, met(changing, 5)))
    print("| messages the %d clients received while changing | %d | | |" % (CLIENTS, received))
    print("| page and assets as served, bytes (%d files) | %d | ≤ 153600 | %s |"
          % (files, served, met(served, 153600)))
    print("| bytes the browser loaded for the page | %d | ≤ 153600 | %s |"
          % (loaded, met(loaded, 153600)))
    print("| first contentful paint, median ms (%d loads) | %.1f | ≤ 300 | %s |"
          % (len(paints), paint, met(paint, 300)))


if __name__ == "__main__":
    main()
