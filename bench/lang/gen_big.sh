#!/usr/bin/env bash
# gen_big.sh PROCS DIR: writes DIR/big.tov and the equivalent DIR/big.c, each
# PROCS procedures of about a hundred lines of assignments and conditions.
set -euo pipefail
procs=$1
dir=$2
{
    echo "int Total;"
    for ((p = 0; p < procs; p++)); do
        echo "proc P$p;"
        echo "int A, B, C;"
        echo "begin"
        echo "A := $p;"
        for ((k = 0; k < 30; k++)); do
            echo "B := A * $k + (A - 3) / 2;"
            echo "if B > $k then C := B - $k else C := B + $k;"
            echo "A := C & \$FFFF;"
        done
        echo "Total := Total + A"
        echo "end;"
    done
    echo "begin"
    echo "Total := 0;"
    for ((p = 0; p < procs; p++)); do echo "P$p;"; done
    echo "Total := Total"
    echo "end"
} > "$dir/big.tov"
{
    echo "int total;"
    for ((p = 0; p < procs; p++)); do
        echo "void p$p(void)"
        echo "{"
        echo "int a, b, c;"
        echo "a = $p;"
        for ((k = 0; k < 30; k++)); do
            echo "b = a * $k + (a - 3) / 2;"
            echo "if (b > $k) c = b - $k; else c = b + $k;"
            echo "a = c & 0xFFFF;"
        done
        echo "total = total + a;"
        echo "}"
    done
    echo "int main(void)"
    echo "{"
    echo "total = 0;"
    for ((p = 0; p < procs; p++)); do echo "p$p();"; done
    echo "return total & 1;"
    echo "}"
} > "$dir/big.c"
