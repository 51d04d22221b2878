"""k7gateway with its web panel, started by each test on a fresh simulated
bus and free loopback ports, and stopped by its PID. CTest names the built
gateway and rlbsim; without them the tests fail at once."""

import http.client
import os
import re
import signal
import ssl
import subprocess
import sys
import time
from pathlib import Path

import pytest

sys.path.insert(0, str(Path(__file__).parent))

GATEWAY = os.environ["K7GATEWAY_PROGRAM"]
RLBSIM = os.environ["RLBSIM_COMMAND"]
SERIAL = 417
START_SECONDS = 30


class Gateway:
    def __init__(self, folder: Path):
        self.folder = folder
        self.env = dict(os.environ)
        self.env.update(RLBSIM_BUS=str(folder / "bus"), XDG_RUNTIME_DIR=str(folder),
                        XDG_CONFIG_HOME=str(folder / "config"), LC_ALL="C")
        for name in ("RLB_DRIVER", "RLB_DRIVER_HOST"):
            self.env.pop(name, None)
        self.process = None
        self.port = 0
        self.tls = False
        self.log = ""
        self.sim("init", "static")

    def sim(self, *args):
        return subprocess.run([RLBSIM, *args], env=self.env, capture_output=True, text=True,
                              timeout=30, check=True).stdout

    def bus(self, what):
        return int(self.sim("get", what, str(SERIAL)), 0)

    def once(self, *args, stdin=""):
        """The gateway run to its end: for what ends it at once."""
        return subprocess.run([GATEWAY, *args], env=self.env, input=stdin, capture_output=True,
                              text=True, timeout=60)

    def start(self, *args, http="127.0.0.1:0"):
        """Serves on 127.0.0.1 at a port the system chooses; the log names it."""
        where = ["--http", http] if http else []
        self.process = subprocess.Popen(
            [GATEWAY, "--listen", "127.0.0.1:0", *where, *args],
            env=self.env, stderr=subprocess.PIPE, text=True)
        os.set_blocking(self.process.stderr.fileno(), False)
        deadline = time.monotonic() + START_SECONDS
        while time.monotonic() < deadline:
            self.read_log()
            m = re.search(r"web panel on (https?)://127\.0\.0\.1:(\d+)/", self.log)
            if m:
                self.tls = m.group(1) == "https"
                self.port = int(m.group(2))
                return self
            if self.process.poll() is not None:
                self.read_log()
                raise AssertionError("the gateway ended:\n" + self.log)
            time.sleep(0.02)
        raise AssertionError("the gateway did not start:\n" + self.log)

    def read_log(self):
        if self.process:
            try:
                more = self.process.stderr.read()
            except (TypeError, OSError):
                more = None
            if more:
                self.log += more
        return self.log

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(30)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.read_log()
        return self.process.returncode if self.process else None

    def connection(self, timeout=10.0):
        if self.tls:
            context = ssl.create_default_context()
            context.check_hostname = False
            context.verify_mode = ssl.CERT_NONE
            return http.client.HTTPSConnection("127.0.0.1", self.port, timeout=timeout,
                                               context=context)
        return http.client.HTTPConnection("127.0.0.1", self.port, timeout=timeout)

    def origin(self):
        return f"{'https' if self.tls else 'http'}://127.0.0.1:{self.port}"

    def request(self, method, path, body=None, headers=None):
        """One request on a connection of its own: status, headers, body."""
        c = self.connection()
        try:
            c.request(method, path, body=body, headers=headers or {})
            r = c.getresponse()
            return r.status, {k.lower(): v for k, v in r.getheaders()}, r.read()
        finally:
            c.close()

    def descriptors(self):
        return len(os.listdir(f"/proc/{self.process.pid}/fd"))

    def config_file(self, lines):
        path = self.folder / "config" / "k7sample" / "k7gateway.conf"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_text("".join(line + "\n" for line in lines))
        path.chmod(0o600)

    def users_file(self, lines, mode=0o600):
        path = self.folder / "users"
        path.write_text("".join(line + "\n" for line in lines))
        path.chmod(mode)
        return str(path)


@pytest.fixture
def gateway(tmp_path):
    g = Gateway(tmp_path)
    yield g
    # Whatever a test did to it, the gateway stops cleanly, and a sanitizer
    # build has found nothing on the way.
    started = g.process is not None
    status = g.stop()
    assert not started or status == 0, g.log
    assert "Sanitizer" not in g.log and "runtime error" not in g.log, g.log


@pytest.fixture(scope="session")
def hashes(tmp_path_factory):
    """Hashes of a few passwords, made once by the gateway itself."""
    folder = tmp_path_factory.mktemp("hashes")
    g = Gateway(folder)
    made = {}
    for password in ("op-secret", "view-secret"):
        r = g.once("--hash-password", stdin=f"{password}\n{password}\n")
        assert r.returncode == 0, r.stderr
        made[password] = r.stdout.strip()
    return made


@pytest.fixture(scope="session")
def certificate(tmp_path_factory):
    """A self-signed certificate for localhost and its key, made now."""
    folder = tmp_path_factory.mktemp("tls")
    cert, key = folder / "cert.pem", folder / "key.pem"
    subprocess.run(["openssl", "req", "-x509", "-newkey", "rsa:2048", "-nodes", "-days", "1",
                    "-subj", "/CN=localhost", "-keyout", str(key), "-out", str(cert)],
                   check=True, capture_output=True, timeout=60)
    key.chmod(0o600)
    return str(cert), str(key)
