#!/usr/bin/env bash
# Language benchmarks: the same algorithms in this language (compiled once,
# then run with `atov run`), in Lua 5.4 and in C (cc -O2), side by side in one
# run on this machine (recursion: fib, ack; integers and byte arrays: sieve,
# strings; reals: matrix, mandel, spectral; reals through intrinsics:
# kaprekar; graphics: pixels; output through redirected text: textout), and
# in LuaJIT too when `luajit` is installed; and the compiler's lines per second on a large
# generated source against tcc compiling the equivalent C. Prints times and
# ratios (best of 3 runs each). Not part of the test suite.
#
#   bench/lang/run.sh [PATH_TO_ATOV]     (default: build/cli/atov, built if missing)
#
# ATOV_ENGINE=reference in the environment times the reference engine,
# ATOV_ENGINE=threaded the fast engine without native code.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
. "$here/timing.sh"
lang_setup "$@"

lang_header
for prog in fib ack sieve matrix mandel spectral strings kaprekar pixels textout; do
    lang_row "$prog" "$here"
done

# Compiler speed: about 100,000 lines of procedures.
"$here/gen_big.sh" 1000 "$work"
lines_tov=$(wc -l <"$work/big.tov")
lines_c=$(wc -l <"$work/big.c")
t_comp=$(best_ns "$atov" compile "$work/big.tov" -o "$work/big.i2l")
t_tcc=$(best_ns tcc -c "$work/big.c" -o "$work/big.o")
echo
awk -v l="$lines_tov" -v t="$t_comp" 'BEGIN { printf "atov compile: %d lines in %.1f ms, %.0f lines/s\n", l, t / 1e6, l / (t / 1e9) }'
awk -v l="$lines_c" -v t="$t_tcc" 'BEGIN { printf "tcc -c:       %d lines in %.1f ms, %.0f lines/s\n", l, t / 1e6, l / (t / 1e9) }'
awk -v a="$t_comp" -v b="$t_tcc" 'BEGIN { printf "compile time ratio atov/tcc (wall): %.2f\n", a / b }'

# CPU time (user + system) of one compile each: leaves out waiting for the
# output file to reach the disk.
cpu_s() {
    local TIMEFORMAT='%3U %3S'
    { time "$@" >/dev/null 2>&1; } 2>"$work/cpu"
    awk '{ print $1 + $2 }' "$work/cpu"
}
c_comp=$(cpu_s "$atov" compile "$work/big.tov" -o "$work/big.i2l")
c_tcc=$(cpu_s tcc -c "$work/big.c" -o "$work/big.o")
awk -v l="$lines_tov" -v a="$c_comp" -v b="$c_tcc" 'BEGIN {
    printf "CPU: atov %.3f s (%.0f lines/s), tcc %.3f s (%.0f lines/s), ratio %.2f\n", a, l / a, b, l / b, a / b }'
