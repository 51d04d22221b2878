#!/usr/bin/env bash
# k7gateway and `k7ctl watch` of an earlier revision beside this tree's, idle:
#   bench/before_after.sh [--quick] [--before REV] [--build DIR] [--load S] [--keep] [SECONDS]
# Builds REV (default 5a74371, the gateway before it ran on libk7) in a
# temporary git worktree, Release, only k7gateway, k7ctl and the simulated bus
# with what they need; builds this tree the same way in build-bench unless
# --build names a built tree. Then runs the four programs at the same time,
# each on a simulated bus of its own, idle for SECONDS (60; --quick 3), and
# prints each one's idle CPU (% of a core from utime+stime in /proc/PID/stat,
# and from the scheduler's run time of all its threads) and RSS. --load S
# then puts both gateways under the same Modbus load at the same time for S
# seconds (this tree's bench_gateway_load against each: 32 clients reading
# the discrete inputs 200 times a second) and prints their response times.
# --keep keeps the earlier revision's worktree and build for a look afterwards.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"

usage() { sed -n '2,15s/^# \{0,1\}//p' "$0"; }

quick=0
keep=0
load=0
before=5a74371
build=""
seconds=""
while [ $# -gt 0 ]; do
    case "$1" in
        --quick) quick=1 ;;
        --before) before="${2:?--before needs a revision}"; shift ;;
        --build) build="${2:?--build needs a directory}"; shift ;;
        --load) load="${2:?--load needs seconds}"; shift ;;
        --keep) keep=1 ;;
        -h|--help) usage; exit 0 ;;
        -*) usage >&2; exit 2 ;;
        *) seconds="$1" ;;
    esac
    shift
done
[ -n "$seconds" ] || seconds=$([ $quick -eq 1 ] && echo 3 || echo 60)
settle=$([ $quick -eq 1 ] && echo 1 || echo 3)
targets=(k7gateway k7ctl rlbsim rlbsim_cmd)

rev="$(git -C "$root" rev-parse --verify --short "$before^{commit}")" ||
    { echo "bench/before_after.sh: $before is not a revision of this repository" >&2; exit 2; }
here="$(git -C "$root" rev-parse --short HEAD)"
git -C "$root" diff --quiet HEAD -- || here="$here with changes"

work="$(mktemp -d "${TMPDIR:-/tmp}/k7before.XXXXXX")"
tree="$work/src"
pids=()
cleanup() {
    local p
    for p in "${pids[@]}"; do kill "$p" 2>/dev/null || true; done
    for p in "${pids[@]}"; do wait "$p" 2>/dev/null || true; done
    if [ $keep -eq 1 ]; then
        echo "bench/before_after.sh: kept $work" >&2
        return
    fi
    if [ -d "$tree" ]; then
        git -C "$root" worktree remove --force "$tree" 2>/dev/null || true
    fi
    git -C "$root" worktree prune 2>/dev/null || true
    rm -rf "$work"
}
trap cleanup EXIT

step() { echo "== [$SECONDS s] $*" >&2; }

release_build() { # SOURCE BUILD
    cmake -S "$1" -B "$2" -DCMAKE_BUILD_TYPE=Release >/dev/null
    cmake --build "$2" -j"$(nproc)" --target "${targets[@]}" >&2
}

step "building $rev in a temporary worktree (Release: ${targets[*]})"
git -C "$root" worktree add --detach "$tree" "$rev" >&2
release_build "$tree" "$work/build"
old="$work/build"
if [ -z "$build" ]; then
    build="$root/build-bench"
    [ "$load" -eq 0 ] || targets+=(bench_gateway_load)
    step "building this tree in $build (Release: ${targets[*]})"
    release_build "$root" "$build"
fi
new="$(cd "$build" && pwd)"
for b in "$old" "$new"; do
    for program in k7gateway k7ctl rlbsim; do
        [ -x "$b/bin/$program" ] || { echo "bench/before_after.sh: $b/bin/$program is not built" >&2; exit 1; }
    done
done

# Each program on its own bus, with its own runtime folder for the owner
# lock and no config file of the user's.
declare -A pid bin
launch() { # NAME BUILD PROGRAM [ARG...]
    local name="$1" b="$2" program="$3"
    shift 3
    mkdir -p "$work/$name.run"
    bin[$name]="$b/bin"
    RLBSIM_BUS="$work/$name.bus" "$b/bin/rlbsim" init static
    env -u RLB_DRIVER -u RLB_DRIVER_HOST RLBSIM_BUS="$work/$name.bus" XDG_RUNTIME_DIR="$work/$name.run" \
        XDG_CONFIG_HOME="$work/$name.config" "$b/bin/$program" "$@" >/dev/null 2>"$work/$name.err" &
    pid[$name]=$!
    pids+=($!)
}

load_clients=32 load_rate=200
[ "$load" -eq 0 ] || [ -x "$new/bin/bench_gateway_load" ] ||
    { echo "bench/before_after.sh: $new/bin/bench_gateway_load is not built" >&2; exit 1; }
names=(gateway.before gateway.after watch.before watch.after)
# Every load client comes from 127.0.0.1, so one peer may take them all.
launch gateway.before "$old" k7gateway --listen 127.0.0.1:0 --max-per-peer "$load_clients"
launch gateway.after "$new" k7gateway --listen 127.0.0.1:0 --max-per-peer "$load_clients"
launch watch.before "$old" k7ctl watch --interval 100
launch watch.after "$new" k7ctl watch --interval 100

alive() { kill -0 "${pid[$1]}" 2>/dev/null || { echo "bench/before_after.sh: $1 ended: $(tail -5 "$work/$1.err")" >&2; exit 1; }; }
polled() { [ -n "$(RLBSIM_BUS="$work/$1.bus" "${bin[$1]}/rlbsim" log K7GetInput)" ]; }
for name in "${names[@]}"; do
    deadline=$((SECONDS + 60))
    until polled "$name"; do
        alive "$name"
        [ $SECONDS -lt $deadline ] || { echo "bench/before_after.sh: $name did not poll within 60 s" >&2; exit 1; }
        sleep 0.1
    done
done
sleep "$settle" # past start-up

ticks() { awk '{ print $14 + $15 }' /proc/"$1"/stat; }
runtime_ns() { cat /proc/"$1"/task/*/schedstat | awk '{ ns += $1 } END { printf "%.0f\n", ns }'; }
rss_kb() { awk '/^VmRSS:/ { print $2 }' /proc/"$1"/status; }

step "all four idle for $seconds s"
declare -A t0 n0 t1 n1
for name in "${names[@]}"; do t0[$name]=$(ticks "${pid[$name]}"); n0[$name]=$(runtime_ns "${pid[$name]}"); done
w0=$(date +%s%N)
sleep "$seconds"
for name in "${names[@]}"; do
    alive "$name"
    t1[$name]=$(ticks "${pid[$name]}")
    n1[$name]=$(runtime_ns "${pid[$name]}")
done
w1=$(date +%s%N)
hz=$(getconf CLK_TCK)

echo
echo "Idle, side by side, ${seconds} s, $(date -u '+%Y-%m-%d %H:%M UTC'); $(nproc) cores," \
     "load average $(cut -d' ' -f1-3 /proc/loadavg)"
echo
echo "| program | revision | CPU % of a core (utime+stime) | CPU % of a core (run time) | RSS, kB |"
echo "| --- | --- | ---: | ---: | ---: |"
for name in "${names[@]}"; do
    case "$name" in
        gateway.*) program="k7gateway" ;;
        watch.*) program="k7ctl watch --interval 100" ;;
    esac
    case "$name" in
        *.before) revision="$rev" ;;
        *) revision="$here" ;;
    esac
    awk -v p="$program" -v r="$revision" -v a="${t0[$name]}" -v b="${t1[$name]}" -v na="${n0[$name]}" \
        -v nb="${n1[$name]}" -v w0="$w0" -v w1="$w1" -v hz="$hz" -v rss="$(rss_kb "${pid[$name]}")" 'BEGIN {
            wall = (w1 - w0) / 1e9
            printf "| %s | %s | %.3f | %.3f | %d |\n", p, r, 100 * (b - a) / hz / wall,
                   100 * (nb - na) / 1e9 / wall, rss }'
done

[ "$load" -gt 0 ] || exit 0

port_of() { sed -n 's/^Modbus TCP on 127\.0\.0\.1:\([0-9]*\).*/\1/p' "$work/$1.err"; }
step "both gateways under Modbus load for $load s"
declare -A loader
for name in gateway.before gateway.after; do
    t0[$name]=$(ticks "${pid[$name]}")
    n0[$name]=$(runtime_ns "${pid[$name]}")
    "$new/bin/bench_gateway_load" "$(port_of "$name")" "$load_clients" "$load_rate" "$load" \
        >"$work/$name.load" &
    loader[$name]=$!
    pids+=($!)
done
for name in gateway.before gateway.after; do
    wait "${loader[$name]}" || { echo "bench/before_after.sh: the load on $name failed: $(cat "$work/$name.load")" >&2; exit 1; }
    t1[$name]=$(ticks "${pid[$name]}")
    n1[$name]=$(runtime_ns "${pid[$name]}")
done
echo
echo "Both gateways at once under Modbus load: $load_clients clients each reading the discrete" \
     "inputs $load_rate times a second for $load s"
echo
echo "| revision | requests | answered right | slots missed | p50 ms | p99 ms | max ms |" \
     "CPU % of a core (utime+stime) | (run time) |"
echo "| --- | ---: | ---: | ---: | ---: | ---: | ---: | ---: | ---: |"
for name in gateway.before gateway.after; do
    case "$name" in
        *.before) revision="$rev" ;;
        *) revision="$here" ;;
    esac
    read -r _ requests _ answered _ wrong _ late _ p50 _ p99 _ max _ <"$work/$name.load"
    awk -v r="$revision" -v n="$requests" -v ok="$((answered - wrong))" -v late="$late" -v p50="$p50" \
        -v p99="$p99" -v max="$max" -v a="${t0[$name]}" -v b="${t1[$name]}" -v hz="$hz" -v s="$load" \
        -v na="${n0[$name]}" -v nb="${n1[$name]}" \
        'BEGIN { printf "| %s | %d | %d | %d | %s | %s | %s | %.2f | %.2f |\n", r, n, ok, late, p50, p99,
                        max, 100 * (b - a) / hz / s, 100 * (nb - na) / 1e9 / s }'
done
