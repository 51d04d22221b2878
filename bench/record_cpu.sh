#!/usr/bin/env bash
# CPU that `k7ctl record` costs at a 1 ms and a 10 ms poll, beside
# `k7ctl watch` at the same two intervals and the floor of a thread
# that only wakes every 1 ms (bench_tickfloor), all on one bus over the same
# seconds while an input changes every 100 ms.
#   bench/record_cpu.sh [BUILD_DIR] [SECONDS]
# Reads each process's run time from /proc/PID/task/*/schedstat (ns on the
# CPU, all threads) before and after; prints one line a program.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-30}"

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export RLBSIM_BUS="$work/bus" XDG_RUNTIME_DIR="$work"
unset RLB_DRIVER
"$build/bin/rlbsim" init static

"$build/bin/k7ctl" record -o "$work/r1.vcd" --interval 1ms &
rec1=$!
pids+=("$rec1")
"$build/bin/k7ctl" record -o "$work/r10.vcd" --interval 10ms &
rec10=$!
pids+=("$rec10")
"$build/bin/k7ctl" watch --interval 1 >/dev/null &
watch1=$!
pids+=("$watch1")
"$build/bin/k7ctl" watch --interval 10 >/dev/null &
watch=$!
pids+=("$watch")
"$build/bin/bench_tickfloor" 1 &
floor=$!
pids+=("$floor")
# The changes end with the measurement, so the script is bounded in time.
(for i in $(seq $((seconds * 10 + 30))); do
    "$build/bin/rlbsim" set-inputs 417 $((i % 2)) >/dev/null
    sleep 0.1
done) &
pids+=($!)
sleep 3 # all past start-up and polling

runtime_ns() { # the run time of every thread of a process
    cat /proc/"$1"/task/*/schedstat | awk '{ns += $1} END {printf "%.0f\n", ns}'
}

r10=$(runtime_ns $rec1); r100=$(runtime_ns $rec10); w0=$(runtime_ns $watch); v0=$(runtime_ns $watch1); f0=$(runtime_ns $floor)
t0=$(date +%s.%N)
sleep "$seconds"
r11=$(runtime_ns $rec1); r101=$(runtime_ns $rec10); w1=$(runtime_ns $watch); v1=$(runtime_ns $watch1); f1=$(runtime_ns $floor)
t1=$(date +%s.%N)

report() { # name ns0 ns1
    awk -v n="$1" -v a="$2" -v b="$3" -v t0="$t0" -v t1="$t1" 'BEGIN {
        wall = t1 - t0; cpu = (b - a) / 1e9;
        printf "%-24s %8.3f s CPU in %5.1f s wall = %6.3f %% of a core\n", n, cpu, wall, 100 * cpu / wall }'
}
report "k7ctl record at 1 ms" "$r10" "$r11"
report "k7ctl watch at 1 ms" "$v0" "$v1"
report "k7ctl record at 10 ms" "$r100" "$r101"
report "k7ctl watch at 10 ms" "$w0" "$w1"
report "floor: a wake every 1 ms" "$f0" "$f1"
awk -v a="$((r11 - r10))" -v b="$((f1 - f0))" \
    'BEGIN { printf "%-24s %8.2f ×\n", "record 1 ms / floor", (b > 0) ? a / b : 0 }'
