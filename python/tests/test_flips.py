"""10^4 input flips at a 1 ms poll, each seen as an edge, with no gap in the
sequence numbers. The flips are made on the bus by another caller of the
same driver (the simulator wires input n to output n), each seen before the
next, so a lost or doubled event shows as a gap or a repeat."""

import ctypes
import time

import k7
from conftest import LIBRARY

FLIPS = 10_000
BOUND = 5.0


def test_ten_thousand_flips_no_gap(bus):
    bus.run("init")  # the default bus: inputs wired back from the outputs
    driver = ctypes.CDLL(LIBRARY)
    driver.K7SetOutput.argtypes = [ctypes.c_int32, ctypes.c_int32]
    driver.K7SetOutput.restype = ctypes.c_int32
    with k7.open(poll=0.001, read_only=True, queue_size=16) as dev:
        address = dev.info.address
        output = 0
        assert driver.K7SetOutput(address, output) == 0
        # Wherever the inputs stood, they now follow the outputs.
        word, end = bus.get("inputs"), time.monotonic() + BOUND
        while int(dev.inputs) != word:
            assert time.monotonic() < end, "the poll never saw the bus"
            time.sleep(0.001)
        dev.read_edges()
        seqno, per_line = 0, [0] * 8
        for i in range(FLIPS):
            line = i % 8 + 1
            output ^= 1 << (line - 1)
            assert driver.K7SetOutput(address, output) == 0
            edge = dev.wait_edge(BOUND)
            assert edge.line == line and edge.value == dev.input(line)
            if seqno:
                assert edge.seqno == seqno + 1, f"flip {i}: {edge.seqno} after {seqno}"
            seqno = edge.seqno
            if per_line[line - 1]:
                assert edge.line_seqno == per_line[line - 1] + 1
            per_line[line - 1] = edge.line_seqno
        assert dev.read_edges() == [] and dev.overflows == 0
