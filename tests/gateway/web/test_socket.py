"""The web panel's WebSocket: the snapshot and the states after it, the
commands of operators and the refusals of viewers, as the bus sees them, and
the bounds on what one socket may send."""

import time

import pytest

from wsclient import Closed, OP_BINARY, OP_TEXT, WebSocket


def socket_for(gateway, **kw):
    ws = WebSocket(gateway.port, tls=gateway.tls, **kw)
    assert ws.status == 101, ws.status
    return ws


def signed_in(gateway, name, password):
    status, headers, body = gateway.request(
        "POST", "/api/signin", body=f"name={name}&password={password}",
        headers={"Content-Type": "application/x-www-form-urlencoded"})
    assert status == 200, body
    return headers["set-cookie"].split(";")[0]


@pytest.fixture
def operator(gateway, hashes):
    """A gateway with a users file, and an operator's socket on it."""
    users = gateway.users_file([f"ann:operator:{hashes['op-secret']}",
                                f"bob:viewer:{hashes['view-secret']}"])
    gateway.start("--http-users", users)
    ws = socket_for(gateway, cookie=signed_in(gateway, "ann", "op-secret"))
    yield ws
    ws.close()


def test_snapshot_then_state_with_the_next_seq(gateway):
    gateway.start()
    first, second = socket_for(gateway), socket_for(gateway)
    snap = first.receive()
    assert snap["type"] == "snapshot"
    assert (snap["role"], snap["name"], snap["serial"]) == ("viewer", None, 417)
    assert (snap["found"], snap["failed"], snap["failure"]) == (True, False, None)
    assert snap["inputs"] == "00000000" and snap["outputs"] == "11111111"
    assert snap["motors"] == ["off", "off"]
    assert snap["history"]["from_ms"] <= snap["now_ms"]
    assert abs(snap["now_ms"] - time.monotonic() * 1000) < 5000  # one clock for both
    assert second.receive()["seq"] == snap["seq"]

    gateway.sim("set-inputs", "417", "5")
    for ws in (first, second):
        state = ws.receive()
        assert state["type"] == "state"
        assert state["seq"] == snap["seq"] + 1
        assert state["inputs"] == "10100000"
        assert state["edges"] == [["in1", 1], ["in3", 1]]
    # A page that asks again gets the change in the history too.
    first.send({"type": "snapshot"})
    again = first.receive()
    assert again["seq"] == snap["seq"] + 1 and again["inputs"] == "10100000"
    assert [e[1:] for e in again["history"]["edges"]] == [["in1", 1], ["in3", 1]]
    assert snap["now_ms"] <= again["history"]["edges"][0][0] <= again["now_ms"]


def test_viewer_command_refused_and_not_carried_out(gateway):
    gateway.start()
    ws = socket_for(gateway)
    ws.receive()
    writes = len(gateway.sim("log", "K7SetOutput").splitlines())
    for forged in ({"type": "output", "id": 1, "line": 3, "on": False},
                   {"type": "pulse", "id": 2, "line": 1},
                   {"type": "motor", "id": 3, "motor": 1, "state": "forward"},
                   {"type": "restart", "id": 4}):
        ws.send(forged)
        assert ws.receive() == {"type": "result", "id": forged["id"], "ok": False,
                                "error": "Not allowed for a viewer."}
    assert gateway.bus("output") == 0 and gateway.bus("motors") == 0
    assert len(gateway.sim("log", "K7SetOutput").splitlines()) == writes


def test_signed_in_viewer_refused_as_well(gateway, hashes):
    users = gateway.users_file([f"bob:viewer:{hashes['view-secret']}"])
    gateway.start("--http-users", users)
    ws = socket_for(gateway, cookie=signed_in(gateway, "bob", "view-secret"))
    snap = ws.receive()
    assert (snap["role"], snap["name"]) == ("viewer", "bob")
    ws.send({"type": "output", "id": "x", "line": 2, "on": False})
    assert ws.receive()["error"] == "Not allowed for a viewer."
    assert gateway.bus("output") == 0


def test_operator_switches_an_output(gateway, operator):
    snap = operator.receive()
    assert (snap["role"], snap["name"]) == ("operator", "ann")
    operator.send({"type": "output", "id": 7, "line": 3, "on": False})
    state = operator.receive()
    assert state["seq"] == snap["seq"] + 1
    assert state["outputs"] == "11011111" and state["edges"] == [["out3", 0]]
    assert operator.receive() == {"type": "result", "id": 7, "ok": True}
    assert gateway.bus("output") == 0b100
    operator.send({"type": "motor", "id": 8, "motor": 2, "state": "reverse"})
    assert operator.receive_type("state")["motors"] == ["off", "reverse"]
    assert operator.receive() == {"type": "result", "id": 8, "ok": True}
    operator.send({"type": "output", "id": 9, "line": 3, "on": True})
    assert operator.receive_type("result")["ok"]
    assert gateway.bus("output") == 0


@pytest.mark.parametrize("message,error", [
    ({"type": "output", "id": 1, "line": 9, "on": True}, "\"line\" must be a whole number"),
    ({"type": "output", "id": 1, "line": 2.5, "on": True}, "\"line\" must be a whole number"),
    ({"type": "output", "id": 1, "line": 2, "on": "yes"}, "\"on\" must be true or false"),
    ({"type": "motor", "id": 1, "motor": 3, "state": "off"}, "\"motor\" must be"),
    ({"type": "motor", "id": 1, "motor": 1, "state": "sideways"}, "\"state\" must be"),
    ({"type": "motor", "id": 1, "motor": 1, "state": "both"}, "No such output, motor or state."),
    ({"type": "restart", "id": 1}, "The K7 is working; a restart is for after a failure."),
    ({"type": "launch", "id": 1}, "Unknown type."),
    ([1, 2], "A command is a JSON object."),
])
def test_malformed_commands_answered(gateway, operator, message, error):
    operator.receive()
    operator.send(message)
    result = operator.receive_type("result")
    assert result["ok"] is False and result["error"].startswith(error), result
    assert gateway.bus("output") == 0 and gateway.bus("motors") == 0


def test_restart_of_a_failed_k7(gateway, operator):
    operator.receive()
    gateway.sim("fail", "K7GetInput", "-3")
    state = operator.receive_type("state")
    assert state["failed"] and state["restartAllowed"]
    assert "K7GetInput" in state["failure"]
    operator.send({"type": "output", "id": 1, "line": 1, "on": False})
    assert operator.receive_type("result")["error"] == "The K7 is in the failed state; restart it."
    gateway.sim("fail", "K7GetInput", "0")
    operator.send({"type": "restart", "id": 2})
    result = operator.receive_type("result")
    assert result == {"type": "result", "id": 2, "ok": True}
    operator.send({"type": "snapshot"})
    snap = operator.receive_type("snapshot")
    assert not snap["failed"] and snap["failure"] is None and not snap["restartAllowed"]


def test_foreign_origin_refused(gateway):
    gateway.start()
    for origin in ("http://attacker.example", f"http://127.0.0.1:{gateway.port + 1}",
                   f"https://127.0.0.1:{gateway.port}", None):
        ws = WebSocket(gateway.port, origin=origin if origin else False)
        assert ws.status == 403, origin
        ws.close()
    # The page's own origin by another name of the same host is its own.
    ws = WebSocket(gateway.port, host=f"localhost:{gateway.port}")
    assert ws.status == 101


def test_oversized_message_closes_1009(gateway):
    gateway.start()
    ws = socket_for(gateway)
    ws.receive()
    ws.send('{"type":"snapshot","pad":"' + "x" * 5000 + '"}')
    assert ws.closed_with() == 1009
    within = socket_for(gateway)
    within.receive()
    within.send('{"type":"snapshot","pad":"' + "x" * 3900 + '"}')
    assert within.receive()["type"] == "snapshot"


def test_not_json_closes_1008_and_binary_1003(gateway):
    gateway.start()
    ws = socket_for(gateway)
    ws.receive()
    ws.send("this is not JSON")
    assert ws.closed_with() == 1008
    ws = socket_for(gateway)
    ws.receive()
    ws.send_raw(ws.frame(OP_BINARY, b"{}"))
    assert ws.closed_with() == 1003


def test_too_many_messages_close_1008(gateway):
    gateway.start()
    ws = socket_for(gateway)
    ws.receive()
    burst = b"".join(ws.frame(OP_TEXT, b'{"type":"snapshot"}') for _ in range(40))
    ws.send_raw(burst)
    assert ws.closed_with() == 1008
    # Twenty in a second are answered, every one.
    ws = socket_for(gateway)
    ws.receive()
    ws.send_raw(b"".join(ws.frame(OP_TEXT, b'{"type":"snapshot"}') for _ in range(20)))
    for _ in range(20):
        assert ws.receive()["type"] == "snapshot"


def test_silent_socket_closed_and_answering_one_kept(gateway):
    gateway.start("--http-idle-timeout", "2")
    silent = socket_for(gateway, answer_pings=False)
    alive = socket_for(gateway)
    silent.receive()
    alive.receive()
    started = time.monotonic()
    silent_closed = False
    # Both read all along, so the one that answers pings answers them in time.
    while time.monotonic() - started < 5:
        for ws in (silent, alive):
            try:
                ws.receive(timeout=0.1)
            except TimeoutError:
                pass
            except Closed:
                assert ws is silent, "the socket that answers pings was closed"
                silent_closed = silent_closed or time.monotonic() - started
        if silent_closed and time.monotonic() - started > 4.5:
            break
    assert silent_closed and silent_closed < 4, silent_closed
    alive.send({"type": "snapshot"})
    assert alive.receive()["type"] == "snapshot"


def test_slow_reader_does_not_hold_the_others(gateway):
    gateway.start()
    slow = [socket_for(gateway) for _ in range(8)]  # never read
    fast = socket_for(gateway)
    seq = fast.receive()["seq"]
    for value in range(1, 30):
        gateway.sim("set-inputs", "417", str(value))
        state = fast.receive_type("state")
        assert state["seq"] > seq
        seq = state["seq"]
    for ws in slow:
        ws.close()


def test_history_replays_to_the_present(gateway):
    gateway.start()
    page = socket_for(gateway)
    page.receive()
    value = 0
    for _ in range(30):  # 240 edges: a snapshot longer than one frame
        value ^= 0xFF
        gateway.sim("set-inputs", "417", str(value))
        assert page.receive_type("state")["inputs"] == format(value, "08b")[::-1]
    late = socket_for(gateway)
    snap = late.receive()
    history = snap["history"]
    assert len(history["edges"]) == 240
    lines = {f"in{n}": int(history["inputs"][n - 1]) for n in range(1, 9)}
    times = [t for t, _, _ in history["edges"]]
    assert times == sorted(times) and history["from_ms"] <= times[0] <= snap["now_ms"]
    for _, line, on in history["edges"]:
        lines[line] = on
    assert "".join(str(lines[f"in{n}"]) for n in range(1, 9)) == snap["inputs"]
