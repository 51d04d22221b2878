"""k7 against a fresh simulated bus: what it reads and writes on the bus,
its errors as classes, its waits and their timeouts, and closing."""

import os
import subprocess
import sys
import threading
import time

import pytest

import k7
from conftest import LIBRARY, SERIAL

BOUND = 5.0  # seconds any wait here may take before the test fails


def until(condition, bound=BOUND):
    end = time.monotonic() + bound
    while not condition():
        assert time.monotonic() < end, "condition not met in time"
        time.sleep(0.005)


@pytest.fixture
def dev(bus):
    with k7.open(poll=0.005) as device:
        yield device


@pytest.mark.parametrize("word", [0, 1, 0x05, 0x80, 0xA5, 0xFF])
def test_inputs_are_the_bus_inputs(bus, dev, word):
    bus.set_inputs(word)
    until(lambda: int(dev.inputs) == word)
    assert int(dev.inputs) == bus.get("inputs")
    assert str(dev.inputs) == "".join("1" if word >> i & 1 else "0" for i in range(8))
    assert [dev.inputs[i] for i in range(8)] == [dev.input(n) for n in range(1, 9)]


@pytest.mark.parametrize("given, word, text", [
    ("10100000", 0x05, "10100000"),
    (0x80, 0x80, "00000001"),
    ([True] + [False] * 7, 0x01, "10000000"),
])
def test_bits(given, word, text):
    bits = k7.Bits(given)
    assert (int(bits), str(bits), len(bits), bits[0], bits[-1]) == (
        word, text, 8, bool(word & 1), bool(word & 0x80))
    assert bits == k7.Bits(text) == word


@pytest.mark.parametrize("given", ["1010", "10100002", 256, -1, [True] * 3])
def test_bits_refused(given):
    with pytest.raises(ValueError):
        k7.Bits(given)


@pytest.mark.parametrize("write, raw_output", [
    (lambda d: d.set_outputs("11011111"), 0x04),
    (lambda d: d.set_outputs(k7.Bits("10000000")), 0xFE),
    (lambda d: (d.set_outputs("11111111"), d.set_output(3, False)), 0x04),
    (lambda d: d.set_output(8, False), 0x80),
])
def test_writes_reach_the_bus(bus, dev, write, raw_output):
    write(dev)
    assert bus.get("output") == raw_output
    assert dev.outputs == k7.Bits(~raw_output & 0xFF)


def test_motors(bus, dev):
    dev.set_motor(2, k7.Motor.REVERSE)
    assert dev.motors == (k7.Motor.OFF, k7.Motor.REVERSE)
    dev.set_motors(k7.Motor.FORWARD, k7.Motor.OFF)
    assert dev.motors == (k7.Motor.FORWARD, k7.Motor.OFF)
    assert bus.get("motors") != 0


def test_pulse_puts_the_output_back(bus, dev):
    dev.set_outputs("11111111")
    dev.pulse(5)
    assert bus.get("output") == 0x10
    until(lambda: bus.get("output") == 0)


def test_start_outputs_and_info(bus):
    with k7.open(start_outputs="00000001") as dev:
        assert bus.get("output") == 0x7F
        info = dev.info
        assert (info.serial, info.address, info.version) == (SERIAL, bus.get("address"), "1.05")


def test_read_only_writes_nothing(bus):
    bus.run("log", "--clear")
    with k7.open(read_only=True) as dev, pytest.raises(k7.Error):
        dev.set_outputs("11111111")
    assert "K7SetOutput" not in bus.run("log")


@pytest.mark.parametrize("timeout", [0, 0.05])
def test_wait_times_out(dev, timeout):
    started = time.monotonic()
    with pytest.raises(k7.Timeout) as raised:
        dev.wait_edge(timeout)
    assert isinstance(raised.value, TimeoutError)
    assert time.monotonic() - started >= timeout
    with pytest.raises(TimeoutError):
        next(dev.edges(timeout=timeout))


def test_wait_for_ever_sees_a_flip_from_another_thread(bus, dev):
    flipper = threading.Timer(0.05, bus.set_inputs, (0x04,))
    flipper.start()
    edge = dev.wait_edge(None)
    flipper.join()
    assert (edge.line, edge.value, edge.line_seqno) == (3, True, 1)
    assert edge.timestamp_ns <= time.monotonic_ns()
    with pytest.raises(AttributeError):
        edge.line = 4  # frozen


def test_edges_in_sequence(bus, dev):
    seen = []
    for word in (0x01, 0x00, 0x01, 0x00):
        bus.set_inputs(word)
        seen.append(dev.wait_edge(BOUND))
    assert [(e.line, e.value) for e in seen] == [(1, True), (1, False)] * 2
    assert [e.line_seqno for e in seen] == [1, 2, 3, 4]
    assert [b.seqno - a.seqno for a, b in zip(seen, seen[1:])] == [1, 1, 1]


def test_queue_overflow_is_counted(bus, dev):
    dev.read_edges()  # the start state's writes
    dev.queue_size = 2
    for word in (0x01, 0x03, 0x07, 0x0F):
        bus.set_inputs(word)
        until(lambda: int(dev.inputs) == word)
    assert dev.overflows == 2
    assert [e.line for e in dev.read_edges()] == [3, 4]


def test_fileno_is_readable_while_events_wait(bus, dev):
    import select
    dev.read_edges()  # the start state's writes
    assert select.select([dev.fileno()], [], [], 0)[0] == []
    bus.set_inputs(0x02)
    assert select.select([dev.fileno()], [], [], BOUND)[0] == [dev.fileno()]


CALLS = {
    "inputs": lambda d: d.inputs,
    "set_outputs": lambda d: d.set_outputs("11111111"),
    "pulse": lambda d: d.pulse(1),
    "wait_edge": lambda d: d.wait_edge(0),
    "info": lambda d: d.info,
    "fileno": lambda d: d.fileno(),
}


@pytest.mark.parametrize("call", CALLS.values(), ids=CALLS.keys())
def test_closed(bus, call):
    dev = k7.open()
    dev.close()
    dev.close()
    assert dev.closed
    with pytest.raises(k7.Closed):
        call(dev)


def test_close_wakes_a_waiter_in_another_thread(dev):
    outcome = []
    def watch():
        try:
            dev.wait_edge(None)
        except k7.Closed:
            outcome.append("closed")
    watcher = threading.Thread(target=watch)
    watcher.start()
    dev.close()
    watcher.join(BOUND)
    assert outcome == ["closed"]


def test_two_threads_on_one_device(bus, dev):
    # Writes from one thread while another waits on edges: each write's input
    # comes back as an edge (the static bus is set by the test, not wired).
    edges = []
    watcher = threading.Thread(target=lambda: edges.extend(
        dev.wait_edge(BOUND) for _ in range(20)))
    watcher.start()
    for i in range(20):
        dev.set_outputs("1" * 8 if i % 2 else "0" * 8)
        bus.set_inputs(0x01 if i % 2 == 0 else 0x00)
        until(lambda: dev.inputs[0] == (i % 2 == 0))
    watcher.join(BOUND)
    assert [e.value for e in edges] == [i % 2 == 0 for i in range(20)]


@pytest.mark.parametrize("scenario, serial, error", [
    ("empty", None, k7.NoK7),
    ("static", 99, k7.NoK7),
    ("two-k7", None, k7.SeveralK7),
])
def test_discovery_refused(bus, scenario, serial, error):
    bus.run("init", scenario)
    with pytest.raises(error) as raised:
        k7.open(serial=serial)
    if error is k7.SeveralK7:
        assert raised.value.serials == (417, 418)


def test_second_k7_by_serial(bus):
    bus.run("init", "two-k7")
    with k7.open(serial=418) as dev:
        assert dev.info.serial == 418


def test_missing_driver(bus, monkeypatch):
    monkeypatch.setenv("RLB_DRIVER", str(bus.folder / "no-such-driver.so"))
    with pytest.raises(k7.DriverError):
        k7.open()


def test_driver_named_by_path(bus, monkeypatch):
    monkeypatch.setenv("RLB_DRIVER", str(bus.folder / "no-such-driver.so"))
    with k7.open(driver=LIBRARY) as dev:
        assert (dev.info.driver, dev.info.serial) == (LIBRARY, SERIAL)


def test_busy_when_another_process_controls(bus):
    holder = subprocess.Popen(
        [sys.executable, "-c", "import k7, sys\nd = k7.open(program='holder')\n"
         "print('held', flush=True)\nsys.stdin.read()"],
        stdin=subprocess.PIPE, stdout=subprocess.PIPE, text=True)
    try:
        assert holder.stdout.readline() == "held\n"
        with pytest.raises(k7.Busy) as raised:
            k7.open()
        assert (raised.value.program, raised.value.pid) == ("holder", holder.pid)
        with k7.open(read_only=True) as reader:
            assert reader.info.serial == SERIAL
    finally:
        holder.communicate("", timeout=BOUND)
    assert holder.returncode == 0
    k7.open().close()  # free once the holder is gone


def test_bus_error_then_restart(bus, dev):
    bus.run("fail", "K7GetInput", "7")
    with pytest.raises(k7.BusError) as raised:
        dev.wait_edge(BOUND)
    assert (raised.value.call, raised.value.code) == ("K7GetInput", 7)
    assert dev.failed and dev.failure.code == 7
    with pytest.raises(k7.FailedState):
        dev.set_outputs("11111111")
    bus.run("fail", "K7GetInput", "0")
    dev.restart()
    assert not dev.failed
    dev.set_outputs("11011111")
    assert bus.get("output") == 0x04


WATCHER = """
import atexit, sys, threading

def late():
    # Runs after k7's own exit handler: a wait on the ending thread still times out.
    try:
        k7.open().wait_edge(0.05)
    except k7.Timeout:
        print("late timeout", flush=True)

atexit.register(late)
import k7
dev = k7.open(poll=0.01)
def watch():
    for edge in dev.edges():
        pass
threading.Thread(target=watch, daemon=True).start()
print("watching", flush=True)
"""


def test_interpreter_ends_with_a_watcher_blocked(bus):
    ended = subprocess.run([sys.executable, "-c", WATCHER], capture_output=True, text=True,
                           timeout=BOUND * 2)
    assert (ended.returncode, ended.stdout, ended.stderr) == (0, "watching\nlate timeout\n", "")
    k7.open().close()  # the owner lock went with it
