# Shared by the language benchmark scripts (sourced): the best of three
# wall times of a command, and the printing of times and ratios. Needs $work.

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
