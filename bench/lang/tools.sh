#!/usr/bin/env bash
# The language benchmarks under the tools: each program run plain (atov
# run), under the debugger with one breakpoint that is never hit (atov debug
# with a script holding a breakpoint in a procedure nobody calls, then
# `run`), and under the profiler (atov profile). Prints the times (best of 3
# runs each, compiling included in all three) and the ratios to the plain
# run. Not part of the test suite.
#
#   bench/lang/tools.sh [PATH_TO_ATOV]     (default: build/cli/atov, built if missing)
#
# ATOV_ENGINE=reference in the environment runs the plain column on the
# reference engine.
set -euo pipefail
here=$(cd "$(dirname "$0")" && pwd)
root=$(cd "$here/../.." && pwd)

atov=${1:-$root/build/cli/atov}
if [[ ! -x $atov ]]; then
    cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
    cmake --build "$root/build" --target atov >/dev/null
fi
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

. "$here/timing.sh"

# Line 2 of each copy is a procedure that is never called: the breakpoint.
printf 'break 2\nrun\n' >"$work/never.dbg"

printf '%-9s %11s %11s %11s %10s %10s\n' "program" "run ms" "debug ms" "profile ms" "debug/run" "prof/run"
for prog in fib ack sieve matrix mandel spectral strings textout; do
    src="$work/$prog.tov"
    { head -n 1 "$here/$prog.tov"; echo 'proc NeverCalled; ChOut(0, ^x);'; tail -n +2 "$here/$prog.tov"; } >"$src"
    t_run=$(best_ns "$atov" run "$src"); mv "$work/out" "$work/out.run"
    t_dbg=$(ATOV_ENGINE= best_ns "$atov" debug "$src" -x "$work/never.dbg"); mv "$work/out" "$work/out.dbg"
    if ! grep -q "^finished at" "$work/err" || grep -q "^stopped at" "$work/err"; then
        echo "$prog: the debug run did not finish without stopping: $(cat "$work/err")" >&2
        exit 1
    fi
    t_prof=$(ATOV_ENGINE= best_ns "$atov" profile "$src" -o "$work/$prog.lst"); mv "$work/out" "$work/out.prof"
    if ! cmp -s "$work/out.run" "$work/out.dbg" || ! cmp -s "$work/out.run" "$work/out.prof"; then
        echo "$prog: outputs differ (run '$(head -c 80 "$work/out.run")', debug '$(head -c 80 "$work/out.dbg")'," \
            "profile '$(head -c 80 "$work/out.prof")')" >&2
        exit 1
    fi
    printf '%-9s %11s %11s %11s %10s %10s\n' "$prog" "$(ms "$t_run")" "$(ms "$t_dbg")" "$(ms "$t_prof")" \
        "$(ratio "$t_dbg" "$t_run")" "$(ratio "$t_prof" "$t_run")"
done
