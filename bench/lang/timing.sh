# Shared by the language benchmark scripts (sourced after setting $here):
# their setup, the best of three wall times of a command, the printing of
# times and ratios, and one program's row.

# lang_setup [PATH_TO_ATOV]: the tools installed, $root, $atov (built if
# missing), $cc, and $work (a folder removed at exit).
lang_setup() {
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
}

# best_ns CMD...: the best wall time of three runs in nanoseconds; the
# command's standard output of the last run is left in $work/out.
best_ns() {
    local best=0 s e t
    for _ in 1 2 3; do
        s=$(date +%s%N)
        "$@" >"$work/out" 2>"$work/err"
        e=$(date +%s%N)
        t=$((e - s))
        if ((best == 0 || t < best)); then best=$t; fi
    done
    echo "$best"
}

ms() { awk -v n="$1" 'BEGIN { printf "%9.1f", n / 1e6 }'; }
ratio() { awk -v a="$1" -v b="$2" 'BEGIN { if (b > 0) printf "%8.2f", a / b; else printf "%8s", "-" }'; }

have_jit=0
if command -v luajit >/dev/null; then have_jit=1; fi

# The header of the rows lang_row prints.
lang_header() {
    if ((have_jit)); then
        printf '%-9s %11s %11s %11s %11s %10s %12s %10s\n' "program" "atov ms" "lua ms" "luajit ms" "C ms" \
            "atov/lua" "atov/luajit" "atov/C"
    else
        printf '%-9s %11s %11s %11s %10s %10s\n' "program" "atov ms" "lua ms" "C ms" "atov/lua" "atov/C"
    fi
}

# lang_row PROG DIR: DIR/PROG.tov, .lua and .c compiled and timed (atov run,
# lua5.4, luajit when installed, the C program), their outputs compared
# (a difference ends the script), and the row printed.
lang_row() {
    local prog=$1 dir=$2 t_atov t_lua t_c t_jit=0
    "$atov" compile "$dir/$prog.tov" -o "$work/$prog.i2l" >/dev/null 2>&1
    "$cc" -O2 -o "$work/$prog" "$dir/$prog.c" -lm
    t_atov=$(best_ns "$atov" run "$work/$prog.i2l"); mv "$work/out" "$work/out.atov"
    t_lua=$(best_ns lua5.4 "$dir/$prog.lua"); mv "$work/out" "$work/out.lua"
    t_c=$(best_ns "$work/$prog"); mv "$work/out" "$work/out.c"
    if ((have_jit)); then
        t_jit=$(best_ns luajit "$dir/$prog.lua"); mv "$work/out" "$work/out.luajit"
    else
        cp "$work/out.lua" "$work/out.luajit"
    fi
    if ! cmp -s "$work/out.atov" "$work/out.lua" || ! cmp -s "$work/out.atov" "$work/out.c" ||
        ! cmp -s "$work/out.atov" "$work/out.luajit"; then
        echo "$prog: results differ (atov '$(head -c 80 "$work/out.atov")'," \
            "lua '$(head -c 80 "$work/out.lua")', C '$(head -c 80 "$work/out.c")')" >&2
        exit 1
    fi
    if ((have_jit)); then
        printf '%-9s %11s %11s %11s %11s %10s %12s %10s\n' "$prog" "$(ms "$t_atov")" "$(ms "$t_lua")" \
            "$(ms "$t_jit")" "$(ms "$t_c")" "$(ratio "$t_atov" "$t_lua")" "$(ratio "$t_atov" "$t_jit")" \
            "$(ratio "$t_atov" "$t_c")"
    else
        printf '%-9s %11s %11s %11s %10s %10s\n' "$prog" "$(ms "$t_atov")" "$(ms "$t_lua")" "$(ms "$t_c")" \
            "$(ratio "$t_atov" "$t_lua")" "$(ratio "$t_atov" "$t_c")"
    fi
}
