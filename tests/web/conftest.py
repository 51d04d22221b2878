"""What the web panel's browser tests share: a k7gateway serving the page on a
private simulated bus and a free loopback port, rlbsim as the bus's witness,
and a headless chromium driven through chromedriver, one per module."""

import os
import shutil
import signal
import socket
import subprocess
import tempfile
import time

import pytest
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.by import By
from selenium.webdriver.support.ui import WebDriverWait

K7GATEWAY = os.environ.get("K7GATEWAY", "k7gateway")
RLBSIM = os.environ.get("RLBSIM", "rlbsim")
CHROMIUM = os.environ.get("CHROMIUM", "/usr/bin/chromium")
CHROMEDRIVER = os.environ.get("CHROMEDRIVER", "/usr/bin/chromedriver")
SERIAL = 417

# Bounds for a loaded machine: they only end a hung wait.
WAIT_S = 20


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Gateway:
    """One k7gateway on its own bus file; started and stopped by its PID."""

    def __init__(self, folder, args=()):
        self.folder = folder
        self.args = list(args)
        self.http_port = free_port()
        self.process = None
        self.env = dict(os.environ)
        self.env.update(RLBSIM_BUS=os.path.join(folder, "bus"),
                        XDG_RUNTIME_DIR=folder,
                        XDG_CONFIG_HOME=os.path.join(folder, "config"),
                        LC_ALL="C")
        # The simulated bus beside the gateway, whatever the caller's shell names.
        self.env.pop("RLB_DRIVER", None)
        self.env.pop("RLB_DRIVER_HOST", None)
        self.sim("init", "static")

    @property
    def url(self):
        return "http://127.0.0.1:%d/" % self.http_port

    def sim(self, *args):
        done = subprocess.run([RLBSIM, *map(str, args)], env=self.env, capture_output=True,
                              text=True, timeout=WAIT_S, check=True)
        return done.stdout.strip()

    def output_byte(self):
        return int(self.sim("get", "output", SERIAL), 0)

    def start(self):
        log = open(os.path.join(self.folder, "gateway.log"), "ab")
        self.process = subprocess.Popen(
            [K7GATEWAY, "--listen", "127.0.0.1:0", "--http", "127.0.0.1:%d" % self.http_port,
             *self.args], env=self.env, stdout=log, stderr=log)
        log.close()
        deadline = time.monotonic() + WAIT_S
        while time.monotonic() < deadline:
            if self.process.poll() is not None:
                raise AssertionError("k7gateway ended at its start: " + self.log())
            try:
                with socket.create_connection(("127.0.0.1", self.http_port), timeout=1):
                    return self
            except OSError:
                time.sleep(0.05)
        raise AssertionError("k7gateway did not serve HTTP: " + self.log())

    def stop(self):
        if self.process and self.process.poll() is None:
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(WAIT_S)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        self.process = None

    def log(self):
        with open(os.path.join(self.folder, "gateway.log"), errors="replace") as f:
            return f.read()


@pytest.fixture(scope="module")
def folder():
    path = tempfile.mkdtemp(prefix="k7web.")
    yield path
    shutil.rmtree(path, ignore_errors=True)


def new_browser(width=1280, height=800):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    for arg in ("--headless=new", "--no-sandbox", "--disable-gpu", "--disable-dev-shm-usage",
                "--no-first-run", "--disable-extensions", "--disable-background-networking",
                "--hide-scrollbars", "--window-size=%d,%d" % (width, height)):
        options.add_argument(arg)
    options.set_capability("goog:loggingPrefs", {"browser": "ALL"})
    return webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)


@pytest.fixture(scope="module")
def browser():
    driver = new_browser()
    yield driver
    driver.quit()


def console_errors(driver):
    return [e for e in driver.get_log("browser") if e.get("level") == "SEVERE"]


def wait_until(driver, condition, what, timeout=WAIT_S):
    """Waits for condition(driver) to be true; fails naming what."""
    try:
        return WebDriverWait(driver, timeout, poll_frequency=0.05).until(lambda d: condition(d))
    except Exception as e:  # the timeout names what did not come
        raise AssertionError("%s did not happen within %s s" % (what, timeout)) from e


def poll_until(condition, what, timeout=WAIT_S):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("%s did not happen within %s s" % (what, timeout))


def names(driver, selector):
    """The names a reader speaks for the indicators under a selector."""
    return driver.execute_script(
        "return [...document.querySelectorAll(arguments[0])].map(e => e.getAttribute('aria-label'))",
        selector)


def connected(driver):
    return driver.execute_script("return !!(window.k7page && window.k7page.connected)")


def open_page(driver, gateway):
    driver.get(gateway.url)
    wait_until(driver, connected, "the page's socket")
    wait_until(driver, lambda d: names(d, "#inputs .bit")[0] != "Input 1", "the first snapshot")


def by_id(driver, element_id):
    return driver.find_element(By.ID, element_id)


def hash_password(folder, password):
    """A users file's hash, made by the gateway itself."""
    done = subprocess.run([K7GATEWAY, "--hash-password"], input=(password + "\n") * 2,
                          capture_output=True, text=True, timeout=WAIT_S, check=True,
                          env=dict(os.environ, XDG_CONFIG_HOME=os.path.join(folder, "config")))
    return done.stdout.strip().splitlines()[-1]


def users_file(folder, users):
    """A users file, mode 600, from (name, role, password) rows."""
    path = os.path.join(folder, "users")
    lines = ["%s:%s:%s" % (name, role, hash_password(folder, password))
             for name, role, password in users]
    fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o600)
    with os.fdopen(fd, "w") as f:
        f.write("\n".join(lines) + "\n")
    return path


def label_of(driver, selector):
    return driver.find_element(By.CSS_SELECTOR, selector).get_attribute("aria-label")


def output(driver, n):
    return driver.find_element(By.CSS_SELECTOR, "#outputs .bit:nth-child(%d)" % n)


def sign_in(driver, name, password):
    wait_until(driver, lambda d: by_id(d, "signin").is_displayed(), "the sign-in form")
    for field, value in (("signin-name", name), ("signin-password", password)):
        by_id(driver, field).clear()
        by_id(driver, field).send_keys(value)
    by_id(driver, "signin-submit").click()


def signed_in(driver, name, password):
    sign_in(driver, name, password)
    wait_until(driver, connected, "the socket after signing in")
    wait_until(driver, lambda d: names(d, "#inputs .bit")[0] != "Input 1", "the first snapshot")


def sign_out(driver):
    by_id(driver, "signout").click()
    wait_until(driver, lambda d: by_id(d, "signin").is_displayed(), "the form after signing out")
