#!/usr/bin/python3
"""The k7 Python module's figures, each beside what it is measured against:

  1. dev.inputs against what a Python user writes today: a ctypes call of
     K7GetInput on the same simulated bus library (ns a read, best of runs);
  2. an input flip on the bus to its edge in Python at a 10 ms poll (ms,
     median and 95th percentile, the flips at random phases of the poll);
  3. the CPU of a Python program watching edges at a 1 ms poll while an
     input changes every 100 ms, beside a thread that only wakes every 1 ms.

    bench/python_bench.py [--build DIR] [--quick]

--quick runs each for a second or so, only to show the benchmark works.
Prints one line a figure."""

import argparse
import ctypes
import os
import random
import statistics
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

ROOT = Path(__file__).resolve().parents[1]


def runtime_ns(pid):
    total = 0
    for task in Path(f"/proc/{pid}/task").iterdir():
        total += int((task / "schedstat").read_text().split()[0])
    return total


def reads(dev, driver, address, count, runs):
    word = ctypes.c_int32(0)
    ref = ctypes.byref(word)
    call = driver.K7GetInput
    best_py = best_ct = float("inf")
    for _ in range(runs):
        t0 = time.perf_counter_ns()
        for _ in range(count):
            dev.inputs
        t1 = time.perf_counter_ns()
        for _ in range(count):
            call(address, ref)
            word.value
        t2 = time.perf_counter_ns()
        best_py = min(best_py, (t1 - t0) / count)
        best_ct = min(best_ct, (t2 - t1) / count)
    return best_py, best_ct


def latencies(k7, driver, flips):
    seen = []
    with k7.open(poll=0.010) as dev:
        address = dev.info.address
        output = 0xFF
        driver.K7SetOutput(address, output)
        time.sleep(0.05)
        dev.read_edges()
        for i in range(flips):
            # A random phase of the poll for each flip.
            time.sleep(random.uniform(0.0, 0.010))
            line = i % 8 + 1
            output ^= 1 << (line - 1)
            written = time.monotonic_ns()
            driver.K7SetOutput(address, output)
            edge = dev.wait_edge(1.0)
            seen.append((time.monotonic_ns() - written) / 1e6)
            assert edge.line == line
    seen.sort()
    return statistics.median(seen), seen[max(0, int(len(seen) * 0.95) - 1)]


WATCHER = """
import k7
with k7.open(poll=0.001, read_only=True) as dev:
    print("watching", flush=True)
    for edge in dev.edges():
        pass
"""


def watching_cpu(build, env, seconds):
    rlbsim = str(build / "bin" / "rlbsim")
    watcher = subprocess.Popen([sys.executable, "-c", WATCHER], env=env, stdout=subprocess.PIPE,
                               text=True)
    floor = subprocess.Popen([str(build / "bin" / "bench_tickfloor"), "1"])
    stop = threading.Event()

    def changes():
        i = 0
        while not stop.is_set():
            i += 1
            subprocess.run([rlbsim, "set-inputs", "417", str(i % 2)], env=env, check=True,
                           stdout=subprocess.DEVNULL)
            stop.wait(0.1)

    changer = threading.Thread(target=changes, daemon=True)
    try:
        assert watcher.stdout.readline() == "watching\n"
        changer.start()
        time.sleep(2)  # past start-up
        w0, f0, t0 = runtime_ns(watcher.pid), runtime_ns(floor.pid), time.monotonic()
        time.sleep(seconds)
        w1, f1, t1 = runtime_ns(watcher.pid), runtime_ns(floor.pid), time.monotonic()
    finally:
        stop.set()
        changer.join(timeout=5) if changer.is_alive() else None
        for p in (watcher, floor):
            p.kill()
            p.wait()
    wall = t1 - t0
    return 100 * (w1 - w0) / 1e9 / wall, 100 * (f1 - f0) / 1e9 / wall


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default=str(ROOT / "build"))
    parser.add_argument("--quick", action="store_true")
    args = parser.parse_args()
    build = Path(args.build).resolve()
    library = str(build / "lib" / "librlbsim.so")
    work = tempfile.TemporaryDirectory()
    env = dict(os.environ, RLBSIM_BUS=f"{work.name}/bus", XDG_RUNTIME_DIR=work.name,
               RLB_DRIVER=library, PYTHONPATH=str(build / "python"))
    os.environ.update(env)
    sys.path.insert(0, str(build / "python"))
    import k7  # the build's module

    subprocess.run([str(build / "bin" / "rlbsim"), "init"], check=True, env=env)
    driver = ctypes.CDLL(library)
    driver.K7GetInput.argtypes = [ctypes.c_int32, ctypes.POINTER(ctypes.c_int32)]
    driver.K7SetOutput.argtypes = [ctypes.c_int32, ctypes.c_int32]

    count, runs = (20_000, 3) if args.quick else (200_000, 7)
    with k7.open(read_only=True) as dev:
        py, ct = reads(dev, driver, dev.info.address, count, runs)
    met = "yes" if py <= ct else "no"
    print(f"python: dev.inputs {py:.0f} ns, ctypes K7GetInput {ct:.0f} ns, "
          f"ratio {py / ct:.2f}× (target ≤ 1.00×, met: {met})")

    median, p95 = latencies(k7, driver, 20 if args.quick else 300)
    met = "yes" if p95 <= 12.0 else "no"
    print(f"python: flip to edge at a 10 ms poll, median {median:.2f} ms, "
          f"95th pct. {p95:.2f} ms (target ≤ 12 ms, met: {met})")

    watcher, floor = watching_cpu(build, env, 3 if args.quick else 30)
    met = "yes" if watcher <= 3.0 else "no"
    print(f"python: watching edges at a 1 ms poll {watcher:.3f} % of a core, floor (a wake "
          f"every 1 ms) {floor:.3f} % (target ≤ 3 %, met: {met})")
    work.cleanup()


if __name__ == "__main__":
    main()
