#!/usr/bin/env bash
# The language benchmarks of run.sh with more work each (Fib(34), Ack(3, 10),
# mandel with 2000 iterations a point, spectral with N = 800, strings with 300
# rounds), so that process start, loading and the first compiles weigh little
# and the ratios show the speed of the loops themselves. Same rules as run.sh:
# one run on one machine, best of three wall times, every language's output
# must be the same. Not part of the test suite.
#
#   bench/lang/steady.sh [PATH_TO_ATOV]     (default: build/cli/atov)
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)
"$root/scripts/install-deps.sh" --bench

atov=${1:-$root/build/cli/atov}
if [[ ! -x $atov ]]; then
    cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
    cmake --build "$root/build" --target atov >/dev/null
fi
cc=${CC:-cc}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$here/timing.sh"

# Per program: a sed script that gives it more work, applied alike to the
# three languages' texts.
declare -A more=(
    [fib]='s/Fib(30)/Fib(34)/; s/fib(30)/fib(34)/'
    [ack]='s/Ack(3, 9)/Ack(3, 10)/; s/ack(3, 9)/ack(3, 10)/'
    [mandel]='s/\b200\b/2000/g'
    [spectral]='s/N = 200/N = 800/; s/local n = 200/local n = 800/; s/#define N 200/#define N 800/'
    [strings]='s/Rep := 1 to 30/Rep := 1 to 300/; s/rep = 1, 30/rep = 1, 300/; s/rep <= 30;/rep <= 300;/'
)

have_jit=0
if command -v luajit >/dev/null; then have_jit=1; fi
printf '%-9s %11s %11s %11s %11s %10s %12s %10s\n' "program" "atov ms" "lua ms" "luajit ms" "C ms" \
    "atov/lua" "atov/luajit" "atov/C"
for prog in fib ack mandel spectral strings; do
    for ext in tov lua c; do
        sed "${more[$prog]}" "$here/$prog.$ext" >"$work/$prog.$ext"
        if cmp -s "$here/$prog.$ext" "$work/$prog.$ext"; then
            echo "$prog.$ext: the sed script for more work changed nothing" >&2
            exit 1
        fi
    done
    "$atov" compile "$work/$prog.tov" -o "$work/$prog.i2l" >/dev/null 2>&1
    "$cc" -O2 -o "$work/$prog" "$work/$prog.c" -lm
    t_atov=$(best_ns "$atov" run "$work/$prog.i2l"); mv "$work/out" "$work/out.atov"
    t_lua=$(best_ns lua5.4 "$work/$prog.lua"); mv "$work/out" "$work/out.lua"
    t_c=$(best_ns "$work/$prog"); mv "$work/out" "$work/out.c"
    t_jit=0
    if ((have_jit)); then
        t_jit=$(best_ns luajit "$work/$prog.lua"); mv "$work/out" "$work/out.luajit"
    else
        cp "$work/out.lua" "$work/out.luajit"
    fi
    if ! cmp -s "$work/out.atov" "$work/out.lua" || ! cmp -s "$work/out.atov" "$work/out.c" ||
        ! cmp -s "$work/out.atov" "$work/out.luajit"; then
        echo "$prog: results differ (atov '$(head -c 80 "$work/out.atov")'," \
            "lua '$(head -c 80 "$work/out.lua")', C '$(head -c 80 "$work/out.c")')" >&2
        exit 1
    fi
    printf '%-9s %11s %11s %11s %11s %10s %12s %10s\n' "$prog" "$(ms "$t_atov")" "$(ms "$t_lua")" \
        "$(ms "$t_jit")" "$(ms "$t_c")" "$(ratio "$t_atov" "$t_lua")" "$(ratio "$t_atov" "$t_jit")" \
        "$(ratio "$t_atov" "$t_c")"
done
