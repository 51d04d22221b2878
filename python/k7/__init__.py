"""The K7 module (8 inputs, 8 outputs, 2 motors) from Python, on libk7.

    import k7
    with k7.open() as dev:
        print(dev.inputs)              # Bits: "10100000", line 1 first
        dev.set_outputs("11011111")    # 1 where the output is ON
        for edge in dev.edges(timeout=1.0):
            print(edge.line, edge.value)

Every call that waits takes a timeout in seconds: 0 does not wait, None
waits for ever, and one that runs out raises k7.Timeout.
"""

from __future__ import annotations

import atexit
import collections
import enum
import os
import threading
import time
import weakref
from dataclasses import dataclass
from typing import Deque, Iterator, List, Optional, Sequence, Tuple, Union, overload

PathArg = Union[str, "os.PathLike[str]"]

from . import _k7
from .errors import (
    BusError,
    Busy,
    Closed,
    DriverError,
    Error,
    FailedState,
    NoK7,
    ParseError,
    SeveralK7,
    Timeout,
    UnknownState,
)

__version__: str = _k7.__version__

__all__ = [
    "Bits", "Busy", "BusError", "Closed", "Device", "DriverError", "Edge", "Error",
    "FailedState", "Info", "Motor", "NoK7", "ParseError", "Recording", "SeveralK7", "Timeout",
    "UnknownState", "open", "__version__",
]

LINES = 8
_INPUT_EVENT = 0
_FAILED_EVENT = 4


class Motor(enum.IntEnum):
    """A motor driver's state, as the K7 takes it."""

    OFF = 0
    FORWARD = 1
    REVERSE = 2
    BOTH = 3


class Bits(Sequence[bool]):
    """Eight lines as bools, line 1 at index 0; int() is the word, bit 0 for line 1."""

    __slots__ = ("_word",)

    def __init__(self, word: Union[int, str, "Bits", Sequence[bool]]) -> None:
        if isinstance(word, Bits):
            value = word._word
        elif isinstance(word, str):
            value = _k7.parse_bit_string(word)
        elif isinstance(word, int):
            if not 0 <= word <= 255:
                raise ParseError(f"a word of eight lines is 0 to 255, not {word}")
            value = word
        else:
            if len(word) != LINES:
                raise ParseError(f"eight lines, not {len(word)}")
            value = sum(1 << i for i, on in enumerate(word) if on)
        self._word: int = value

    @overload
    def __getitem__(self, index: int) -> bool: ...
    @overload
    def __getitem__(self, index: slice) -> Sequence[bool]: ...

    def __getitem__(self, index: Union[int, slice]) -> Union[bool, Sequence[bool]]:
        if isinstance(index, slice):
            return [self[i] for i in range(*index.indices(LINES))]
        if index < 0:
            index += LINES
        if not 0 <= index < LINES:
            raise IndexError("Bits has eight lines, 0 to 7")
        return bool(self._word >> index & 1)

    def __len__(self) -> int:
        return LINES

    def __int__(self) -> int:
        return self._word

    def __index__(self) -> int:
        return self._word

    def __str__(self) -> str:
        return str(_k7.bit_string(self._word))

    def __repr__(self) -> str:
        return f"k7.Bits('{self}')"

    def __eq__(self, other: object) -> bool:
        if isinstance(other, Bits):
            return self._word == other._word
        if isinstance(other, int):
            return self._word == other
        if isinstance(other, str):
            return str(self) == other
        return NotImplemented

    def __hash__(self) -> int:
        return hash(self._word)

    def line(self, line: int) -> bool:
        """The state of line 1 to 8."""
        if not 1 <= line <= LINES:
            raise ParseError(f"line {line} does not exist: 1-8")
        return self[line - 1]


def _bits(word: int) -> Bits:
    # A word the K7 gave, 0 to 255 already: none of the checks Bits() makes,
    # since dev.inputs is read in tight loops.
    bits = object.__new__(Bits)
    bits._word = word
    return bits


@dataclass(frozen=True)
class Edge:
    """An input line that changed: value is its new state; timestamp_ns is on
    time.monotonic_ns()'s clock; seqno counts every event of the device,
    writes included (a reader's too, of the controller's writes), and
    line_seqno the edges of this line alone, so a gap there is a lost edge."""

    line: int
    value: bool
    timestamp_ns: int
    seqno: int
    line_seqno: int


@dataclass(frozen=True)
class Info:
    """The K7 as discovery found it and its factory record."""

    serial: int
    address: int
    type: int
    version: str
    config: str
    month: int
    day: int
    year: int
    driver: str


OutputsArg = Union[str, Bits, int, Sequence[bool]]


def _raw_outputs(outputs: OutputsArg) -> int:
    # People say which outputs are ON; the K7 takes a clear bit for ON.
    if isinstance(outputs, str):
        return int(_k7.parse_output_string(outputs))
    return ~int(Bits(outputs)) & 0xFF


class Recording:
    """The K7's lines over time into a file, as k7ctl record writes them, made
    on a thread of its own from the device's events while the program goes on.
    Made by Device.record(); use it as a context manager, or call stop()."""

    def __init__(self, native: _k7.Recording) -> None:
        self._native = native

    def __enter__(self) -> "Recording":
        return self

    def __exit__(self, *exc: object) -> None:
        self.stop()

    def stop(self) -> None:
        """End the capture and write the file's end; again does nothing.
        Raises k7.Error naming the file when a write failed."""
        if not self._native.stop():
            raise Error(str(self._native.error))

    @property
    def running(self) -> bool:
        """False once the capture has ended by itself (its duration) or been stopped."""
        return bool(self._native.running)

    @property
    def files(self) -> List[str]:
        """The files written, more than one when rotated; known once stopped."""
        return list(self._native.files)


_open_devices: "weakref.WeakSet[Device]" = weakref.WeakSet()


@atexit.register
def _close_all() -> None:
    # The polling threads and the drivers end before the interpreter does; a
    # watcher still blocked in edges() wakes and stays parked, without the
    # GIL, until the process ends.
    _k7.interpreter_ending()
    for device in list(_open_devices):
        device.close()


class Device:
    """One K7, owned: inputs polled in the background, writes made at once,
    input edges queued behind one descriptor (fileno()).

    Made by k7.open(); use it as a context manager. close() may be called
    again; any other call after it raises k7.Closed. Several threads may use
    one device."""

    def __init__(self, native: _k7.Device) -> None:
        self._native = native
        self._pending: Deque[Edge] = collections.deque()
        self._lock = threading.Lock()
        self._queue_size = 0
        _open_devices.add(self)

    def __enter__(self) -> "Device":
        return self

    def __exit__(self, *exc: object) -> None:
        self.close()

    def close(self) -> None:
        """Put back a running pulse, stop polling and close the driver; again does nothing."""
        self._native.close()

    @property
    def closed(self) -> bool:
        return bool(self._native.closed)

    @property
    def inputs(self) -> Bits:
        """The eight inputs from the last poll (no driver call)."""
        # Made as _bits() makes it, without the call: this is read in tight loops.
        bits = object.__new__(Bits)
        bits._word = self._native.inputs
        return bits

    def input(self, line: int) -> bool:
        """Input line 1 to 8 from the last poll."""
        return self.inputs.line(line)

    @property
    def outputs(self) -> Optional[Bits]:
        """The outputs last written, True where ON; None while unknown."""
        raw = self._native.state()[1]
        return None if raw is None else Bits(~raw & 0xFF)

    @property
    def motors(self) -> Optional[Tuple[Motor, Motor]]:
        """Motor 1 and 2 as last written; None while unknown."""
        raw = self._native.state()[2]
        if raw is None:
            return None
        return (Motor(_k7.motor_of(raw, 1)), Motor(_k7.motor_of(raw, 2)))

    @property
    def failed(self) -> bool:
        """True in the failed state, after a driver call failed: restart() leaves it."""
        return bool(self._native.failed)

    @property
    def failure(self) -> Optional[BusError]:
        """The failure that put the K7 in the failed state, or None."""
        failed = self._native.state()[3]
        if failed is None:
            return None
        call, code, text = failed
        return BusError(f"{call} failed with code {code}: {text}", call, code, text)

    @property
    def info(self) -> Info:
        """Serial, bus address, factory record and the driver library in use."""
        kind, serial, version, address, month, day, year, config = self._native.factory
        return Info(serial=serial, address=address, type=kind, version=version, config=config,
                    month=month, day=day, year=year, driver=self._native.driver_path)

    def set_outputs(self, outputs: OutputsArg) -> None:
        """All eight outputs: "11011111" (1 = ON, line 1 first), Bits, or a word with bit 0 for output 1."""
        self._native.set_outputs(_raw_outputs(outputs))

    def set_output(self, line: int, on: bool) -> None:
        """Output 1 to 8 ON or OFF, the others kept."""
        self._native.set_output(line, bool(on))

    def pulse(self, line: int) -> None:
        """Invert output 1 to 8 and put it back about 300 ms later."""
        self._native.pulse(line)

    def set_motor(self, motor: int, state: Motor) -> None:
        """Motor 1 or 2 to a Motor state, the other kept."""
        self._native.set_motor(motor, int(Motor(state)))

    def set_motors(self, first: Motor, second: Motor) -> None:
        """Both motors at once."""
        raw = _k7.with_motor(_k7.with_motor(0, 1, int(Motor(first))), 2, int(Motor(second)))
        self._native.set_motors(raw)

    def restart(self) -> None:
        """Discovery again and the start state: the way out of the failed state."""
        self._native.restart()

    def last_error_text(self) -> str:
        """The driver's text for its last error."""
        return str(self._native.last_error_text())

    def fileno(self) -> int:
        """A descriptor readable while events are queued, for select() or a loop."""
        return int(self._native.fileno())

    def record(self, path: PathArg, format: str = "vcd", *, vcd: str = "full",
               timescale: str = "1us", rate: Optional[int] = None,
               duration: Optional[float] = None, trigger: Optional[str] = None,
               pre_trigger: int = 0, wait_trigger: bool = False, rotate_bytes: int = 0,
               rotate_seconds: float = 0.0) -> Recording:
        """Record the inputs, outputs, motors, the failed state and restarts into
        `path` as "vcd", "csv" or "jsonl", with times from the monotonic clock,
        at this device's poll; the program's edges are not taken from it.

        vcd="plain" writes the VCD that Debian's sigrok-cli reads; timescale is
        the VCD's unit ("1us", "10ns", ...); rate= makes the csv a row every
        1/rate s. duration= (seconds) ends the capture by itself; trigger=
        ("in3=r,in5=1") starts it, with pre_trigger= percent of the duration
        kept from before, or wait_trigger=True for nothing from before.
        rotate_bytes= or rotate_seconds= begin numbered files (cap.0002.vcd).
        The file grows with changes, not with time. Raises k7.ParseError for
        an option out of range."""
        native = self._native.record(
            os.fspath(path), format, vcd, timescale, 0 if rate is None else rate,
            0.0 if duration is None else float(duration), trigger or "", pre_trigger,
            wait_trigger, rotate_bytes, float(rotate_seconds))
        return Recording(native)

    @property
    def queue_size(self) -> int:
        """Events kept before the oldest are dropped (and counted in overflows)."""
        return self._queue_size

    @queue_size.setter
    def queue_size(self, size: int) -> None:
        if size < 1:
            raise ValueError("the queue keeps at least one event")
        self._native.set_queue_size(size)
        self._queue_size = size

    @property
    def overflows(self) -> int:
        """Events dropped because the queue was full."""
        return int(self._native.overflows)

    def _take(self, events: List[_k7._EventTuple]) -> None:
        for kind, line, on, _value, stamp, seq, line_seq, call, code, text in events:
            if kind == _INPUT_EVENT:
                self._pending.append(Edge(line, on, stamp, seq, line_seq))
            elif kind == _FAILED_EVENT:
                raise BusError(f"{call} failed with code {code}: {text}", call, code, text)

    def _fill(self, timeout: Optional[float]) -> None:
        # Writes and restarts share the stream with edges; they are passed
        # over, and a wait goes on for what is left of its timeout.
        end = None if timeout is None else time.monotonic() + timeout
        while not self._pending:
            left = None if end is None else max(0.0, end - time.monotonic())
            self._take(self._native.wait_events(left, 1 << 16))
            if left == 0 and not self._pending:
                raise Timeout("no edge within the time given")

    def _read_queued(self) -> bool:
        with self._lock:
            self._take(self._native.read_events(1 << 16))
        return bool(self._pending)

    def read_edges(self) -> List[Edge]:
        """The edges queued so far; never waits."""
        with self._lock:
            self._take(self._native.read_events(1 << 16))
            taken = list(self._pending)
            self._pending.clear()
        return taken

    def wait_edge(self, timeout: Optional[float] = None) -> Edge:
        """The next input edge; raises k7.Timeout when none comes within timeout."""
        while True:
            with self._lock:
                if self._pending:
                    return self._pending.popleft()
            self._fill(timeout)

    def edges(self, timeout: Optional[float] = None) -> Iterator[Edge]:
        """Input edges as they come; each waits up to timeout and raises k7.Timeout."""
        while True:
            yield self.wait_edge(timeout)


def open(serial: Optional[int] = None, driver: Optional[str] = None, poll: float = 0.1,
         start_outputs: Optional[OutputsArg] = None, read_only: bool = False,
         queue_size: int = 1024, program: str = "python3") -> Device:
    """Open the K7: load the driver (driver=, else RLB_DRIVER, else the
    simulated bus beside libk7's programs), find the K7 (by serial when the bus has
    several), take its owner lock, write the start state (motors off, then
    start_outputs, by default every output ON) and poll every `poll` seconds.

    read_only opens a reader: no lock, no writes, no start state.
    Raises NoK7, SeveralK7, Busy, DriverError or BusError."""
    library = ""
    if driver is not None:
        # A path is taken from here; a bare name stays bare and the loader refuses it.
        library = os.path.abspath(driver) if os.sep in driver else driver
    start, raw = "panel", 0
    if start_outputs is not None:
        start, raw = "outputs", _raw_outputs(start_outputs)
    if read_only:
        start = "none"
    native = _k7.Device(serial, poll, start, raw, not read_only, queue_size, program, library)
    device = Device(native)
    device._queue_size = queue_size
    return device
