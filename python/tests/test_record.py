"""dev.record(): the recorder's own writer fed from the device's events, read
back by sigrok-cli (the plain VCD) and by the csv and json modules, beside
the program's own edges."""

import csv
import json
import shutil
import subprocess
import time

import pytest

import k7

BOUND = 5.0
SCRIPT = [0x01, 0x03, 0x02, 0x82, 0x80, 0x00]  # a line at a time


def until(condition, bound=BOUND):
    end = time.monotonic() + bound
    while not condition():
        assert time.monotonic() < end, "condition not met in time"
        time.sleep(0.002)


def flip_through(bus, dev):
    # Each byte seen by a poll before the next is set.
    for word in SCRIPT:
        bus.set_inputs(word)
        until(lambda: int(dev.inputs) == word)


def distinct(rows):
    out = []
    for row in rows:
        if not out or out[-1] != row:
            out.append(row)
    return out


def sigrok_inputs(path):
    """The input bytes a plain VCD goes through, as sigrok-cli reads it."""
    sigrok = shutil.which("sigrok-cli")
    assert sigrok, "sigrok-cli is not installed (scripts/deps)"
    text = subprocess.run([sigrok, "-I", "vcd", "-i", str(path), "-O", "csv"], check=True,
                          capture_output=True, text=True, timeout=60).stdout
    lines = [line for line in text.splitlines() if line and not line.startswith(";")]
    names = [c.strip() for c in next(line for line in text.splitlines()
                                     if line.startswith("; Channels")).split(":")[1].split(",")]
    rows = [line.split(",") for line in lines if line[0] in "01"]
    ins = [names.index(f"in{n}") for n in range(1, 9)]
    return distinct(sum(int(r[i]) << n for n, i in enumerate(ins)) for r in rows), names, rows


def test_vcd_read_back_by_sigrok_with_edges_beside(bus, tmp_path):
    path = tmp_path / "flips.vcd"
    with k7.open(poll=0.001) as dev:
        dev.read_edges()
        with dev.record(path, vcd="plain") as rec:
            assert rec.running
            flip_through(bus, dev)
            dev.set_output(5, False)
            # The program's edges are still its own: one a changed line.
            assert len(dev.read_edges()) == len(SCRIPT)
        assert not rec.running and rec.files == [str(path)]
    inputs, names, rows = sigrok_inputs(path)
    assert inputs == [0] + SCRIPT
    out5 = names.index("out5")
    assert distinct(int(r[out5]) for r in rows) == [1, 0]  # ON from the start state, then OFF


@pytest.mark.parametrize("fmt", ["csv", "jsonl"])
def test_text_formats_read_back(bus, tmp_path, fmt):
    path = tmp_path / f"flips.{fmt}"
    with k7.open(poll=0.001, read_only=True) as dev:
        with dev.record(path, fmt):
            flip_through(bus, dev)
    text = path.read_text()
    if fmt == "csv":
        rows = list(csv.DictReader(text.splitlines()))
        changes = [(r["line"], int(r["value"])) for r in rows if r["line"].startswith("in")]
    else:
        rows = [json.loads(line) for line in text.splitlines()]
        assert [r["sequence"] for r in rows] == list(range(1, len(rows) + 1))
        changes = [(f"in{r['line']}", int(r["state"] == "on"))
                   for r in rows if r["event"] == "input"]
    word, seen = 0, []
    for line, value in changes:
        bit = 1 << (int(line[2:]) - 1)
        word = word | bit if value else word & ~bit
        seen.append(word)
    assert distinct(seen) == [0] + SCRIPT


def test_duration_ends_it_and_a_close_ends_the_file(bus, tmp_path):
    timed, cut = tmp_path / "timed.vcd", tmp_path / "cut.vcd"
    with k7.open(poll=0.001) as dev:
        rec = dev.record(timed, duration=0.2)
        until(lambda: not rec.running)
        rec.stop()
        assert timed.read_text().rstrip().endswith("#200000")  # the end at the duration, in us
        dev.record(cut, "csv")
        with pytest.raises(k7.Error):
            dev.record(tmp_path / "second.vcd")  # one recording of a device at a time
    # The close wrote the end: every state row then nothing half-written.
    assert cut.read_text().startswith("time_s,line,value\n")
    assert cut.read_text().endswith("\n")


@pytest.mark.parametrize("options", [
    {"format": "wav"},
    {"vcd": "fancy"},
    {"timescale": "1ps"},
    {"rate": 1000},
    {"format": "csv", "rate": 0x7FFFFFFF},
    {"duration": -1.0},
    {"trigger": "in9=r"},
    {"pre_trigger": 50, "trigger": "in1=r"},
    {"wait_trigger": True},
    {"rotate_bytes": 100},
])
def test_options_refused(bus, tmp_path, options):
    with k7.open(read_only=True) as dev:
        with pytest.raises(k7.ParseError):
            dev.record(tmp_path / "r", **options)
    assert not (tmp_path / "r").exists()


def test_write_failure_raised_on_stop(bus):
    with k7.open(read_only=True) as dev:
        rec = dev.record("/dev/full")
        with pytest.raises(k7.Error) as raised:
            rec.stop()
        assert "/dev/full" in str(raised.value)


def test_trigger_starts_the_capture(bus, tmp_path):
    path = tmp_path / "t.jsonl"
    with k7.open(poll=0.001, read_only=True) as dev:
        rec = dev.record(path, "jsonl", trigger="in1=r", wait_trigger=True, duration=0.2)
        bus.set_inputs(0x02)  # before the trigger: not kept
        until(lambda: int(dev.inputs) == 0x02)
        bus.set_inputs(0x03)
        until(lambda: not rec.running)  # ends by itself, its duration after the rise
        rec.stop()
    rows = [json.loads(line) for line in path.read_text().splitlines()]
    inputs = {r["line"]: r["state"] for r in rows if r["event"] == "input"}
    assert inputs[1] == "on" and inputs[2] == "on"
    assert {r["time_ns"] for r in rows} == {0}  # the whole state at the rise, time 0
