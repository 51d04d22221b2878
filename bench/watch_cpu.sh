#!/usr/bin/env bash
# CPU that `k7ctl watch` at 100 ms costs, beside the panel's idle polling at
# its own 100 ms, both on one bus over the same seconds.
#   bench/watch_cpu.sh [BUILD_DIR] [SECONDS]
# Reads each process's run time from /proc/PID/task/*/schedstat (ns on the
# CPU, all threads) and utime+stime from /proc/PID/stat, before and after.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-60}"

work="$(mktemp -d)"
pids=()
cleanup() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    wait 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

export RLBSIM_BUS="$work/bus"
unset RLB_DRIVER
"$build/bin/rlbsim" init static

if command -v Xvfb >/dev/null; then
    display=":$((90 + RANDOM % 400))"
    Xvfb "$display" -screen 0 1024x768x24 -nolisten tcp >/dev/null 2>&1 &
    pids+=($!)
    export DISPLAY="$display" QT_QPA_PLATFORM=xcb
    for _ in $(seq 50); do [ -e "/tmp/.X11-unix/X${display#:}" ] && break; sleep 0.1; done
else
    export QT_QPA_PLATFORM=offscreen
fi

(cd "$root/resources" && exec "$build/bin/k7sample") >/dev/null 2>&1 &
panel=$!
pids+=("$panel")
"$build/bin/k7ctl" watch --interval 100 >/dev/null &
ctl=$!
pids+=("$ctl")
sleep 3 # both past start-up and polling

runtime_ns() { # the run time of every thread of a process
    cat /proc/"$1"/task/*/schedstat | awk '{ns += $1} END {printf "%.0f\n", ns}'
}
ticks() { # utime + stime in clock ticks
    awk '{print $14 + $15}' /proc/"$1"/stat
}

p0=$(runtime_ns $panel); c0=$(runtime_ns $ctl); pt0=$(ticks $panel); ct0=$(ticks $ctl)
t0=$(date +%s.%N)
sleep "$seconds"
p1=$(runtime_ns $panel); c1=$(runtime_ns $ctl); pt1=$(ticks $panel); ct1=$(ticks $ctl)
t1=$(date +%s.%N)
hz=$(getconf CLK_TCK)

report() { # name ns0 ns1 ticks0 ticks1
    awk -v n="$1" -v a="$2" -v b="$3" -v ta="$4" -v tb="$5" -v t0="$t0" -v t1="$t1" -v hz="$hz" 'BEGIN {
        wall = t1 - t0; cpu = (b - a) / 1e9;
        printf "%-22s %8.3f s CPU in %5.1f s wall = %6.3f %% of a core (%d ticks of 1/%d s)\n",
               n, cpu, wall, 100 * cpu / wall, tb - ta, hz }'
}
report "k7sample idle polling" "$p0" "$p1" "$pt0" "$pt1"
report "k7ctl watch 100 ms" "$c0" "$c1" "$ct0" "$ct1"
