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
. "$here/timing.sh"
lang_setup "$@"

# Per program: a sed script that gives it more work, applied alike to the
# three languages' texts.
declare -A more=(
    [fib]='s/Fib(30)/Fib(34)/; s/fib(30)/fib(34)/'
    [ack]='s/Ack(3, 9)/Ack(3, 10)/; s/ack(3, 9)/ack(3, 10)/'
    [mandel]='s/\b200\b/2000/g'
    [spectral]='s/N = 200/N = 800/; s/local n = 200/local n = 800/; s/#define N 200/#define N 800/'
    [strings]='s/Rep := 1 to 30/Rep := 1 to 300/; s/rep = 1, 30/rep = 1, 300/; s/rep <= 30;/rep <= 300;/'
)

lang_header
for prog in fib ack mandel spectral strings; do
    for ext in tov lua c; do
        sed "${more[$prog]}" "$here/$prog.$ext" >"$work/$prog.$ext"
        if cmp -s "$here/$prog.$ext" "$work/$prog.$ext"; then
            echo "$prog.$ext: the sed script for more work changed nothing" >&2
            exit 1
        fi
    done
    lang_row "$prog" "$work"
done
