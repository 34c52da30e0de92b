#!/usr/bin/env bash
# Compiler speed and memory: `atov compile` on the generated large source of
# gen_big.sh against `tcc -c` on the equivalent C. Best of RUNS runs each:
# wall and CPU (user + system) time, lines per second, and peak resident
# memory (also against the source's size, beyond what the same binary takes
# for an empty program). With the default 1000 procedures the
# code text is also checked against its known bytes (it must not change
# when the compiler is made faster). Not part of the test suite.
#
#   bench/lang/compile.sh [PROCS] [RUNS] [PATH_TO_ATOV]
#       PROCS defaults to 1000 (about 97,000 lines), RUNS to 3,
#       PATH_TO_ATOV to build/cli/atov (built if missing)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
"$root/scripts/install-deps.sh" --bench

procs=${1:-1000}
runs=${2:-3}
atov=${3:-$root/build/cli/atov}
if [[ ! -x $atov ]]; then
    cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
    cmake --build "$root/build" --target atov >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
"$here/gen_big.sh" "$procs" "$work"

# measure CMD...: the best wall and CPU (user + system) seconds and the
# smallest peak resident set in KB over the runs, as "wall cpu kb".
measure() {
    local best_wall="" best_cpu="" peak="" w u s kb c TIMEFORMAT='%3R %3U %3S'
    for ((r = 0; r < runs; r++)); do
        { time /usr/bin/time -f '%M' -o "$work/rss" "$@" >/dev/null 2>&1; } 2>"$work/time"
        read -r w u s <"$work/time"
        read -r kb <"$work/rss"
        c=$(awk -v u="$u" -v s="$s" 'BEGIN { print u + s }')
        if [[ -z $best_wall ]] || awk -v a="$w" -v b="$best_wall" 'BEGIN { exit !(a < b) }'; then best_wall=$w; fi
        if [[ -z $best_cpu ]] || awk -v a="$c" -v b="$best_cpu" 'BEGIN { exit !(a < b) }'; then best_cpu=$c; fi
        if [[ -z $peak ]] || ((kb < peak)); then peak=$kb; fi
    done
    echo "$best_wall $best_cpu $peak"
}

lines_tov=$(wc -l <"$work/big.tov")
lines_c=$(wc -l <"$work/big.c")
bytes_tov=$(stat -c %s "$work/big.tov")
read -r wa ca ka < <(measure "$atov" compile "$work/big.tov" -o "$work/big.i2l")
read -r wt ct kt < <(measure tcc -c "$work/big.c" -o "$work/big.o")
echo "begin end" >"$work/empty.tov"
read -r _ _ k0 < <(measure "$atov" compile "$work/empty.tov" -o "$work/empty.i2l")

line() { # NAME LINES WALL CPU KB
    awk -v n="$1" -v l="$2" -v w="$3" -v c="$4" -v k="$5" 'BEGIN {
        printf "%-14s %7d lines  wall %6.3f s (%9.0f lines/s)  cpu %6.3f s (%9.0f lines/s)  peak %7.1f MB\n",
            n, l, w, (w > 0 ? l / w : 0), c, (c > 0 ? l / c : 0), k / 1024 }'
}
line "atov compile" "$lines_tov" "$wa" "$ca" "$ka"
line "tcc -c" "$lines_c" "$wt" "$ct" "$kt"
awk -v a="$ca" -v t="$ct" 'BEGIN { if (t > 0) printf "atov compile / tcc -c CPU (best runs): %.2f\n", a / t }'
awk -v k="$ka" -v k0="$k0" -v b="$bytes_tov" 'BEGIN {
    printf "source %.2f MB; atov peak %.1f MB = %.1f MB (an empty program) + %.2f x source\n",
        b / 1048576, k / 1024, k0 / 1024, (k - k0) * 1024 / b }'

if [[ $procs == 1000 ]]; then
    want=01b36da641847d0594f272b79263dd0bf50014e92033ea83aecc612a0ccac67a
    got=$(sha256sum "$work/big.i2l" | cut -d' ' -f1)
    if [[ $got == "$want" ]]; then echo "code text: unchanged"; else echo "code text: CHANGED ($got)" >&2; exit 1; fi
fi
