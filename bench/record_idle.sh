#!/usr/bin/env bash
# The file size of an idle capture: `k7ctl record --interval 1ms` for SECONDS
# and for a sixth of that on a bus where nothing changes, in each format, all
# at once; a file must grow with changes, not with time. Prints the sizes, the
# growth per minute between the two, and an hour extrapolated from them (said
# to be so: nothing here records for an hour).
#   bench/record_idle.sh [BUILD_DIR] [SECONDS]
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "${1:-$root/build}" && pwd)"
seconds="${2:-60}"
short=$(awk -v s="$seconds" 'BEGIN { printf "%.3f", s / 6 }')

work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
export RLBSIM_BUS="$work/bus" XDG_RUNTIME_DIR="$work"
unset RLB_DRIVER
"$build/bin/rlbsim" init static

pids=()
for format in vcd csv jsonl; do
    for length in "$seconds" "$short"; do
        "$build/bin/k7ctl" record -o "$work/$format.$length" --format "$format" \
            --interval 1ms --duration "${length}s" &
        pids+=($!)
    done
done
for pid in "${pids[@]}"; do wait "$pid"; done

for format in vcd csv jsonl; do
    long_b=$(stat -c %s "$work/$format.$seconds")
    short_b=$(stat -c %s "$work/$format.$short")
    awk -v f="$format" -v s="$seconds" -v t="$short" -v a="$long_b" -v b="$short_b" 'BEGIN {
        per_min = (a - b) / (s - t) * 60
        printf "idle %-5s capture at 1 ms: %d B after %g s, %d B after %g s; %.1f B a minute; an hour extrapolated: %.0f B\n",
               f, b, t, a, s, per_min, a + per_min * (60 - s / 60) }'
done
