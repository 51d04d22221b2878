"""The web panel's HTTP side: the page's files and their headers, what is
refused at start, and the bounds on what one client may cost."""

import json
import socket
import time

import pytest

from wsclient import WebSocket

COMMON = {
    "cache-control": "no-cache",
    "x-content-type-options": "nosniff",
    "content-security-policy": "default-src 'self'; img-src 'self' data:; connect-src 'self'; "
                               "frame-ancestors 'none'",
    "referrer-policy": "no-referrer",
}


def has_common_headers(headers):
    return all(headers.get(name) == value for name, value in COMMON.items())


@pytest.mark.parametrize("path,type_,piece", [
    ("/", "text/html; charset=utf-8", b"<!doctype html>"),
    ("/index.html", "text/html; charset=utf-8", b"<!doctype html>"),
    ("/app.css", "text/css; charset=utf-8", b""),
    ("/app.js", "text/javascript; charset=utf-8", b"use strict"),
])
def test_files_served_with_their_type_and_headers(gateway, path, type_, piece):
    gateway.start()
    status, headers, body = gateway.request("GET", path)
    assert status == 200
    assert headers["content-type"] == type_
    assert has_common_headers(headers), headers
    assert piece in body


@pytest.mark.parametrize("method,path,status", [
    ("GET", "/nothing.js", 404),
    ("GET", "/../CMakeLists.txt", 404),
    ("GET", "/web/index.html", 404),
    ("POST", "/", 405),
    ("PUT", "/app.js", 405),
    ("DELETE", "/api/session", 405),
    ("GET", "/api/signin", 405),
    ("GET", "/ws", 426),
])
def test_other_paths_and_methods_refused(gateway, method, path, status):
    gateway.start()
    got, headers, _ = gateway.request(method, path)
    assert got == status
    assert has_common_headers(headers), headers


def test_session_without_users_is_a_viewer_with_the_serial(gateway):
    gateway.start()
    status, headers, body = gateway.request("GET", "/api/session")
    assert status == 200 and headers["content-type"] == "application/json"
    assert json.loads(body) == {"signin": False, "name": None, "role": "viewer", "serial": 417}


def refused_at_start(gateway, *args):
    r = gateway.once("--listen", "127.0.0.1:0", *args)
    return r.returncode, r.stderr


def test_beyond_loopback_needs_tls_and_users(gateway, certificate, hashes):
    cert, key = certificate
    users = gateway.users_file([f"ann:operator:{hashes['op-secret']}"])
    status, err = refused_at_start(gateway, "--http", "0.0.0.0:0")
    assert status == 2 and "--http-cert and --http-key" in err, err
    status, err = refused_at_start(gateway, "--http", "[::]:0", "--http-users", users)
    assert status == 2 and "--http-cert and --http-key" in err, err
    status, err = refused_at_start(gateway, "--http", "0.0.0.0:0", "--http-cert", cert,
                                   "--http-key", key)
    assert status == 2 and "--http-users" in err, err
    status, err = refused_at_start(gateway, "--http", ":0", "--http-cert", cert)
    assert status == 2 and "go together" in err, err


def test_an_address_without_host_is_loopback(gateway):
    r = gateway.once("--http", "nonsense")
    assert r.returncode == 2 and "--http" in r.stderr
    gateway.start(http=":0")  # waits for 127.0.0.1 in the log
    assert gateway.request("GET", "/")[0] == 200


def test_settings_from_the_config_file(gateway, hashes):
    users = gateway.users_file([f"ann:operator:{hashes['op-secret']}"])
    gateway.config_file(["http=127.0.0.1:0", f"http-users={users}", "http-timeout=1"])
    gateway.start(http=None)
    status, _, body = gateway.request("GET", "/api/session")
    assert status == 200 and json.loads(body)["signin"] is True
    s = raw(gateway)
    s.sendall(b"GET / HTTP/1.1\r\n")
    assert closed_within(s, 5)


def test_help_fits_80_columns(gateway):
    r = gateway.once("--help")
    assert r.returncode == 0
    web = [line for line in r.stdout.splitlines() if "http" in line or "hash" in line]
    assert len(web) >= 9
    assert all(len(line) <= 80 for line in r.stdout.splitlines() if "k7gateway.conf" not in line)


def test_oversized_header_answered_431(gateway):
    gateway.start()
    status, headers, _ = gateway.request("GET", "/", headers={"X-Filler": "x" * 9000})
    assert status == 431
    assert has_common_headers(headers)
    # A header just within the bound is served.
    status, _, _ = gateway.request("GET", "/", headers={"X-Filler": "x" * 7000})
    assert status == 200


def test_oversized_body_answered_413(gateway):
    gateway.start()
    status, _, _ = gateway.request("POST", "/api/signin", body="name=a&password=" + "x" * 5000,
                                   headers={"Content-Type":
                                            "application/x-www-form-urlencoded"})
    assert status == 413


def raw(gateway, source="127.0.0.1"):
    s = socket.socket()
    s.settimeout(10)
    s.bind((source, 0))
    s.connect(("127.0.0.1", gateway.port))
    return s


def closed_within(s, seconds):
    """Whether the server ends this connection within `seconds`."""
    s.settimeout(seconds)
    try:
        while True:
            data = s.recv(4096)
            if not data:
                return True
    except socket.timeout:
        return False
    except ConnectionResetError:
        return True


def test_slow_header_and_slow_body_are_closed(gateway):
    gateway.start("--http-timeout", "1")
    slow_header = raw(gateway)
    slow_header.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n")  # and nothing more
    slow_body = raw(gateway)
    slow_body.sendall(b"POST /api/signin HTTP/1.1\r\nHost: x\r\nContent-Length: 100\r\n"
                      b"Content-Type: application/x-www-form-urlencoded\r\n\r\nname=")
    # Meanwhile everyone else is served.
    assert gateway.request("GET", "/")[0] == 200
    started = time.monotonic()
    assert closed_within(slow_header, 10)
    assert closed_within(slow_body, 10)
    assert time.monotonic() - started < 8
    # One byte at a time does not keep a header alive past its time either.
    dribble = raw(gateway)
    closed = False
    started = time.monotonic()
    for c in b"GET / HTTP/1.1\r\nX-Slow: " + b"y" * 200:
        try:
            dribble.sendall(bytes([c]))
        except (BrokenPipeError, ConnectionResetError):
            closed = True
            break
        time.sleep(0.05)
        if time.monotonic() - started > 5:
            break
    assert closed or closed_within(dribble, 5)


def test_connections_per_peer_and_in_all(gateway):
    gateway.start("--http-max-per-peer", "4", "--http-max-clients", "6")
    held = [raw(gateway) for _ in range(4)]
    time.sleep(0.2)
    extra = raw(gateway)
    assert closed_within(extra, 5)  # a fifth from the same address
    other = [raw(gateway, "127.0.0.2"), raw(gateway, "127.0.0.2")]
    time.sleep(0.2)
    third = raw(gateway, "127.0.0.3")
    assert closed_within(third, 5)  # seven in all
    for s in other:
        s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
        assert s.recv(100).startswith(b"HTTP/1.1 200")
    for s in held + other:
        s.close()
    time.sleep(0.3)
    assert gateway.request("GET", "/")[0] == 200


def settled(gateway):
    """The gateway's open descriptors once the count has stayed put for a while."""
    count, since = gateway.descriptors(), time.monotonic()
    deadline = since + 20
    while time.monotonic() - since < 0.5 and time.monotonic() < deadline:
        time.sleep(0.05)
        now = gateway.descriptors()
        if now != count:
            count, since = now, time.monotonic()
    return count


def test_thousand_connects_leave_no_descriptor(gateway):
    gateway.start()
    assert gateway.request("GET", "/")[0] == 200
    before = settled(gateway)
    for i in range(1000):
        if i % 4 == 3:
            ws = WebSocket(gateway.port)  # a page that goes without a close frame
            assert ws.status == 101
            ws.receive()
            ws.close()
            continue
        s = raw(gateway)
        if i % 4 == 0:
            s.sendall(b"GET /app.css HTTP/1.1\r\nHost: x\r\n\r\n")
            s.recv(100)
        elif i % 4 == 1:
            s.sendall(b"GET / HT")  # and gone
        s.close()
    assert settled(gateway) == before
    assert gateway.request("GET", "/")[0] == 200
    assert gateway.stop() == 0
