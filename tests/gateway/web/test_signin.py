"""Sign-in to the web panel: the users file and what is refused in it, the
session cookie and its flags, the hold-off after failed sign-ins, nothing of
the K7 shown before sign-in, TLS, and --hash-password."""

import json
import os
import time

import pytest

from wsclient import WebSocket

FORM = {"Content-Type": "application/x-www-form-urlencoded"}


def sign_in(gateway, name, password, headers=None):
    status, got, body = gateway.request("POST", "/api/signin",
                                        body=f"name={name}&password={password}",
                                        headers={**FORM, **(headers or {})})
    return status, got, json.loads(body) if body.startswith(b"{") else body


def logged(gateway, piece, seconds=10):
    deadline = time.monotonic() + seconds
    while piece not in gateway.read_log() and time.monotonic() < deadline:
        time.sleep(0.05)
    return piece in gateway.log


def session(gateway, cookie=None):
    status, _, body = gateway.request("GET", "/api/session",
                                      headers={"Cookie": cookie} if cookie else {})
    assert status == 200
    return json.loads(body)


@pytest.fixture
def users(gateway, hashes):
    return gateway.users_file([
        "# who may use the panel",
        "",
        f"ann:operator:{hashes['op-secret']}",
        f"  bob:viewer:{hashes['view-secret']}  ",
    ])


def test_nothing_shown_before_sign_in(gateway, users):
    gateway.start("--http-users", users)
    assert session(gateway) == {"signin": True, "name": None, "role": None, "serial": None}
    ws = WebSocket(gateway.port)
    assert ws.status == 401
    ws = WebSocket(gateway.port, cookie="k7session=" + "0" * 64)
    assert ws.status == 401
    # The files are there for the sign-in form.
    assert gateway.request("GET", "/")[0] == 200


def test_sign_in_session_sign_out(gateway, users):
    gateway.start("--http-users", users)
    status, headers, body = sign_in(gateway, "ann", "op-secret")
    assert status == 200 and body == {"name": "ann", "role": "operator"}
    assert logged(gateway, "web panel: ann signed in from 127.0.0.1 as operator")
    cookie = headers["set-cookie"]
    name, _, flags = cookie.partition(";")
    assert name.startswith("k7session=") and len(name) == len("k7session=") + 64
    assert int(name.split("=")[1], 16) >= 0
    assert [f.strip() for f in flags.split(";")] == ["Path=/", "HttpOnly", "SameSite=Strict"]
    assert session(gateway, name) == {"signin": True, "name": "ann", "role": "operator",
                                      "serial": 417}
    ws = WebSocket(gateway.port, cookie=name)
    assert ws.status == 101 and ws.receive()["name"] == "ann"
    # A second sign-in is a session of its own.
    other = sign_in(gateway, "ann", "op-secret")[1]["set-cookie"].split(";")[0]
    assert other != name

    status, headers, _ = gateway.request("POST", "/api/signout", headers={"Cookie": name})
    assert status == 200
    assert headers["set-cookie"].startswith("k7session=;") and "Max-Age=0" in headers["set-cookie"]
    assert ws.closed_with() == 1008  # its socket ends with it
    assert session(gateway, name)["name"] is None
    assert WebSocket(gateway.port, cookie=name).status == 401
    assert session(gateway, other)["name"] == "ann"


@pytest.mark.parametrize("name,password", [
    ("ann", "wrong"), ("ann", ""), ("nobody", "op-secret"), ("", ""), ("bob", "op-secret"),
])
def test_wrong_name_or_password(gateway, users, name, password):
    gateway.start("--http-users", users)
    status, headers, body = sign_in(gateway, name, password)
    assert status == 401 and body == {"error": "Wrong name or password."}
    assert "set-cookie" not in headers


def test_failed_sign_ins_hold_off_that_peer(gateway, users):
    gateway.start("--http-users", users)
    for _ in range(5):
        assert sign_in(gateway, "ann", "guess")[0] == 401
    status, _, body = sign_in(gateway, "ann", "op-secret")  # right, but too late
    assert status == 429
    wait = int(body["error"].split("again in ")[1].split(" s")[0])
    assert body["error"] == f"Too many failed sign-ins; try again in {wait} s."
    assert 1 <= wait <= 60
    assert logged(gateway, "web panel: failed sign-in from 127.0.0.1")
    assert logged(gateway, "its sign-ins are held off for a minute")
    assert gateway.log.count("held off") == 1
    # Right sign-ins do not count towards it.
    assert session(gateway)["name"] is None


def test_successful_sign_ins_are_not_held_off(gateway, users):
    gateway.start("--http-users", users)
    for _ in range(8):
        assert sign_in(gateway, "bob", "view-secret")[0] == 200


def test_sign_in_from_another_site_refused(gateway, users):
    gateway.start("--http-users", users)
    status, headers, _ = sign_in(gateway, "ann", "op-secret",
                                 {"Origin": "http://attacker.example"})
    assert status == 403 and "set-cookie" not in headers
    status, _, _ = sign_in(gateway, "ann", "op-secret", {"Origin": gateway.origin()})
    assert status == 200
    status, _, _ = gateway.request("POST", "/api/signin", body="name=ann&password=op-secret",
                                   headers={"Content-Type": "text/plain"})
    assert status == 415


def test_no_sign_in_without_users(gateway):
    gateway.start()
    assert sign_in(gateway, "ann", "op-secret")[0] == 404


@pytest.mark.parametrize("line,why", [
    ("ann:operator", "is not NAME:ROLE:HASH"),
    ("ann:admin:$y$j9T$abc$def", "is not viewer or operator"),
    ("a n:viewer:$y$j9T$abc$def", "is not a name"),
    ("ann:viewer:plaintext", "is not one crypt(3) makes"),
    ("ann:viewer:abcdefghijklm", "is not one crypt(3) makes"),
])
def test_users_file_lines_refused(gateway, hashes, line, why):
    path = gateway.users_file([f"bob:viewer:{hashes['view-secret']}", "# fine", line])
    r = gateway.once("--listen", "127.0.0.1:0", "--http", ":0", "--http-users", path)
    assert r.returncode == 2
    assert f"{path}:3: " in r.stderr and why in r.stderr, r.stderr


@pytest.mark.parametrize("mode", [0o640, 0o604, 0o620])
def test_users_file_others_can_read_refused(gateway, hashes, mode):
    path = gateway.users_file([f"bob:viewer:{hashes['view-secret']}"], mode)
    r = gateway.once("--listen", "127.0.0.1:0", "--http", ":0", "--http-users", path)
    assert r.returncode == 2 and "chmod go-rw" in r.stderr, r.stderr


def test_users_file_twice_a_name_or_none_refused(gateway, hashes):
    h = hashes["view-secret"]
    for lines, why in (([f"bob:viewer:{h}", f"bob:operator:{h}"], "named twice"),
                       (["# no one"], "names no user")):
        path = gateway.users_file(lines)
        r = gateway.once("--listen", "127.0.0.1:0", "--http", ":0", "--http-users", path)
        assert r.returncode == 2 and why in r.stderr, r.stderr


def test_tls_serves_with_secure_cookie(gateway, users, certificate):
    cert, key = certificate
    gateway.start("--http-users", users, "--http-cert", cert, "--http-key", key)
    assert gateway.tls
    status, headers, _ = gateway.request("GET", "/")
    assert status == 200 and headers["cache-control"] == "no-cache"
    status, headers, _ = sign_in(gateway, "ann", "op-secret")
    assert status == 200
    assert headers["set-cookie"].endswith("; Secure")
    cookie = headers["set-cookie"].split(";")[0]
    ws = WebSocket(gateway.port, tls=True, cookie=cookie)
    assert ws.status == 101 and ws.receive()["role"] == "operator"
    assert WebSocket(gateway.port, tls=True, cookie=cookie,
                     origin=f"http://127.0.0.1:{gateway.port}").status == 403
    # Plain HTTP on the TLS port is not served.
    import socket
    s = socket.create_connection(("127.0.0.1", gateway.port), timeout=10)
    s.sendall(b"GET / HTTP/1.1\r\nHost: x\r\n\r\n")
    assert not s.recv(100).startswith(b"HTTP/1.1 200")


def test_tls_key_others_can_read_refused(gateway, certificate, tmp_path):
    cert, key = certificate
    shared = tmp_path / "shared-key.pem"
    shared.write_bytes(open(key, "rb").read())
    shared.chmod(0o644)
    r = gateway.once("--listen", "127.0.0.1:0", "--http", ":0", "--http-cert", cert,
                     "--http-key", str(shared))
    assert r.returncode == 2 and "chmod" in r.stderr, r.stderr
    r = gateway.once("--listen", "127.0.0.1:0", "--http", ":0", "--http-cert", cert,
                     "--http-key", str(tmp_path / "missing.pem"))
    assert r.returncode != 0 and "missing.pem" in r.stderr, r.stderr


def test_hash_password_round_trip(gateway):
    r = gateway.once("--hash-password", stdin="tea for two\ntea for two\n")
    assert r.returncode == 0, r.stderr
    hashed = r.stdout.strip()
    assert hashed.startswith("$y$") and len(r.stdout.splitlines()) == 1
    again = gateway.once("--hash-password", stdin="tea for two\ntea for two\n").stdout.strip()
    assert again != hashed  # a salt of its own each time
    gateway.start("--http-users", gateway.users_file([f"cy:operator:{hashed}"]))
    status, _, _ = sign_in(gateway, "cy", "tea+for+two")
    assert status == 200


@pytest.mark.parametrize("stdin,why", [
    ("one\ntwo\n", "differ"),
    ("\n\n", "empty"),
    ("", "twice"),
])
def test_hash_password_refused(gateway, stdin, why):
    r = gateway.once("--hash-password", stdin=stdin)
    assert r.returncode == 2 and why in r.stderr and r.stdout == "", r.stderr
