#!/usr/bin/env python3
"""Random-program differential runner for the ATOV engines.

For each seed a random but valid ATOV program is generated, compiled once to
I2L, and run three ways: on the reference engine (ATOV_ENGINE=reference), on
the threaded form of the fast engine (ATOV_ENGINE=threaded) and on the default
engine (native code where the build has it).  Standard output, standard error
and the exit code of the three runs must agree; a program where they do not is
kept in the output folder with the three results, and a smaller program that
still shows the same difference is searched for by deleting lines.

    progdiff.py --atov build/cli/atov --seeds 0:500 [--out DIR] [--keep-going]

One line is printed per seed: "ok" (with the three exit codes), "differs", or
"compile error of the generator" (a program the generator should not have
made; it is kept under DIR/gen-error-SEED).  A difference is kept under
DIR/seed-SEED: prog.tov and, per engine, NAME.out, NAME.err and NAME.rc; the
shrunk program and its results under DIR/seed-SEED/min.  An engine that only
ran out of time is run again with six times the time before its result
counts.  --print writes the programs of the seeds and runs nothing.

The programs mix integer and real arithmetic, global and local variables,
arrays of words, reals and bytes, records, every loop form, case, procedures
and functions nested several levels deep reading the variables around them,
recursion (direct, mutual, through a nested routine, doubly recursive),
short routines called from tight loops, the intrinsics on reals, output on
devices 0 and 1, occasionally graphics read back with ReadPix, and run-time
errors with the error traps on, off or partly on.  Every program ends: loop
counts, recursion depths and output are bounded by an estimate of their cost.

Some programs also have segment arrays (seg int, char, real and short; made
with Malloc, resized with ReallocMem, given back with Release, local to
routines and passed to them), arrays on heap memory (Reserve, RlRes, GetHp and
SetHp, Reserve(0), reservations that fail with error 2), functions returning
records and addresses, records passed by value and records written through
by the routine they are passed to, the remainder read with Rem(0) after
divisions (by powers of two, negative dividends, variables, inside short
routines called from loops), string constants and byte buffers written with
Text and ChOut, and integer arithmetic at its edges (wrapping, shifts by large
counts, the most negative word compared, negated and divided).

Standard library only.  The generator is deterministic per seed.
"""

import argparse
import os
import random
import re
import shutil
import subprocess
import sys
import time

# --------------------------------------------------------------------------
# Program model
# --------------------------------------------------------------------------

INT, REAL, COUNTER, IARR, RARR, CARR, IREF, RREF, REC, RECARR = (
    "int", "real", "counter", "iarr", "rarr", "carr", "iref", "rref", "rec", "recarr")
# a segment array ("seg int S(2)": S(j) a segment number, S(j, i) its element i),
# and a scratch variable only the heap and string statements use
SEG, SCR = "seg", "scr"
# bytes of one element of a segment array of each kind
SEG_SIZE = {"int": 4, "char": 1, "real": 8, "short": 4}

SCALARS = (INT, REAL, COUNTER)


class Var:
    def __init__(self, name, kind, dims=(), readonly=False, code_data=False):
        self.name = name
        self.kind = kind
        self.dims = tuple(dims)      # array sizes (every index below them is valid)
        self.readonly = readonly     # a recursion depth: never assigned
        self.code_data = code_data   # an array constant or a string in the code
        self.is_param = False        # declared without its sizes (holds an address)
        self.rtype = None            # a record's RecordType
        self.seg_elem = None         # SEG: "int", "char", "real" or "short"
        self.seg_len = 0             # SEG: elements of each of its segments
        self.scr_word = None         # SCR: "int", "real" or "char"
        self.heap = False            # an array on memory the program reserved
        self.ptr = False             # an array variable an address function sets
        self.noover = False          # never indexed one past its end
        self.seg_own = False         # SEG: its segments may be given a new size

    def decl_word(self):
        if self.kind in (REC, RECARR):
            return self.rtype.name
        if self.kind == SEG:
            return "seg " + self.seg_elem
        if self.kind == SCR:
            return self.scr_word
        if self.kind in (REAL, RARR, RREF):
            return "real"
        if self.kind == CARR:
            return "char"
        return "int"


class RecordType:
    def __init__(self, name, fields):
        self.name = name
        self.fields = fields          # (name, INT | REAL | RecordType)

    def paths(self):
        """(path, kind) of every leaf field: ".X", ".Pos.Y"."""
        out = []
        for name, kind in self.fields:
            if isinstance(kind, RecordType):
                out += [("." + name + p, k) for p, k in kind.paths()]
            else:
                out.append(("." + name, kind))
        return out

    def decl(self):
        groups = []
        for name, kind in self.fields:
            word = kind.name if isinstance(kind, RecordType) else ("real" if kind == REAL else
                                                                   ("char" if kind == CARR else "int"))
            if groups and groups[-1][0] == word:
                groups[-1][1].append(name)
            else:
                groups.append((word, [name]))
        return "type %s = record %s end;" % (self.name, " ".join(
            "%s %s;" % (w, ", ".join(ns)) for w, ns in groups))


class Routine:
    """A procedure or function: kind is 'proc', 'int' or 'real'."""

    def __init__(self, name, kind, level):
        self.name = name
        self.kind = kind             # also 'rec': a function returning a record
        self.level = level           # 1 for a routine of the main program
        self.params = []             # Vars, in call order
        self.locals = []
        self.children = []
        self.cost = 1                # estimated statements run by one call
        self.rec = None              # None, 'linear', 'tree' or 'mutual'
        self.max_depth = 0           # largest depth argument a caller may give
        self.step_cost = 1           # cost of one level of a recursion
        self.frameless = False
        self.forward = False         # declared by fproc/ffunc first
        self.partner = None          # the other routine of a mutual pair
        self.out = 0                 # estimated output items of one call
        self.leaf = False             # a short routine made by leaf_routine
        self.up = None                # the recursive parent this routine calls back
        self.rtype = None             # the record type a 'rec' function returns
        self.ret_var = None           # the local record it returns
        self.init = []                # statements that open its body (locals set up)
        self.addr_len = 0             # an address function: elements at the address
        self.init_cost = 0
        self.release = []             # statements that end the body (segments given back)

    def calls(self, depth):
        """Activations made by one call with the given depth argument."""
        depth = max(0, depth)
        if self.rec == "tree":
            return 2 ** min(depth + 1, 40)
        if self.rec in ("linear", "mutual"):
            return depth + 1
        return 1

    def call_cost(self, depth):
        if self.rec:
            return self.step_cost * self.calls(depth)
        return self.cost


class Ctx:
    """Where a statement or expression is generated."""

    def __init__(self, routine, vars_, routines):
        self.routine = routine       # None in the main program
        self.vars = vars_            # visible variables
        self.routines = routines     # callable routines
        self.in_loop = False         # inside a 'loop' (a quit is allowed)
        self.busy = set()            # counters driving an enclosing loop
        self.ranges = {}             # counter name -> (low, high) while it runs
        self.mult = 1                # passes of the enclosing loops
        self.depth = 0               # statement nesting
        self.cost = 0                # cost of what was generated so far
        self.self_calls = 0          # recursive calls generated in this body
        self.up_calls = 0            # calls back into the recursive parent
        self.allow_self = False      # a recursive call may be generated here
        self.no_calls = False        # no call may be generated here
        self.budget = Generator.BUDGET  # estimated statements this code may run


# --------------------------------------------------------------------------
# Generator
# --------------------------------------------------------------------------

class Generator:
    BUDGET = 6_000_000     # estimated statements executed by one program
    OUT_BUDGET = 4000      # estimated output items

    def __init__(self, seed):
        self.rng = random.Random(seed)
        self.seed = seed
        self.serial = 0
        self.out_used = 0
        r = self.rng
        # per-program flavour, so that shapes vary between seeds
        self.p_real = r.choice([0.15, 0.35, 0.6])
        self.p_array = r.choice([0.1, 0.25, 0.45])
        self.p_call = r.choice([0.15, 0.3, 0.5])
        self.p_error = r.choice([0.0, 0.0, 0.02, 0.05])
        self.trap_mode = r.choice(["default", "default", "off", "mask", "toggle"])
        self.use_ran = r.random() < 0.25
        self.max_level = r.choice([2, 3, 4, 5, 7])
        self.p_kernel = r.choice([5, 15, 30, 60])
        self.p_child = r.choice([0.3, 0.3, 0.8])
        self.max_depth = r.choice([2, 2, 3])    # loops inside loops inside loops
        self.extreme = r.random() < 0.2     # reals near the ends of the exponent range
        self.p_strmode = r.choice([0, 0, 0, 0.05, 0.2])
        # a graphics mode: points drawn from loops, pixels read back into the output
        self.video = r.choice([19, 19, 18, 4, 6, 13, 257, 269, 270, 271]) if r.random() < 0.12 else None
        self.n_leaves = r.choice([0, 1, 2, 3, 5])
        # segment arrays, arrays on reserved heap memory, record parameters and
        # functions, the remainder read on its own, integer edge arithmetic and
        # strings: each in a share of the programs, so the shapes above stay
        self.use_seg = r.random() < 0.35
        self.use_heap = r.random() < 0.35
        self.use_recs = r.random() < 0.45
        self.use_str = r.random() < 0.3
        self.p_rem = r.choice([0, 0, 0.03, 0.08])
        self.p_edge = r.choice([0, 0, 0.03, 0.08])
        self.rtypes = []
        self.addr_funcs = []
        self.scr = {}

    # -- helpers ----------------------------------------------------------

    def name(self, prefix):
        self.serial += 1
        return "%s%d" % (prefix, self.serial)

    def chance(self, p):
        return self.rng.random() < p

    def pick(self, seq):
        return self.rng.choice(seq)

    # -- literals ------------------------------------------------------------

    def int_lit(self):
        r = self.rng.random()
        if r < 0.55:
            return str(self.rng.randint(0, 20))
        if r < 0.75:
            return str(self.rng.randint(21, 1000))
        if r < 0.85:
            return "-%d" % self.rng.randint(1, 100)
        if r < 0.9:
            return self.pick(["2147483647", "-2147483648", "$7FFF_FFFF",
                              "$8000_0000", "$FFFF", "1_000_000", "%1011",
                              "-1", "65536", "$7F"])
        if r < 0.95:
            return "^%s" % self.pick("ABCXYZaz09")
        return str(self.rng.randint(1000, 100000))

    def real_lit(self):
        r = self.rng.random()
        if r < 0.6:
            return self.pick(["0.5", "1.0", "2.0", "0.25", "1.5", "3.0",
                              "0.1", "10.0", "0.75", "100.0", "0.001"])
        if r < 0.8:
            return "%d.%d" % (self.rng.randint(0, 99), self.rng.randint(0, 999))
        if r < 0.9:
            return self.pick(["-1.5", "-0.5", "-2.0", "-10.0"])
        return self.pick(["1.0E10", "1.5E-3", "2.5E5", "1E-6", ".5", "6.25E2"])

    # -- variables -----------------------------------------------------------

    def vars_of(self, ctx, kinds, writable=False, min_size=None):
        out = []
        for v in ctx.vars:
            if v.kind not in kinds:
                continue
            if writable and (v.readonly or v.kind == COUNTER):
                continue
            if min_size is not None and (len(v.dims) != len(min_size) or any(
                    d < m for d, m in zip(v.dims, min_size))):
                continue
            out.append(v)
        return out

    def int_readable(self, ctx):
        return self.vars_of(ctx, (INT, COUNTER))

    # -- index expressions -----------------------------------------------------

    def index(self, ctx, size, depth):
        """An index expression that stays inside 0 .. size-1."""
        r = self.rng.random()
        counters = [v for v in ctx.vars if v.kind == COUNTER and v.name in ctx.ranges
                    and 0 <= ctx.ranges[v.name][0] and ctx.ranges[v.name][1] < size]
        if counters and r < 0.55:
            c = self.pick(counters)
            lo, hi = ctx.ranges[c.name]
            if self.chance(0.25) and hi + 1 < size:
                return "%s + 1" % c.name
            if self.chance(0.15) and lo >= 1:
                return "%s - 1" % c.name
            if self.chance(0.1):
                # the same range backwards
                return "%d - %s" % (lo + hi, c.name)
            return c.name
        if r < 0.7:
            return str(self.rng.randint(0, size - 1))
        mask = 1
        while mask * 2 <= size:
            mask *= 2
        mask -= 1
        e = self.int_expr(ctx, depth + 1)
        if mask == 0:
            return "0"
        if self.chance(0.3):
            # the remainder intrinsic after a division that cannot fail
            return "Abs(Rem((%s) / %d))" % (e, size) if size > 1 else "0"
        return "(%s) & %d" % (e, mask)

    def element(self, ctx, v, depth):
        idx = [self.index(ctx, d, depth) for d in v.dims]
        return "%s(%s)" % (v.name, ", ".join(idx))

    # -- integer expressions ---------------------------------------------------

    def field(self, ctx, kind, depth, index=None):
        """A record field of the kind (INT or REAL) in sight, or None."""
        recs = [v for v in ctx.vars if v.kind in (REC, RECARR)
                and any(k == kind or (kind == INT and k == CARR) for _, k in v.rtype.paths())]
        if not recs:
            return None
        v = self.pick(recs)
        path = self.pick([p for p, k in v.rtype.paths() if k == kind or (kind == INT and k == CARR)])
        if v.kind == REC:
            return v.name + path
        idx = index(v) if index else self.index(ctx, v.dims[0], depth)
        return "%s(%s)%s" % (v.name, idx, path)

    def seg_element(self, ctx, v, depth, index=None):
        """An element of the segment array v: S(slot, index), both in range."""
        if v.dims[0] == 1 or self.chance(0.7):
            j = str(self.rng.randint(0, v.dims[0] - 1))
        else:
            j = self.index(ctx, v.dims[0], depth + 1)
        i = index if index is not None else self.index(ctx, v.seg_len, depth)
        return "%s(%s, %s)" % (v.name, j, i)

    def segs(self, ctx, real):
        return [v for v in ctx.vars if v.kind == SEG and (v.seg_elem in ("real", "short")) == real]

    def int_atom(self, ctx, depth):
        if self.p_rem and self.chance(self.p_rem):
            # the remainder of whatever division ran last (here, in a callee, in a loop)
            return self.pick(["Rem(0)", "rem(0)", "Rem(0)"])
        if self.use_seg and self.chance(0.12):
            segs = self.segs(ctx, False)
            if segs:
                v = self.pick(segs)
                if self.chance(0.05):
                    return "%s(%d)" % (v.name, self.rng.randint(0, v.dims[0] - 1))  # its number
                return self.seg_element(ctx, v, depth)
        r = self.rng.random()
        ints = self.int_readable(ctx)
        if r < 0.08:
            f = self.field(ctx, INT, depth)
            if f:
                return f
        if r < 0.4 and ints:
            return self.pick(ints).name
        if r < 0.55:
            arrs = self.vars_of(ctx, (IARR, CARR))
            if arrs:
                return self.element(ctx, self.pick(arrs), depth)
        if r < 0.6:
            refs = self.vars_of(ctx, (IREF,))
            if refs:
                return "%s(0)" % self.pick(refs).name
        if r < 0.75:
            call = self.call_expr(ctx, "int", depth)
            if call:
                return call
        if ints and r < 0.85:
            return self.pick(ints).name
        return self.int_lit()

    def safe_divisor(self, ctx, depth):
        r = self.rng.random()
        if r < 0.4:
            return str(self.pick([2, 3, 4, 5, 7, 8, 10, 16, 100, -3, 1, -1, 1000]))
        if r < 0.7:
            return "(%s ! 1)" % self.int_atom(ctx, depth + 1)
        if r < 0.85:
            return "(Abs(%s) + 1)" % self.int_atom(ctx, depth + 1)
        return "((%s & 7) + 1)" % self.int_atom(ctx, depth + 1)

    def edge_expr(self, ctx, depth):
        """Integer arithmetic at the edges: wrapping products and sums, shifts by
        large counts, the most negative word compared, negated and divided."""
        x = self.int_atom(ctx, depth + 1)
        r = self.rng.randint
        op = self.pick(["<", ">", "<=", ">=", "=", "#"])
        forms = [
            lambda: "%s * %s" % (x, self.pick(["65537", "$7FFF_FFFF", "-65536", "$10001 * $10001",
                                               "1_000_003", "$8000_0000"])),
            lambda: "(%s + $7FFF_FFFF)" % x,
            lambda: "(%s - $8000_0000)" % x,
            lambda: "(%s - 2147483647 - 2)" % x,
            lambda: "(%s %s %d)" % (x, self.pick(["<<", ">>", "->>", "lsl", "asr"]), r(28, 100)),
            lambda: "(%s %s %s)" % (x, self.pick(["<<", ">>", "->>"]), self.int_atom(ctx, depth + 1)),
            lambda: "(%s %s $8000_0000)" % (x, op),
            lambda: "($8000_0000 %s %s)" % (op, x),
            lambda: "(-2147483648 %s -%s)" % (op, x),
            lambda: "($8000_0000 / %s)" % self.pick(["-1", "1", "-2", "2", "3", "-65536",
                                                    self.safe_divisor(ctx, depth)]),
            lambda: "((%s ! $8000_0000) / %s)" % (x, self.pick(["-1", "-2", "16", "-7", "$8000_0000"])),
            lambda: "Rem((%s ! $8000_0000) / %s)" % (x, self.pick(["-1", "-16", "10", "$7FFF_FFFF"])),
            lambda: "(%s / $8000_0000)" % x,
            lambda: "Rem(%s / $8000_0000)" % x,
            lambda: "-(%s ! $8000_0000)" % x,
            lambda: "Abs(%s ! $8000_0000)" % x,
            lambda: "sq(%s + %d)" % (x, r(40000, 70000)),
            lambda: "((-%s) / %s)" % (x, self.pick(["2", "4", "8", "-8", "1024", "$4000_0000", "-3"])),
            lambda: "Rem((-%s) / %s)" % (x, self.pick(["2", "4", "-16", "64", "7", "-1"])),
            lambda: "((%s - %d) / %s)" % (x, r(1, 5000), self.safe_divisor(ctx, depth)),
        ]
        return self.pick(forms)()

    def int_expr(self, ctx, depth=0):
        if self.p_edge and self.chance(self.p_edge):
            return self.edge_expr(ctx, depth)
        if depth > 3 or self.chance(0.25 + 0.15 * depth):
            return self.int_atom(ctx, depth)
        r = self.rng.random()
        a = lambda: self.int_expr(ctx, depth + 1)
        if r < 0.3:
            return "%s %s %s" % (a(), self.pick(["+", "-", "+", "*"]), a())
        if r < 0.4:
            return "(%s %s %s)" % (a(), self.pick(["+", "-", "*"]), a())
        if r < 0.5:
            return "%s / %s" % (self.int_atom(ctx, depth + 1), self.safe_divisor(ctx, depth))
        if r < 0.56:
            # the remainder of a division just made
            op = self.pick(["rem", "Rem"])
            return "%s(%s / %s)" % (op, a(), self.safe_divisor(ctx, depth))
        if r < 0.62:
            return "%s(%s)" % (self.pick(["abs", "Abs", "sq", "ext", "swap", "Swap",
                                          "Extend", "sqrt"]), a())
        if r < 0.67:
            op = self.pick(["<<", ">>", "->>", "&", "!", "|", "lsl", "asr", "xor",
                            "and", "or"])
            if op in ("<<", ">>", "->>", "lsl", "asr"):
                cnt = str(self.rng.randint(0, 33)) if self.chance(0.8) else a()
                return "(%s %s %s)" % (self.int_atom(ctx, depth + 1), op, cnt)
            return "(%s %s %s)" % (a(), op, a())
        if r < 0.72:
            return "(%s)" % self.cond(ctx, depth + 1)
        if r < 0.77 and self.p_real > 0.2:
            op = self.pick(["fix", "Fix"])
            return "%s(%s)" % (op, self.bounded_real(ctx, depth + 1))
        if r < 0.82:
            return "(if %s then %s else %s)" % (self.cond(ctx, depth + 1), a(), a())
        if r < 0.85 and self.use_ran:
            return "Ran(%d)" % self.pick([2, 10, 100, 1000, 7])
        if r < 0.88:
            return "-%s" % self.int_atom(ctx, depth + 1)
        if r < 0.9:
            # '~' negates a whole relation: in a term it needs its parentheses
            return "(~%s)" % self.int_atom(ctx, depth + 1)
        if r < 0.92:
            return "sizeof(%s)" % self.pick(["int", "real", "char"])
        return self.int_atom(ctx, depth)

    def cond(self, ctx, depth=0):
        r = self.rng.random()
        if r < 0.5 or depth > 2:
            return "%s %s %s" % (self.int_expr(ctx, depth + 1),
                                 self.pick(["<", ">", "=", "#", "<=", ">="]),
                                 self.int_expr(ctx, depth + 1))
        if r < 0.65 and self.p_real > 0.2:
            return "%s %s %s" % (self.real_expr(ctx, depth + 1),
                                 self.pick(["<", ">", "<=", ">="]),
                                 self.real_expr(ctx, depth + 1))
        if r < 0.8:
            return "(%s) %s (%s)" % (self.cond(ctx, depth + 1), self.pick(["&", "!", "and", "or"]),
                                     self.cond(ctx, depth + 1))
        if r < 0.9:
            return "not %s" % self.cond(ctx, depth + 1)
        return self.int_atom(ctx, depth + 1)

    # -- real expressions --------------------------------------------------------

    def real_atom(self, ctx, depth):
        if self.use_seg and self.chance(0.12):
            segs = self.segs(ctx, True)
            if segs:
                return self.seg_element(ctx, self.pick(segs), depth)
        r = self.rng.random()
        reals = self.vars_of(ctx, (REAL,))
        if r < 0.1:
            f = self.field(ctx, REAL, depth)
            if f:
                return f
        if r < 0.4 and reals:
            return self.pick(reals).name
        if r < 0.55:
            arrs = self.vars_of(ctx, (RARR,))
            if arrs:
                return self.element(ctx, self.pick(arrs), depth)
        if r < 0.6:
            refs = self.vars_of(ctx, (RREF,))
            if refs:
                return "%s(0)" % self.pick(refs).name
        if r < 0.72:
            call = self.call_expr(ctx, "real", depth)
            if call:
                return call
        if r < 0.85:
            return "%s(%s)" % (self.pick(["float", "Float"]), self.int_atom(ctx, depth + 1))
        return self.real_lit()

    def bounded_real(self, ctx, depth):
        """A real of moderate size (for fix and for indexes)."""
        e = self.real_expr(ctx, depth + 1)
        return self.pick(["Mod(%s, 1000.0)" % e, "Sin(%s) * 100.0" % e,
                          "ATan2(%s, 1.0)" % e, "Mod(%s, 3.0E4)" % e])

    def real_expr(self, ctx, depth=0):
        if depth > 3 or self.chance(0.25 + 0.15 * depth):
            return self.real_atom(ctx, depth)
        r = self.rng.random()
        a = lambda: self.real_expr(ctx, depth + 1)
        if r < 0.3:
            return "%s %s %s" % (a(), self.pick(["+", "-", "*", "+"]), a())
        if r < 0.38:
            return "(%s %s %s)" % (a(), self.pick(["+", "-", "*"]), a())
        if r < 0.46:
            d = self.pick(["(RlAbs(%s) + 1.0)", "(%s * %s + 0.5)", "2.0", "3.0",
                           "(abs(%s) + 0.25)", "10.0"])
            if "%s * %s" in d:
                # the same text twice: a variable or a literal, never a call
                reals = self.vars_of(ctx, (REAL,))
                x = self.pick(reals).name if reals else self.real_lit()
                d = d % (x, x)
            elif "%s" in d:
                d = d % a()
            return "%s / %s" % (self.real_atom(ctx, depth + 1), d)
        if r < 0.75:
            fn = self.pick(["Sqrt(RlAbs(%s))", "sqrt(abs(%s))", "Sin(%s)", "Cos(%s)",
                            "Ln(RlAbs(%s) + 1.0)", "Exp(Sin(%s))", "Mod(%s, 7.5)",
                            "Mod(%s, -2.0)", "ATan2(%s, 2.0)", "Floor(%s)", "Ceil(%s)",
                            "RlAbs(%s)", "abs(%s)", "sq(Sin(%s))", "Log(RlAbs(%s) + 2.0)",
                            "Tan(Sin(%s))", "ASin(Sin(%s))", "ACos(Cos(%s))",
                            "Pow(RlAbs(Sin(%s)) + 0.5, 3.0)", "Pow(2.0, Sin(%s))",
                            "-%s", "Exp(Mod(%s, 20.0))"])
            return fn % a()
        if r < 0.82:
            return "%s(%s)" % (self.pick(["float", "Float"]), self.int_expr(ctx, depth + 1))
        if r < 0.88:
            return "(if %s then %s else %s)" % (self.cond(ctx, depth + 1), a(), a())
        if r < 0.92:
            return "Mod(%s * %s, 1000.0)" % (a(), a())
        return self.real_atom(ctx, depth)

    # -- calls ---------------------------------------------------------------------

    def args_for(self, ctx, rt, depth, depth_arg=None):
        args = []
        for i, p in enumerate(rt.params):
            if i == 0 and depth_arg is not None:
                args.append(depth_arg)
            elif p.kind == INT:
                args.append(self.int_expr(ctx, depth + 1))
            elif p.kind == REAL:
                args.append(self.real_expr(ctx, depth + 1))
            elif p.kind in (IARR, RARR, CARR):
                cands = [v for v in ctx.vars if v.kind == p.kind and len(v.dims) == len(p.dims)
                         and all(a >= b for a, b in zip(v.dims, p.dims))]
                if not cands:
                    return None
                args.append(self.pick(cands).name)
            elif p.kind == IREF:
                cands = self.vars_of(ctx, (INT,), writable=True)
                if not cands:
                    return None
                args.append("addr " + self.pick(cands).name)
            elif p.kind == RREF:
                cands = self.vars_of(ctx, (REAL,), writable=True)
                if not cands:
                    return None
                args.append("@" + self.pick(cands).name)
            elif p.kind == REC:
                # a record by value: a whole record, an element of a record array
                cands = [v for v in ctx.vars if v.kind in (REC, RECARR) and v.rtype is p.rtype]
                if not cands:
                    return None
                v = self.pick(cands)
                args.append(v.name if v.kind == REC else
                            "%s(%s)" % (v.name, self.index(ctx, v.dims[0], depth + 1)))
            elif p.kind == RECARR:
                # records the callee writes through: a record array, or the
                # address of one record (of a record array's element)
                cands = [v for v in ctx.vars if v.kind in (REC, RECARR) and v.rtype is p.rtype
                         and (v.kind == REC and p.dims[0] == 1 or
                              v.kind == RECARR and (v.dims[0] >= p.dims[0] or p.dims[0] == 1))]
                if not cands:
                    return None
                v = self.pick(cands)
                if v.kind == REC:
                    args.append("@" + v.name)
                elif v.dims[0] >= p.dims[0] and (p.dims[0] > 1 or self.chance(0.5)):
                    args.append(v.name)
                else:
                    args.append("@%s(%s)" % (v.name, self.index(ctx, v.dims[0], depth + 1)))
            elif p.kind == SEG:
                cands = [v for v in ctx.vars if v.kind == SEG and v.seg_elem == p.seg_elem
                         and v.dims[0] >= p.dims[0] and v.seg_len >= p.seg_len]
                if not cands:
                    return None
                args.append(self.pick(cands).name)
        return args

    def budget_left(self, ctx):
        return max(0, ctx.budget - ctx.cost)

    def make_call(self, ctx, kind, depth):
        """A call of a routine of the given kind, or None."""
        if ctx.no_calls:
            return None
        cands = [rt for rt in ctx.routines if rt.kind == kind]
        # recursive calls only outside the routine's loops: one per activation
        # (two for a doubly recursive routine), so the depth bounds the work
        if ctx.allow_self and ctx.mult == 1 and ctx.routine.kind == kind \
                and ctx.routine.rec in ("linear", "tree") \
                and ctx.self_calls < (2 if ctx.routine.rec == "tree" else 1):
            # the recursive call of the routine being generated
            if self.chance(0.7):
                rt = ctx.routine
                step = "1" if rt.rec != "tree" or ctx.self_calls == 0 else "2"
                d = rt.params[0].name
                ctx.self_calls += 1      # counted first: no second one inside its arguments
                args = self.args_for(ctx, rt, depth, "%s - %s" % (d, step))
                if args is not None:
                    return "%s(%s)" % (rt.name, ", ".join(args))
                ctx.self_calls -= 1
        if ctx.allow_self and ctx.mult == 1 and ctx.routine.partner \
                and ctx.routine.partner.kind == kind and ctx.self_calls == 0:
            rt = ctx.routine.partner
            ctx.self_calls += 1
            args = self.args_for(ctx, rt, depth, "%s - 1" % ctx.routine.params[0].name)
            if args is not None:
                return "%s(%s)" % (rt.name, ", ".join(args))
            ctx.self_calls -= 1
        up = ctx.routine.up if ctx.routine is not None else None
        if up is not None and up.kind == kind and ctx.mult == 1 and ctx.up_calls == 0 \
                and self.chance(0.6):
            # the recursion of the parent, made from inside its nested routine
            ctx.up_calls += 1
            args = self.args_for(ctx, up, depth, "%s - 1" % up.params[0].name)
            if args is not None:
                return "%s(%s)" % (up.name, ", ".join(args))
            ctx.up_calls -= 1
        if not cands:
            return None
        self.rng.shuffle(cands)
        left = self.budget_left(ctx)
        for rt in cands[:3]:
            out_left = self.OUT_BUDGET - self.out_used
            if rt.rec:
                # the largest depth the budget allows
                dmax = rt.max_depth
                while dmax > 0 and (ctx.mult * rt.call_cost(dmax) > left or
                                    ctx.mult * rt.out * rt.calls(dmax) > out_left):
                    dmax //= 2
                if ctx.mult * rt.call_cost(dmax) > left or \
                        ctx.mult * rt.out * rt.calls(dmax) > out_left:
                    continue
                dep = self.depth_arg(ctx, dmax, depth)
                args = self.args_for(ctx, rt, depth, dep[0])
                if args is None:
                    continue
                ctx.cost += ctx.mult * rt.call_cost(dep[1])
                self.out_used += ctx.mult * rt.out * rt.calls(dep[1])
            else:
                if ctx.mult * rt.cost > left or ctx.mult * rt.out > out_left:
                    continue
                args = self.args_for(ctx, rt, depth)
                if args is None:
                    continue
                ctx.cost += ctx.mult * rt.cost
                self.out_used += ctx.mult * rt.out
            if rt.frameless or not args:
                return rt.name
            return "%s(%s)" % (rt.name, ", ".join(args))
        return None

    def depth_arg(self, ctx, dmax, depth):
        """(text, bound) of a depth argument no larger than dmax."""
        if dmax <= 0:
            return ("0", 0)
        r = self.rng.random()
        counters = [v for v in ctx.vars if v.kind == COUNTER and v.name in ctx.ranges
                    and ctx.ranges[v.name][1] <= dmax and ctx.ranges[v.name][0] >= -5]
        if counters and r < 0.4:
            c = self.pick(counters)
            return (c.name, ctx.ranges[c.name][1])
        if r < 0.7 or dmax < 3:
            v = self.rng.randint(max(0, dmax // 2), dmax)
            return (str(v), v)
        mask = 1
        while mask * 2 <= dmax + 1:
            mask *= 2
        mask -= 1
        return ("(%s) & %d" % (self.int_expr(ctx, depth + 2), mask), mask)

    def call_expr(self, ctx, kind, depth):
        if depth > 2 or not self.chance(self.p_call * 1.5):
            return None
        return self.make_call(ctx, kind, depth)

    # -- statements ------------------------------------------------------------------

    def assign(self, ctx):
        r = self.rng.random()
        ints = self.vars_of(ctx, (INT,), writable=True)
        reals = self.vars_of(ctx, (REAL,), writable=True)
        if r < 0.08:
            s = self.record_assign(ctx, None, lambda: self.int_expr(ctx), lambda: self.real_expr(ctx))
            if s:
                return [s]
        if r < 0.15:
            arrs = self.vars_of(ctx, (IARR, CARR, RARR))
            if arrs:
                v = self.pick(arrs)
                lhs = self.element(ctx, v, 1)
                if v.kind == RARR:
                    return ["%s := %s" % (lhs, self.real_expr(ctx))]
                if v.kind == CARR:
                    return ["%s := %s" % (lhs, self.pick([
                        "^A + ((%s) & 15)" % self.int_expr(ctx, 1),
                        "^a + Abs(Rem((%s) / 26))" % self.int_expr(ctx, 1),
                        self.int_expr(ctx)]))]
                return ["%s := %s" % (lhs, self.int_expr(ctx))]
        if r < 0.2:
            refs = self.vars_of(ctx, (IREF, RREF))
            if refs:
                v = self.pick(refs)
                if v.kind == IREF:
                    return ["%s(0) := %s(0) + %s" % (v.name, v.name, self.int_expr(ctx, 1))]
                return ["%s(0) := %s" % (v.name, self.real_expr(ctx))]
        if reals and (r < 0.2 + self.p_real * 0.6 or not ints):
            v = self.pick(reals)
            e = self.real_expr(ctx)
            if ctx.mult > 1 and self.chance(0.5):
                # keep accumulators from overflowing
                e = self.pick(["Mod(%s + %s, 1.0E6)" % (v.name, e),
                               "%s * 0.5 + Sin(%s)" % (v.name, e),
                               "Mod(%s, 5.0E3)" % e])
            return ["%s := %s" % (v.name, e)]
        if ints:
            v = self.pick(ints)
            if ctx.mult > 1 and self.chance(0.4):
                return ["%s := %s %s %s" % (v.name, v.name, self.pick(["+", "-", "+", "*", "!", "|"]),
                                             self.int_expr(ctx, 1))]
            return ["%s := %s" % (v.name, self.int_expr(ctx))]
        return ["Text(0, \"-\")"]

    def record_assign(self, ctx, index, int_fn, real_fn):
        """A write of a record field, or of a whole record from another of its type."""
        recs = [v for v in ctx.vars if v.kind in (REC, RECARR)]
        if not recs:
            return None
        v = self.pick(recs)
        def ref(w):
            if w.kind == REC:
                return w.name
            return "%s(%s)" % (w.name, index(w) if index else self.index(ctx, w.dims[0], 1))
        if self.chance(0.15):
            same = [w for w in recs if w.rtype is v.rtype]
            return "%s := %s" % (ref(v), ref(self.pick(same)))
        path, kind = self.pick(v.rtype.paths())
        val = real_fn() if kind == REAL else int_fn()
        return "%s%s := %s" % (ref(v), path, val)

    def out_stmt(self, ctx):
        if self.out_used + ctx.mult > self.OUT_BUDGET:
            return None
        self.out_used += ctx.mult
        r = self.rng.random()
        if r < 0.45:
            return ["IntOut(0, %s); ChOut(0, ^ )" % self.int_expr(ctx)]
        if r < 0.7:
            return ["RlOut(0, %s); ChOut(0, ^ )" % self.real_expr(ctx)]
        if r < 0.8:
            return ["CrLf(0)"]
        if r < 0.85:
            return ["Text(0, \"%s\")" % self.pick(["x=", "ok ", "[", "] ", "s:", "n "])]
        if r < 0.9:
            return ["HexOut(0, %s); ChOut(0, ^ )" % self.int_expr(ctx)]
        if r < 0.95:
            return ["ChOut(0, ^A + ((%s) & 15))" % self.int_expr(ctx)]
        return ["Format(%d, %d)" % (self.pick([1, 2, 3, 5, 0, -1, 8]), self.pick([0, 1, 2, 3, 5, 6]))]

    def dump(self, ctx, label):
        """Print the scalars in sight (a checksum line)."""
        lines = ["Text(0, \"%s:\");" % label]
        for v in ctx.vars:
            if v.kind in (INT, COUNTER):
                lines.append("IntOut(0, %s); ChOut(0, ^ );" % v.name)
            elif v.kind == REAL:
                lines.append("RlOut(0, %s);" % v.name)
            elif v.kind == REC:
                for path, kind in v.rtype.paths():
                    lines.append(("RlOut(0, %s%s);" if kind == REAL else
                                  "IntOut(0, %s%s); ChOut(0, ^ );") % (v.name, path))
            elif v.kind == RECARR and self.chance(0.5):
                path, kind = self.pick(v.rtype.paths())
                lines.append(("RlOut(0, %s(%d)%s);" if kind == REAL else
                              "IntOut(0, %s(%d)%s); ChOut(0, ^ );") % (
                    v.name, self.rng.randint(0, v.dims[0] - 1), path))
            elif v.kind == SEG:
                e = "%s(%d, %d)" % (v.name, self.rng.randint(0, v.dims[0] - 1),
                                    self.rng.randint(0, v.seg_len - 1))
                lines.append(("RlOut(0, %s);" if v.seg_elem in ("real", "short") else
                              "IntOut(0, %s); ChOut(0, ^ );") % e)
            elif v.kind == CARR and v.code_data and self.use_str and self.chance(0.5):
                lines.append("Text(0, %s);" % v.name)
        if self.video is not None:
            for _ in range(3):
                lines.append("IntOut(0, ReadPix(%d, %d)); ChOut(0, ^ );" % (
                    self.rng.randint(0, 330), self.rng.randint(0, 210)))
        lines.append("CrLf(0)")
        self.out_used += ctx.mult * len(lines)
        # four items a line
        return [" ".join(lines[i:i + 4]) for i in range(0, len(lines), 4)]

    def free_counter(self, ctx):
        cs = [v for v in ctx.vars if v.kind == COUNTER and v.name not in ctx.busy
              and self.owned(ctx, v)]
        return self.pick(cs) if cs else None

    def owned(self, ctx, v):
        # loop counters belong to the routine (or main) that declares them
        own = ctx.routine.locals if ctx.routine else self.globals
        return v in own

    def loop_count(self, ctx, body_hint=20):
        left = self.budget_left(ctx)
        cap = max(1, left // max(1, ctx.mult * body_hint))
        r = self.rng.random()
        if r < 0.3:
            n = self.rng.randint(1, 10)
        elif r < 0.7:
            n = self.rng.randint(10, 200)
        elif r < 0.9:
            n = self.rng.randint(200, 3000)
        else:
            n = self.rng.randint(3000, 100000)
        return max(1, min(n, cap))

    def body(self, ctx, n_stmts, mult, in_loop=None):
        """The statements of a loop body or a branch, as lines."""
        saved = (ctx.mult, ctx.depth, ctx.in_loop)
        ctx.mult = ctx.mult * mult
        ctx.depth += 1
        if in_loop is not None:
            ctx.in_loop = in_loop
        lines = []
        for _ in range(n_stmts):
            for l in self.stmt(ctx):
                lines.append(l)
            lines[-1] += ";"
            if self.p_strmode and self.chance(self.p_strmode):
                # strings after this point end in a zero byte (or a high bit again)
                lines.append("string %d;" % self.rng.randint(0, 1))
        ctx.mult, ctx.depth, ctx.in_loop = saved
        return ["    " + l for l in lines]

    def for_stmt(self, ctx):
        k = self.free_counter(ctx)
        if k is None:
            return None
        n = self.loop_count(ctx)
        arrs = [v for v in ctx.vars if v.kind in (IARR, RARR, CARR) and len(v.dims) == 1]
        down = self.chance(0.25)
        arrs = [a for a in arrs if ctx.mult * a.dims[0] * 20 <= self.budget_left(ctx)]
        if arrs and self.chance(0.5):
            # over an array, sometimes one past its end
            a = self.pick(arrs)
            lo, hi = 0, a.dims[0] - 1
            if self.chance(self.p_error * 2) and not a.noover:
                hi += 1
        else:
            lo = self.rng.randint(-3, 3) if self.chance(0.3) else 0
            hi = lo + n - 1
        lim_lo, lim_hi = str(lo), str(hi)
        ctx.busy.add(k.name)
        ctx.ranges[k.name] = (lo, hi)
        nb = self.rng.randint(1, 3)
        body = self.body(ctx, nb, hi - lo + 1)
        del ctx.ranges[k.name]
        ctx.busy.discard(k.name)
        if down:
            head = "for %s := %s downto %s do [" % (k.name, lim_hi, lim_lo)
        else:
            head = "for %s := %s %s %s do [" % (k.name, lim_lo, self.pick(["to", "to", ","]), lim_hi)
        return [head] + body + ["]"]

    def while_stmt(self, ctx):
        k = self.free_counter(ctx)
        if k is None:
            return None
        n = self.loop_count(ctx)
        ctx.busy.add(k.name)
        ctx.ranges[k.name] = (0, n - 1)
        body = self.body(ctx, self.rng.randint(1, 3), n)
        del ctx.ranges[k.name]
        ctx.busy.discard(k.name)
        step = "    %s := %s + 1" % (k.name, k.name)
        return ["%s := 0;" % k.name, "while %s < %d do [" % (k.name, n)] + body + [step, "]"]

    def repeat_stmt(self, ctx):
        k = self.free_counter(ctx)
        if k is None:
            return None
        n = self.loop_count(ctx)
        ctx.busy.add(k.name)
        ctx.ranges[k.name] = (0, n - 1)
        body = self.body(ctx, self.rng.randint(1, 3), n)
        del ctx.ranges[k.name]
        ctx.busy.discard(k.name)
        return (["%s := 0;" % k.name, "repeat"] + body +
                ["    %s := %s + 1;" % (k.name, k.name), "until %s >= %d" % (k.name, n)])

    def loop_stmt(self, ctx):
        k = self.free_counter(ctx)
        if k is None:
            return None
        n = self.loop_count(ctx)
        ctx.busy.add(k.name)
        ctx.ranges[k.name] = (1, n)
        shape = self.rng.random()
        if shape < 0.5:
            body = self.body(ctx, self.rng.randint(1, 3), n, in_loop=True)
            lines = (["%s := 0;" % k.name, "loop [",
                      "    %s := %s + 1;" % (k.name, k.name),
                      "    if %s > %d then quit;" % (k.name, n)] + body + ["]"])
        elif shape < 0.75:
            body = self.body(ctx, self.rng.randint(1, 3), n, in_loop=True)
            lines = (["%s := 0;" % k.name, "loop [",
                      "    %s := %s + 1;" % (k.name, k.name)] + body +
                     ["    if %s >= %d then quit" % (k.name, n), "]"])
        else:
            # a quit out of a for loop inside the loop: the for's limit is dropped
            k2 = None
            ctx.busy.add(k.name)
            cs = [v for v in ctx.vars if v.kind == COUNTER and v.name not in ctx.busy
                  and self.owned(ctx, v)]
            if cs:
                k2 = self.pick(cs)
            if k2 is None:
                del ctx.ranges[k.name]
                ctx.busy.discard(k.name)
                return None
            m = self.rng.randint(2, 50)
            n = max(1, min(n, self.budget_left(ctx) // max(1, ctx.mult * m * 10)))
            ctx.ranges[k.name] = (1, n)
            ctx.busy.add(k2.name)
            ctx.ranges[k2.name] = (0, m - 1)
            body = self.body(ctx, self.rng.randint(1, 2), n * m, in_loop=True)
            del ctx.ranges[k2.name]
            ctx.busy.discard(k2.name)
            cond = "%s + %s > %d" % (k.name, k2.name, self.rng.randint(1, n + m))
            lines = (["%s := 0;" % k.name, "loop [",
                      "    %s := %s + 1;" % (k.name, k.name),
                      "    if %s > %d then quit;" % (k.name, n),
                      "    for %s := 0 to %d do [" % (k2.name, m - 1),
                      "        if %s then quit;" % cond]
                     + ["    " + l for l in body] + ["    ]", "]"])
        del ctx.ranges[k.name]
        ctx.busy.discard(k.name)
        return lines

    def if_stmt(self, ctx):
        c = self.cond(ctx)
        then = self.body(ctx, self.rng.randint(1, 3), 1)
        if self.chance(0.5):
            els = self.body(ctx, self.rng.randint(1, 2), 1)
            return ["if %s then [" % c] + then + ["] else ["] + els + ["]"]
        if self.chance(0.4) and len(then) == 1:
            return ["if %s then %s" % (c, then[0].strip().rstrip(";"))]
        return ["if %s then [" % c] + then + ["]"]

    def case_stmt(self, ctx):
        if self.chance(0.3):
            # case without a selector: conditions
            arms = []
            for _ in range(self.rng.randint(1, 3)):
                b = self.body(ctx, 1, 1)
                arms.append(["  %s: [" % self.cond(ctx)] + b + ["  ]"])
            lines = ["case of"]
            for i, a in enumerate(arms):
                lines += a
                if i < len(arms) - 1:
                    lines[-1] += ";"
            lines.append("other [")
            lines += self.body(ctx, 1, 1)
            lines.append("]")
            return lines
        sel = self.int_expr(ctx)
        if self.chance(0.6):
            sel = "(%s) & 7" % sel
        labels = list(range(8))
        self.rng.shuffle(labels)
        arms = []
        for _ in range(self.rng.randint(1, 4)):
            k = self.rng.randint(1, 2)
            labs, labels = labels[:k], labels[k:]
            if not labs:
                break
            b = self.body(ctx, self.rng.randint(1, 2), 1)
            arms.append(["  %s: [" % ", ".join(str(x) for x in labs)] + b + ["  ]"])
        lines = ["case %s of" % sel]
        for i, a in enumerate(arms):
            lines += a
            if i < len(arms) - 1:
                lines[-1] += ";"
        lines.append("other [")
        lines += self.body(ctx, 1, 1)
        lines.append("]")
        return lines

    def return_stmt(self, ctx):
        rt = ctx.routine
        if rt is None or ctx.depth == 0:
            return None
        c = self.cond(ctx)
        if rt.kind == "proc":
            return ["if %s then return" % c]
        if rt.kind == "rec":
            return ["if %s then return %s" % (c, rt.ret_var.name)]
        e = self.int_expr(ctx) if rt.kind == "int" else self.real_expr(ctx)
        return ["if %s then return %s" % (c, e)]

    def error_stmt(self, ctx):
        """A statement that may raise a run-time error."""
        ks = [v for v in ctx.vars if v.kind == COUNTER and v.name in ctx.ranges]
        k = self.pick(ks) if ks else None
        ints = self.vars_of(ctx, (INT,), writable=True)
        reals = self.vars_of(ctx, (REAL,), writable=True)
        if k is not None:
            lo, hi = ctx.ranges[k.name]
            z = self.rng.randint(lo, hi)
            zero = "%s - %d" % (k.name, z)      # zero on one pass
        else:
            zero = "%s - %s" % ((self.pick(ints).name,) * 2) if ints else "0"
        r = self.rng.random()
        if r < 0.25 and ints:
            v = self.pick(ints)
            return ["%s := %s + 1000 / (%s)" % (v.name, v.name, zero)]
        if r < 0.35 and ints and (self.scr or self.chance(0.3)):
            # a reservation the heap cannot take (error 2): too large, or negative
            v = self.pick(ints)
            return ["%s := Reserve(%s)" % (v.name, self.pick(
                ["$7FFF_FFFF", "2147483000", "-1", "-2147483648", "$7FFF_FFF0",
                 "(%s) + $7FFF_FF00" % zero, "(%s) - 1" % zero]))]
        segs = [s for s in ctx.vars if s.kind == SEG]
        if r < 0.38 and segs:
            # outside the segment: a fatal error
            s = self.pick(segs)
            vs = reals if s.seg_elem in ("real", "short") else ints
            if vs:
                return ["%s := %s(0, %s)" % (self.pick(vs).name, s.name, self.pick(
                    ["-1", "1_000_000", "%s - 1000" % (ks[0].name if ks else "0")]))]
        if not reals:
            return None
        v = self.pick(reals)
        forms = [
            "%s := %s + 1.0 / float(%s)" % (v.name, v.name, zero),
            "%s := Sqrt(float(%s)) + %s" % (v.name, zero, v.name),
            "%s := %s + Ln(float(%s))" % (v.name, v.name, zero),
            "%s := %s * 1.0E150 + 1.0" % (v.name, v.name),
            "%s := %s * 1.0E-160" % (v.name, v.name),
            "%s := Exp(float(%s) * 400.0)" % (v.name, zero),
            "%s := ATan2(float(%s), 0.0)" % (v.name, zero),
            "%s := %s + float(Fix(float(%s + 1) * 1.0E9))" % (v.name, v.name, zero),
        ]
        return [self.pick(forms)]

    def routine_named(self, ctx, call):
        name = call.split("(")[0]
        rts = list(ctx.routines)
        if ctx.routine is not None:
            rts += [ctx.routine, ctx.routine.partner, ctx.routine.up]
        for rt in rts:
            if rt is not None and rt.name == name:
                return rt
        return None

    def rec_target(self, ctx, rtype):
        """A record of the type to assign a record function's result to."""
        vs = [v for v in ctx.vars if v.kind in (REC, RECARR) and v.rtype is rtype]
        if not vs:
            return None
        v = self.pick(vs)
        if v.kind == REC:
            return v.name
        return "%s(%s)" % (v.name, self.index(ctx, v.dims[0], 1))

    def call_stmt(self, ctx, kinds=("proc", "int", "real", "rec")):
        kinds = list(kinds)
        self.rng.shuffle(kinds)
        for kind in kinds:
            if kind == "proc":
                c = self.make_call(ctx, "proc", 0)
                if c:
                    return [c]
                continue
            if kind == "rec":
                c = self.make_call(ctx, "rec", 0)
                if c:
                    rt = self.routine_named(ctx, c)
                    t = self.rec_target(ctx, rt.rtype) if rt else None
                    if t:
                        return ["%s := %s" % (t, c)]
                    return ["%s := %s" % (rt.ret_var.name, c)] if rt and rt is ctx.routine else None
                continue
            vs = self.vars_of(ctx, (INT,) if kind == "int" else (REAL,), writable=True)
            if not vs:
                continue
            c = self.make_call(ctx, kind, 0)
            if c:
                v = self.pick(vs)
                if self.chance(0.3):
                    op = "+" if self.chance(0.7) else "-"
                    if kind == "real":
                        return ["%s := Mod(%s %s %s, 1.0E6)" % (v.name, v.name, op, c)]
                    return ["%s := %s %s %s" % (v.name, v.name, op, c)]
                return ["%s := %s" % (v.name, c)]
        return None

    # -- segments, reserved memory, the remainder, strings, addresses ---------------

    def seg_value(self, ctx, v, depth=1):
        if v.seg_elem in ("real", "short"):
            return self.real_expr(ctx, depth)
        if v.seg_elem == "char" and self.chance(0.6):
            return "^a + ((%s) & 15)" % self.int_expr(ctx, depth)
        return self.int_expr(ctx, depth)

    def counted_loop(self, ctx, k, n, gen):
        """A for loop of k over 0 .. n-1 whose body gen makes (with k's range set)."""
        ctx.busy.add(k.name)
        ctx.ranges[k.name] = (0, n - 1)
        saved = ctx.mult
        ctx.mult *= n
        try:
            body = gen()
        finally:
            ctx.mult = saved
            del ctx.ranges[k.name]
            ctx.busy.discard(k.name)
        ctx.cost += ctx.mult * n * 3
        return "for %s := 0 to %d do %s" % (k.name, n - 1, body)

    def seg_stmt(self, ctx):
        """Elements of a segment array written, read, copied in a loop; a
        segment made larger."""
        segs = [v for v in ctx.vars if v.kind == SEG]
        if not segs:
            return None
        v = self.pick(segs)
        real = v.seg_elem in ("real", "short")
        x = self.rng.random()
        if x < 0.45:
            return ["%s := %s" % (self.seg_element(ctx, v, 1), self.seg_value(ctx, v))]
        if x < 0.65:
            if real:
                vs = self.vars_of(ctx, (REAL,), writable=True)
                if not vs:
                    return None
                t = self.pick(vs).name
                return ["%s := Mod(%s + %s, 1.0E6)" % (t, t, self.seg_element(ctx, v, 1))]
            vs = self.vars_of(ctx, (INT,), writable=True)
            if not vs:
                return None
            t = self.pick(vs).name
            return ["%s := %s %s %s" % (t, t, self.pick(["+", "-", "!", "|"]), self.seg_element(ctx, v, 1))]
        k = self.free_counter(ctx)
        if x < 0.92 and k is not None:
            # over the segment: from one slot (or array) to another, or a sum
            n = v.seg_len if self.chance(0.7) else self.rng.randint(1, v.seg_len)
            if ctx.mult * n * 4 > self.budget_left(ctx):
                return None
            def gen():
                j = self.rng.randint(0, v.dims[0] - 1)
                lhs = "%s(%d, %s)" % (v.name, j, k.name)
                same = [w for w in self.segs(ctx, real) if w.seg_len >= n]
                src = self.seg_element(ctx, self.pick(same), 2, k.name if self.chance(0.7) else None)
                if real:
                    return "%s := %s * 0.5 + %s" % (lhs, src, self.pick(["1.0", "float(%s)" % k.name,
                                                                           self.real_expr(ctx, 2)]))
                if v.seg_elem == "char":
                    return "%s := %s + %s" % (lhs, src, self.pick(["1", k.name]))
                return "%s := %s %s %s" % (lhs, src, self.pick(["+", "*", "-", "!"]), self.int_expr(ctx, 2))
            return [self.counted_loop(ctx, k, n, gen)]
        if getattr(v, "seg_own", False):
            # a new size no smaller than the one the generator counts on
            size = SEG_SIZE[v.seg_elem]
            p = (v.seg_len * size + 15) // 16
            return ["%s(%d) := ReallocMem(%s(%d), %d)" % (v.name, 0, v.name, 0, p * self.pick([1, 1, 2]))]
        return ["%s := %s" % (self.seg_element(ctx, v, 1), self.seg_value(ctx, v))]

    def heap_stmt(self, ctx):
        """Memory reserved on the heap, used as an array and given back."""
        if not self.scr:
            return None
        sm, si, sr, sc = (self.scr[w] for w in ("mark", "int", "real", "char"))
        k = self.free_counter(ctx)
        left = self.budget_left(ctx)
        n = self.pick([0, 1, 2, 3, 5, 8, 16, 64, 256, 1000])
        while n > 3 and ctx.mult * n * 4 > left:
            n //= 4
        if k is None:
            n = min(n, 3)
        ints = self.vars_of(ctx, (INT,), writable=True)
        reals = self.vars_of(ctx, (REAL,), writable=True)
        saved = ctx.no_calls
        ctx.no_calls = True       # a callee may use the same scratch variables
        try:
            parts = ["%s := GetHp" % sm.name]
            kind = self.pick(["int", "int", "real", "char"] if reals else ["int", "char"])
            if kind == "real" and n > 0:
                parts.append("%s := RlRes(%d)" % (sr.name, n))
                fill = lambda i: "%s(%s) := %s" % (sr.name, i, self.real_expr(ctx, 1))
                arr = sr
            elif kind == "char" and n > 0:
                parts.append("%s := Reserve(%d)" % (sc.name, n + 1))
                fill = lambda i: "%s(%s) := ^a + ((%s) & 15)" % (sc.name, i, self.int_expr(ctx, 1))
                arr = sc
            else:
                parts.append("%s := Reserve(%s)" % (si.name, self.pick(
                    ["%d * 4" % n, "%d * sizeof(int)" % n, "%d" % (n * 4)])))
                fill = lambda i: "%s(%s) := %s" % (si.name, i, self.int_expr(ctx, 1))
                arr = si
            if n == 0:
                # nothing reserved: the heap pointer has not moved
                if ints:
                    t = self.pick(ints).name
                    parts.append("%s := %s + (GetHp - %s) + (%s - %s)" % (t, t, arr.name, arr.name, sm.name))
            elif k is None:
                for i in range(n):
                    parts.append(fill(str(i)))
            else:
                parts.append(self.counted_loop(ctx, k, n, lambda: fill(k.name)))
            if n > 0:
                for _ in range(self.rng.randint(1, 2)):
                    i = self.index(ctx, n, 1)
                    if arr is sr and reals:
                        t = self.pick(reals).name
                        parts.append("%s := Mod(%s + %s(%s), 1.0E6)" % (t, t, arr.name, i))
                    elif arr is sc:
                        if self.out_used + ctx.mult > self.OUT_BUDGET:
                            break
                        self.out_used += ctx.mult
                        if self.chance(0.6):
                            # a string of its own: the last character marked in
                            # both conventions (bit 7 set, then a zero byte)
                            parts += ["%s(%d) := %s(%d) ! $80" % (sc.name, n - 1, sc.name, n - 1),
                                      "%s(%d) := 0" % (sc.name, n), "Text(0, %s)" % sc.name]
                            break
                        parts.append("ChOut(0, %s(%s))" % (sc.name, i))
                    elif ints:
                        t = self.pick(ints).name
                        parts.append("%s := %s + %s(%s)" % (t, t, arr.name, i))
            if ints and self.chance(0.3):
                t = self.pick(ints).name
                parts.append("%s := GetHp - %s" % (t, sm.name))      # what is reserved
            if ctx.routine is None or ctx.mult * n > 20000 or self.chance(0.8):
                parts.append("SetHp(%s)" % sm.name)
        finally:
            ctx.no_calls = saved
        ctx.cost += ctx.mult * (len(parts) + n)
        return ["["] + ["    %s;" % p for p in parts] + ["]"]

    DIVIDE_BY = ["2", "4", "8", "16", "1024", "$4000_0000", "-2", "-4", "-8", "-1", "1",
                 "$8000_0000", "3", "-7", "10", "65536", "-65536"]

    def rem_stmt(self, ctx):
        """A division, then its remainder read with Rem(0) (after a call, in a loop,
        after a branch)."""
        ints = self.vars_of(ctx, (INT,), writable=True)
        if not ints:
            return None
        v, w = self.pick(ints).name, self.pick(ints).name
        def dividend():
            return self.pick(["%s" % self.int_expr(ctx, 1), "-%s" % self.int_atom(ctx, 2),
                              "(%s - %d)" % (self.int_atom(ctx, 2), self.rng.randint(1, 3000)),
                              "(%s ! $8000_0000)" % self.int_atom(ctx, 2)])
        def divisor():
            if self.chance(0.6):
                return self.pick(self.DIVIDE_BY)
            ks = [c for c in ctx.vars if c.kind == COUNTER and c.name in ctx.ranges
                  and ctx.ranges[c.name][0] >= 0]
            if ks and self.chance(0.3):
                return "(%s + 1)" % self.pick(ks).name
            return self.safe_divisor(ctx, 1)
        rd = self.pick(["Rem(0)", "rem(0)", "Rem(%s)" % self.int_atom(ctx, 2)])
        x = self.rng.random()
        if x < 0.4:
            return ["[%s := %s / %s; %s := %s + %s]" % (v, dividend(), divisor(), w, w, rd)]
        if x < 0.6:
            # the remainder left by a callee's division (or by the caller's before it)
            c = self.make_call(ctx, "int", 1)
            if c:
                pre = "%s := %s / %s; " % (v, dividend(), divisor()) if self.chance(0.5) else ""
                return ["[%s%s := %s; %s := %s + %s]" % (pre, v, c, w, w, rd)]
        if x < 0.75:
            return ["[if %s then %s := %s / %s else %s := %s / %s; %s := %s ! %s]" % (
                self.cond(ctx, 1), v, dividend(), divisor(), v, dividend(), divisor(), w, w, rd)]
        k = self.free_counter(ctx)
        if k is None:
            return ["%s := %s / %s + %s" % (v, dividend(), divisor(), rd)]
        n = max(1, min(self.rng.choice([3, 16, 100, 1000]), self.budget_left(ctx) // max(1, ctx.mult * 6)))
        off = self.rng.randint(0, n)
        d = divisor()
        return [self.counted_loop(ctx, k, n, lambda: "[%s := (%s - %d) / %s; %s := %s + %s]" % (
            v, k.name, off, d, w, w, rd))]

    def str_stmt(self, ctx):
        """Strings: output of string constants and variables, their bytes read
        and written."""
        strs = [v for v in ctx.vars if v.kind == CARR and v.code_data]
        x = self.rng.random()
        if self.out_used + ctx.mult > self.OUT_BUDGET:
            return None
        if not strs or x < 0.2:
            self.out_used += ctx.mult
            return ["Text(%s, \"%s\")" % (self.pick(["0", "0", "1"]), self.pick(
                ["ab^^c", "q^\"q", "tab^Ix", "A^M^Jz", "", " ", "xyz ", "[^@]", "end^I"]))]
        v = self.pick(strs)
        if x < 0.45:
            self.out_used += ctx.mult
            return ["Text(%s, %s)" % (self.pick(["0", "0", "1"]), v.name)]
        if x < 0.6:
            self.out_used += ctx.mult
            return ["ChOut(0, %s(%s))" % (v.name, self.index(ctx, v.dims[0], 1))]
        if x < 0.85:
            i, j = self.index(ctx, v.dims[0], 1), self.index(ctx, v.dims[0], 1)
            return ["%s(%s) := %s" % (v.name, i, self.pick(
                ["%s(%s) + 1" % (v.name, j), "%s(%s) ! $20" % (v.name, j), "^a + ((%s) & 15)" %
                 self.int_expr(ctx, 1), "%s(%s) - 1" % (v.name, j)]))]
        k = self.free_counter(ctx)
        n = v.dims[0]
        if k is None or self.out_used + ctx.mult * n > self.OUT_BUDGET:
            return None
        self.out_used += ctx.mult * n
        return [self.counted_loop(ctx, k, n, lambda: "ChOut(0, %s(%s))" % (v.name, k.name))]

    def ptr_stmt(self, ctx):
        """An array variable set to another array's address (from an address function)."""
        ptrs = [v for v in ctx.vars if v.ptr]
        if not ptrs:
            return None
        v = self.pick(ptrs)
        funcs = [rt for rt in ctx.routines if rt.addr_len >= v.dims[0]]
        if funcs and not ctx.no_calls and self.chance(0.7):
            rt = self.pick(funcs)
            if ctx.mult * rt.cost <= self.budget_left(ctx):
                args = self.args_for(ctx, rt, 0)
                if args is not None:
                    ctx.cost += ctx.mult * rt.cost
                    return ["%s := %s(%s)" % (v.name, rt.name, ", ".join(args))]
        arrs = [a for a in self.globals if a.kind == IARR and len(a.dims) == 1 and not a.ptr
                and not a.code_data and a.dims[0] >= v.dims[0]]
        if not arrs:
            return None
        a = self.pick(arrs)
        off = self.rng.randint(0, a.dims[0] - v.dims[0])
        return ["%s := %s" % (v.name, a.name if off == 0 and self.chance(0.5) else
                              "addr %s(%d)" % (a.name, off))]

    def stmt(self, ctx):
        ctx.cost += 2 * ctx.mult     # what one statement runs, roughly
        shallow = ctx.depth < self.max_depth
        choices = [
            (30, self.assign),
            (8, self.out_stmt),
            (14 if shallow else 0, self.for_stmt),
            (self.p_kernel if shallow else 0, self.kernel),
            (self.p_kernel / 5 if shallow else 0, self.irregular_while),
            (7 if shallow else 0, lambda c: self.pick(
                [self.while_stmt, self.repeat_stmt, self.loop_stmt])(c)),
            (10 if ctx.depth < 4 else 0, self.if_stmt),
            (5 if shallow else 0, self.case_stmt),
            (40 * self.p_call, self.call_stmt),
            (3 if ctx.routine is not None else 0, self.return_stmt),
            (3 if ctx.in_loop else 0, lambda c: ["if %s then quit" % self.cond(c)]),
            (100 * self.p_error, self.error_or_trap),
            (6 if self.use_seg else 0, self.seg_stmt),
            (5 if self.scr else 0, self.heap_stmt),
            (60 * self.p_rem, self.rem_stmt),
            (4 if self.use_str else 0, self.str_stmt),
            (4 if self.addr_funcs else 0, self.ptr_stmt),
        ]
        total = sum(w for w, _ in choices)
        for _ in range(4):
            x = self.rng.random() * total
            for w, f in choices:
                if x < w:
                    s = f(ctx)
                    if s:
                        return s
                    break
                x -= w
        return self.assign(ctx)

    def error_or_trap(self, ctx):
        s = self.error_stmt(ctx)
        if s and self.trap_mode == "toggle" and self.chance(0.5):
            return ["Trap(0); " + s[0] + "; IntOut(0, GetErr); Trap($7FFF)"]
        return s

    # -- tight loops ------------------------------------------------------------------
    #
    # Small straight-line loop bodies over a few scalars, arrays indexed by the
    # counter, inline intrinsics and calls of short routines: the loops whose
    # variables native code keeps in registers across passes.

    EXTREMES = ["1.0E300", "1.0E-300", "1.7E308", "2.3E-308", "1.0E154", "1.0E-154",
                "8.9E307", "-1.0E300", "4.0E-320", "1.0E-310"]

    DIVISORS = ["2", "3", "4", "7", "8", "10", "16", "-2", "-4", "-8", "1", "-1", "65536",
                "1073741824", "-2147483648", "1000"]

    def k_index(self, ctx, kv, a):
        """An index of a for a read: the counter's, a constant or a variable's."""
        for arr, idx in kv[2]:
            if arr is a and self.chance(0.6):
                return idx
        size = a.dims[0]
        mk = 1
        while mk * 2 <= size:
            mk *= 2
        if self.chance(0.5):
            return str(self.rng.randint(0, size - 1))
        others = [v for v in ctx.vars if v.kind in (INT, COUNTER) and v not in kv[0]
                  and v is not kv[3]]
        if others:
            # a row: read through an index the loop does not change
            return "%s & %d" % (self.pick(others).name, mk - 1)
        return "0"

    def k_rec_index(self, ctx, kv, v):
        """An index of the record array v inside a tight loop."""
        k = kv[3]
        lo, hi = ctx.ranges.get(k.name, (0, 0))
        size = v.dims[0]
        if 0 <= lo and hi < size and self.chance(0.7):
            return k.name
        mk = 1
        while mk * 2 <= size:
            mk *= 2
        return "%s & %d" % (k.name, mk - 1)

    def k_element(self, ctx, kv, kinds):
        """An element of an array of one of the kinds: of the arrays the loop
        indexes, else of any one-dimensional one (None: there is none)."""
        arrs = kv[2]
        es = [a for a in arrs if a[0].kind in kinds]
        if es:
            a, idx = self.pick(es)
            return "%s(%s)" % (a.name, idx)
        es = [v for v in ctx.vars if v.kind in kinds and len(v.dims) == 1]
        if es:
            a = self.pick(es)
            return "%s(%s)" % (a.name, self.k_index(ctx, kv, a))
        return None

    def k_seg(self, ctx, kv, real):
        """An element of a segment array inside a tight loop (None: there is none)."""
        segs = self.segs(ctx, real)
        if not segs:
            return None
        v = self.pick(segs)
        k = kv[3]
        lo, hi = ctx.ranges.get(k.name, (0, 0))
        if 0 <= lo and hi < v.seg_len and self.chance(0.7):
            idx = k.name
        else:
            mk = 1
            while mk * 2 <= v.seg_len:
                mk *= 2
            idx = "%s & %d" % (k.name, mk - 1)
        return "%s(%d, %s)" % (v.name, self.rng.randint(0, v.dims[0] - 1), idx)

    def k_record_or_seg(self, ctx, kv, depth, r, real):
        """A record field (r below 0.06, or 0.08 for reals) or a segment element
        (below 0.14, or 0.16), else None."""
        if r < (0.08 if real else 0.06):
            f = self.field(ctx, REAL if real else INT, depth, lambda v: self.k_rec_index(ctx, kv, v))
            if f:
                return f
        if self.use_seg and r < (0.16 if real else 0.14):
            return self.k_seg(ctx, kv, real)
        return None

    def k_int(self, ctx, kv, depth=0):
        ints, reals, arrs, k = kv
        r = self.rng.random()
        e = self.k_record_or_seg(ctx, kv, depth, r, False)
        if e:
            return e
        if self.p_rem and self.chance(self.p_rem):
            return "Rem(0)"
        if self.p_edge and self.chance(self.p_edge):
            x = self.pick(ints + [k]).name
            return self.pick(["(%s * 65537)" % x, "(%s << %d)" % (x, self.rng.randint(29, 70)),
                              "(%s ->> %d)" % (x, self.rng.randint(30, 70)), "(%s - $8000_0000)" % x,
                              "(%s < $8000_0000)" % x, "((%s ! $8000_0000) / -1)" % x,
                              "((-%s) / %s)" % (x, self.pick(["4", "8", "-2", "$8000_0000"]))])
        if depth >= 2 or r < 0.35:
            x = self.rng.random()
            if x < 0.45 and ints:
                return self.pick(ints).name
            if x < 0.6:
                return k.name
            if x < 0.75:
                e = self.k_element(ctx, kv, (IARR, CARR))
                if e:
                    return e
            if x < 0.82:
                c = self.leaf_call(ctx, kv, "int", depth)
                if c:
                    if self.p_rem and self.chance(0.4):
                        return "(%s + Rem(0))" % c       # the callee's remainder
                    return c
            return str(self.rng.randint(0, 9) if self.chance(0.7) else self.rng.randint(10, 999))
        sub = lambda: self.k_int(ctx, kv, depth + 1)
        if r < 0.6:
            return "%s %s %s" % (sub(), self.pick(["+", "-", "+", "*"]), sub())
        if r < 0.66:
            d = self.DIVISORS + ["(%s ! 1)" % sub()]
            if self.trap_mode == "off" or self.chance(self.p_error):
                d.append(sub())     # may be 0
            return "%s / %s" % (sub(), self.pick(d))
        if r < 0.72:
            return "%s(%s / %s)" % (self.pick(["Rem", "rem"]), sub(),
                                    self.pick(self.DIVISORS + ["(%s ! 1)" % sub()]))
        if r < 0.76:
            return "%s(%s)" % (self.pick(["Abs", "abs", "sq", "sqrt"]), sub())
        if r < 0.8:
            return "(%s %s %s)" % (sub(), self.pick(["&", "!", "|", "<<", "->>", ">>"]),
                                   self.pick(["1", "3", "7", "$FF", sub()]))
        if r < 0.86 and reals:
            return "%s(Mod(%s, 1.0E6))" % (self.pick(["fix", "Fix"]), self.k_real(ctx, kv, depth + 1))
        if r < 0.9:
            return "(%s %s %s)" % (sub(), self.pick(["<", ">", "=", "#"]), sub())
        return sub()

    def k_real(self, ctx, kv, depth=0):
        ints, reals, arrs, k = kv
        r = self.rng.random()
        e = self.k_record_or_seg(ctx, kv, depth, r, True)
        if e:
            return e
        if depth >= 2 or r < 0.35:
            x = self.rng.random()
            if x < 0.45 and reals:
                return self.pick(reals).name
            if x < 0.6:
                return "%s(%s)" % (self.pick(["float", "Float"]), self.pick([k] + ints).name)
            if x < 0.75:
                e = self.k_element(ctx, kv, (RARR,))
                if e:
                    return e
            if x < 0.78 and reals:
                v = self.pick(reals)
                return "%s * %s" % (v.name, v.name)      # a square
            if x < 0.82:
                c = self.leaf_call(ctx, kv, "real", depth)
                if c:
                    return c
            if self.extreme and self.chance(0.5):
                return self.pick(self.EXTREMES)
            return self.pick(["0.5", "1.5", "2.0", "0.001", "3.25", "100.0", "1.0E3"])
        sub = lambda: self.k_real(ctx, kv, depth + 1)
        if r < 0.6:
            return "%s %s %s" % (sub(), self.pick(["+", "-", "*", "+"]), sub())
        if r < 0.66:
            if self.chance(0.3):
                # a constant divided by a word just converted
                return "%s / float(%s)" % (self.pick(["1.0", "3.0", "1.0E-280", "1.0E280", "-7.5",
                                                      "1.0E300", "2.0E-300"]),
                                           self.pick([k] + ints).name if ints or k else "1")
            return "%s / %s" % (sub(), self.pick(["3.0", "(RlAbs(%s) + 1.0)" % sub(),
                                                  "(float(%s) + 0.5)" % k.name, "2.0", "0.5"]))
        if r < 0.7 and (self.trap_mode == "off" or self.chance(self.p_error)):
            fn = self.pick(["Sqrt(%s)", "Ln(%s)", "Exp(%s)", "%s / 0.0", "ASin(%s)", "sqrt(%s)",
                            "Log(%s)", "%s * 1.0E200", "%s * 1.0E-200", "Pow(%s, 0.5)",
                            "ATan2(%s, 0.0)", "Mod(%s, 0.0)"])
            return fn % sub()
        if r < 0.9:
            fn = self.pick(["Sqrt(RlAbs(%s))", "Sin(%s)", "Cos(%s)", "Ln(RlAbs(%s) + 1.0)",
                            "Exp(Sin(%s))", "Mod(%s, 10.0)", "ATan2(%s, 1.0)", "RlAbs(%s)",
                            "abs(%s)", "sqrt(RlAbs(%s))", "Floor(%s)", "Ceil(%s)", "sq(Cos(%s))",
                            "Log(RlAbs(%s) + 1.0)", "Tan(Sin(%s))", "Pow(RlAbs(Sin(%s)), 1.5)",
                            "-%s"])
            return fn % sub()
        return sub()

    def leaf_call(self, ctx, kv, kind, depth):
        if depth > 1:
            return None
        leaves = [rt for rt in ctx.routines if rt.kind == kind and rt.leaf and not rt.rec
                  and not any(p.kind in (IREF, RREF) for p in rt.params)]
        if not leaves:
            return None
        rt = self.pick(leaves)
        args = []
        for p in rt.params:
            args.append(self.k_int(ctx, kv, depth + 1) if p.kind == INT else self.k_real(ctx, kv, depth + 1))
        ctx.cost += ctx.mult * rt.cost
        return "%s(%s)" % (rt.name, ", ".join(args)) if args else rt.name

    def k_cond(self, ctx, kv):
        ints, reals, arrs, k = kv
        if reals and self.chance(0.4):
            # every relation on reals, NaN included where the program makes one
            return "%s %s %s" % (self.k_real(ctx, kv, 1),
                                 self.pick(["<", ">", "<=", ">=", "=", "#"]),
                                 self.k_real(ctx, kv, 1))
        c = "%s %s %s" % (self.k_int(ctx, kv, 1), self.pick(["<", ">", "<=", ">=", "=", "#"]),
                          self.k_int(ctx, kv, 1))
        x = self.rng.random()
        w = self.pick([k] + ints).name
        if x < 0.12:
            return "%s & %s" % (w, self.pick(["1", "4", "$80", "(%s)" % c]))  # any word, not a boolean
        if x < 0.24:
            return "(%s) %s %s" % (c, self.pick(["&", "!", "and", "or"]), w)
        if x < 0.3:
            return "not %s" % w
        if self.chance(0.2):
            c = "(%s) %s (%s %s %d)" % (c, self.pick(["&", "!"]), self.pick([k] + ints).name,
                                        self.pick(["<", ">"]), self.rng.randint(0, 50))
        return c

    def k_stmt(self, ctx, kv, depth=0):
        """One statement of a tight loop's body."""
        ints, reals, used, k = kv
        x = self.rng.random()
        if self.video is not None and self.chance(0.3):
            xs = self.pick([k.name, "%s * 3" % k.name, "(%s) & 511" % self.k_int(ctx, kv, 1),
                            "%s - 20" % k.name, "%s / 2" % k.name])
            ys = self.pick([k.name, "(%s) & 255" % self.k_int(ctx, kv, 1), "%d" % self.rng.randint(-5, 210),
                            "%s / 7" % k.name])
            c = self.pick(["%s" % k.name, "(%s)" % self.k_int(ctx, kv, 1), str(self.rng.randint(0, 15))])
            if self.chance(0.15):
                return "[Move(%s, %s); Line(%s, %s, %s)]" % (ys, xs, xs, ys, c)
            return "Point(%s, %s, %s)" % (xs, ys, c)
        if x < 0.35 and ints:
            v = self.pick(ints)
            op = self.pick(["%s + %s", "%s - %s", "%s * 3 + %s", "%s ! %s", "%s + %s / 3",
                            "%s | %s", "%s + %s", "(%s + %s) & $FFFF"])
            return "%s := %s" % (v.name, op % (v.name, self.k_int(ctx, kv)))
        if x < 0.65 and reals:
            v = self.pick(reals)
            op = self.pick(["%s + %s", "%s * 0.5 + %s", "Mod(%s + %s, 1000.0)", "%s - %s",
                            "%s * 0.999 + %s"])
            return "%s := %s" % (v.name, op % (v.name, self.k_real(ctx, kv)))
        if x < 0.72 and any(v.kind in (REC, RECARR) for v in ctx.vars):
            return self.record_assign(ctx, lambda v: self.k_rec_index(ctx, kv, v),
                                      lambda: self.k_int(ctx, kv), lambda: self.k_real(ctx, kv))
        if x < 0.74 and self.use_seg:
            real = self.chance(0.5)
            e = self.k_seg(ctx, kv, real)
            if e:
                if real:
                    return "%s := %s" % (e, self.k_real(ctx, kv))
                return "%s := %s" % (e, self.k_int(ctx, kv))
        if x < 0.77 and used:
            a, idx = self.pick(used)
            if a.kind == RARR:
                val = self.k_real(ctx, kv)
            elif a.kind == CARR:
                val = "^A + ((%s) & 15)" % self.k_int(ctx, kv)
            else:
                val = self.k_int(ctx, kv)
            return "%s(%s) := %s" % (a.name, idx, val)
        if x < 0.86:
            procs = [rt for rt in ctx.routines if rt.kind == "proc" and rt.leaf and not rt.rec]
            if procs:
                rt = self.pick(procs)
                args = []
                for p in rt.params:
                    if p.kind == INT:
                        args.append(self.k_int(ctx, kv))
                    elif p.kind == REAL:
                        args.append(self.k_real(ctx, kv))
                    elif p.kind == IREF:
                        # often a variable the loop keeps in a register
                        iv = ints or self.vars_of(ctx, (INT,), True)
                        if not iv:
                            return None
                        args.append("addr " + self.pick(iv).name)
                    else:
                        rv = reals or self.vars_of(ctx, (REAL,), True)
                        if not rv:
                            return None
                        args.append("@" + self.pick(rv).name)
                ctx.cost += ctx.mult * rt.cost
                return "%s(%s)" % (rt.name, ", ".join(args)) if args else rt.name
        if x < 0.9 and depth == 0 and (ints or reals):
            # a short case or if inside the body
            if self.chance(0.5) and ints:
                v = self.pick(ints)
                return ("case %s & 3 of 0: %s := %s; 1, 2: %s := %s other %s := %s" % (
                    self.pick([k] + ints).name, v.name, self.k_int(ctx, kv), v.name,
                    self.k_int(ctx, kv), v.name, self.k_int(ctx, kv)))
            a = self.k_stmt(ctx, kv, depth + 1)
            if not a:
                return None
            b = self.k_stmt(ctx, kv, depth + 1) if self.chance(0.4) else None
            if b:
                return "if %s then %s else %s" % (self.k_cond(ctx, kv), a, b)
            return "if %s then %s" % (self.k_cond(ctx, kv), a)
        if x < 0.94 and self.p_error:
            e = self.error_stmt(ctx)
            return e[0] if e else None
        if x < 0.98 and self.out_used + ctx.mult <= self.OUT_BUDGET:
            # output from inside the loop
            self.out_used += ctx.mult
            dev = self.pick(["0", "0", "1"])
            f = self.rng.random()
            if f < 0.35:
                return "[IntOut(%s, %s); ChOut(%s, ^ )]" % (dev, self.k_int(ctx, kv), dev)
            if f < 0.55 and (reals or self.p_real > 0.2):
                return "RlOut(%s, %s)" % (dev, self.k_real(ctx, kv))
            if f < 0.7:
                return "HexOut(%s, %s)" % (dev, self.k_int(ctx, kv))
            if f < 0.8:
                return "ChOut(%s, ^a + ((%s) & 15))" % (dev, self.k_int(ctx, kv))
            if f < 0.9:
                return "Text(%s, \"%s\")" % (dev, self.pick(["-", "ab", " ", "xyz"]))
            return "CrLf(%s)" % dev
        if ints:
            return "%s := %s" % (self.pick(ints).name, self.k_int(ctx, kv))
        return None

    def irregular_while(self, ctx):
        """A while loop whose limit moves and whose step varies, over an array."""
        k = self.free_counter(ctx)
        if k is None:
            return None
        ctx.busy.add(k.name)
        lim = self.free_counter(ctx)
        ctx.busy.discard(k.name)
        arrs = [v for v in ctx.vars if v.kind in (IARR, RARR, CARR) and len(v.dims) == 1]
        ints = self.vars_of(ctx, (INT,), writable=True)
        reals = self.vars_of(ctx, (REAL,), writable=True)
        if lim is None or not arrs or not ints:
            return None
        a = self.pick(arrs)
        size = a.dims[0]
        if size < 4 or ctx.mult * size * 8 > self.budget_left(ctx):
            return None
        n = self.rng.randint(1, size - 2)
        grow = self.rng.randint(1, size - n)
        if self.p_error and self.chance(0.5) and not a.noover:
            grow += 1     # one past the end: the variable after the array
        at = self.rng.randint(0, n - 1)
        step = self.pick([1, 1, 1, 2, 3])
        self.rng.shuffle(ints)
        kv = (ints[:3], reals[:2], [(a, k.name)], k)
        ctx.busy.update((k.name, lim.name))
        ctx.ranges[k.name] = (0, size - 1)
        saved = ctx.mult
        ctx.mult *= size
        if a.kind == RARR:
            val = self.k_real(ctx, kv)
        elif a.kind == CARR:
            val = "^A + ((%s) & 15)" % self.k_int(ctx, kv)
        else:
            val = self.k_int(ctx, kv)
        body = ["    %s(%s) := %s;" % (a.name, k.name, val)]
        for _ in range(self.rng.randint(0, 2)):
            st = self.k_stmt(ctx, kv)
            if st:
                body.append("    %s;" % st)
        ctx.mult = saved
        ctx.cost += ctx.mult * size * (3 + len(body))
        del ctx.ranges[k.name]
        ctx.busy.difference_update((k.name, lim.name))
        return (["%s := %d;" % (lim.name, n), "%s := 0;" % k.name,
                 "while %s < %s do [" % (k.name, lim.name)] + body +
                ["    if %s = %d then %s := %s + %d;" % (k.name, at, lim.name, lim.name, grow),
                 "    %s := %s + %d" % (k.name, k.name, step), "]"])

    def kernel(self, ctx):
        k = self.free_counter(ctx)
        if k is None:
            return None
        ints = self.vars_of(ctx, (INT,), writable=True)
        reals = self.vars_of(ctx, (REAL,), writable=True)
        arrs = [v for v in ctx.vars if v.kind in (IARR, RARR, CARR) and len(v.dims) == 1]
        arrs2 = [v for v in ctx.vars if v.kind in (IARR, RARR) and len(v.dims) == 2]
        self.rng.shuffle(ints)
        self.rng.shuffle(reals)
        ints = ints[:self.pick([1, 2, 3, 4, 6])]
        reals = reals[:self.pick([0, 1, 2, 3, 7])]
        if not ints and not reals:
            return None
        left = self.budget_left(ctx)
        # a loop nest over a two-dimensional array
        k2 = None
        if arrs2 and self.chance(0.3):
            ctx.busy.add(k.name)
            k2 = self.free_counter(ctx)
            ctx.busy.discard(k.name)
        if k2 is not None:
            a2 = self.pick(arrs2)
            n, m = a2.dims
            if ctx.mult * n * m * 12 > left:
                return None
            lo, hi = 0, n - 1
        else:
            n = self.pick([2, 3, 10, 64, 100, 1000, 5000, 20000, 100000])
            n = max(1, min(n, left // max(1, ctx.mult * 12)))
            lo = 0 if self.chance(0.8) else self.rng.randint(1, 3)
            if arrs and self.chance(0.5):
                a = self.pick(arrs)
                n = a.dims[0]
                lo = 0
                if self.chance(self.p_error * 3) and not a.noover:
                    n += 1          # one past the end: the next variable in memory
                if ctx.mult * n * 12 > left:
                    return None
            hi = lo + n - 1
        used = []
        for a in self.rng.sample(arrs, min(len(arrs), self.rng.randint(0, 2))):
            size = a.dims[0]
            if lo >= 0 and (hi < size or (hi == size and self.p_error and not a.noover)):
                used.append((a, k.name))
            else:
                mk = 1
                while mk * 2 <= size:
                    mk *= 2
                used.append((a, "%s & %d" % (k.name, mk - 1) if mk > 1 else "0"))
        passes = n
        if k2 is not None:
            used.append((a2, "%s, %s" % (k.name, k2.name)))
            passes = n * m
        kv = (ints, reals, used, k)
        ctx.busy.add(k.name)
        ctx.ranges[k.name] = (lo, hi)
        if k2 is not None:
            ctx.busy.add(k2.name)
            ctx.ranges[k2.name] = (0, m - 1)
        saved = ctx.mult
        ctx.mult *= passes
        body = []
        for _ in range(self.rng.randint(1, 5)):
            st = self.k_stmt(ctx, kv)
            if st:
                body.append(st)
        if not body:
            body.append("%s := %s + 1" % (ints[0].name, ints[0].name) if ints else
                        "%s := %s + 0.5" % (reals[0].name, reals[0].name))
        if self.chance(0.4):
            # the body ends in an if without else
            if ints and self.chance(0.6):
                v = self.pick(ints)
                body.append("if %s > %d then %s := %s - %d" % (
                    v.name, self.pick([100, 1000, 99999]), v.name, v.name, self.pick([7, 1000, 12345])))
            elif reals:
                v = self.pick(reals)
                body.append("if %s > %s then %s := %s * 0.5" % (
                    v.name, self.pick(["10.0", "1000.0"]), v.name, v.name))
        ctx.mult = saved
        ctx.cost += ctx.mult * passes * (2 + len(body))
        del ctx.ranges[k.name]
        ctx.busy.discard(k.name)
        if k2 is not None:
            del ctx.ranges[k2.name]
            ctx.busy.discard(k2.name)
            body = ["    %s;" % b for b in body]
            return (["for %s := 0 to %d do [" % (k.name, n - 1),
                     "    for %s := 0 to %d do [" % (k2.name, m - 1)] +
                    ["    " + b for b in body] + ["    ]", "]"])
        body = ["    %s;" % b for b in body]
        shape = self.rng.random()
        if shape < 0.55:
            if self.chance(0.2):
                return ["for %s := %d downto %d do [" % (k.name, hi, lo)] + body + ["]"]
            return ["for %s := %d to %d do [" % (k.name, lo, hi)] + body + ["]"]
        if shape < 0.75:
            return (["%s := %d;" % (k.name, lo), "while %s <= %d do [" % (k.name, hi)] + body +
                    ["    %s := %s + 1" % (k.name, k.name), "]"])
        if shape < 0.88:
            return (["%s := %d;" % (k.name, lo), "repeat"] + body +
                    ["    %s := %s + 1;" % (k.name, k.name), "until %s > %d" % (k.name, hi)])
        return (["%s := %d;" % (k.name, lo), "loop [", "    if %s > %d then quit;" % (k.name, hi)] +
                body + ["    %s := %s + 1" % (k.name, k.name), "]"])

    # -- short routines -----------------------------------------------------------------

    def leaf_routine(self, level, outer_vars, callable_):
        """A short routine (a handful of instructions) of the kind compiled into callers."""
        r = self.rng
        kind = r.choice(["int", "int", "real", "proc"] if self.p_real > 0.2 else ["int", "int", "proc"])
        rec = None
        if kind != "proc" and r.random() < 0.25:
            rec = r.choice(["linear", "linear", "tree"])
        elif kind == "proc" and r.random() < 0.15:
            rec = "tree"            # the shape of a towers-of-Hanoi procedure
        rt = Routine(self.name({"proc": "P", "int": "F", "real": "G"}[kind]), kind, level)
        rt.leaf = True
        rt.rec = rec
        if rec:
            rt.params.append(Var(self.name("D"), INT, readonly=True))
            rt.max_depth = r.choice([2000, 3000]) if rec == "linear" else r.choice([10, 14, 16])
        for _ in range(r.choice([0, 1, 1, 2, 2, 3]) if not rec else r.choice([0, 1, 1])):
            if kind == "proc" and r.random() < 0.25:
                rt.params.append(Var(self.name("Q"), IREF if r.random() < 0.7 or self.p_real < 0.2 else RREF))
            elif kind == "real" or (self.p_real > 0.2 and r.random() < 0.3):
                rt.params.append(Var(self.name("R"), REAL))
            else:
                rt.params.append(Var(self.name("I"), INT))
        for p in rt.params:
            p.is_param = True
        # a routine that keeps state: locals, writes of its parameters
        stateful = not rec and rt.params and r.random() < 0.4
        if stateful:
            rt.locals.append(Var(self.name("T"), INT))
            if kind == "real" or r.random() < 0.3:
                rt.locals.append(Var(self.name("U"), REAL))
            for v in rt.locals:
                v.is_param = False
        if not rt.params and not rt.locals:
            rt.frameless = True
        vis = [v for v in outer_vars if v.kind in (INT, REAL, COUNTER)] + \
              [p for p in rt.params if p.kind in (INT, REAL)] + rt.locals
        garrs = [v for v in outer_vars if v.kind in (IARR, RARR) and len(v.dims) == 1
                 and not v.code_data]
        ctx = Ctx(rt, vis, [c for c in callable_ if c.leaf and not c.rec])
        ctx.mult = 1
        ints = [v for v in vis if v.kind in (INT, COUNTER)]
        reals = [v for v in vis if v.kind == REAL]
        ints_w = [v for v in vis if v.kind == INT and not v.readonly]
        reals_w = [v for v in vis if v.kind == REAL]
        kv = (ints_w, reals, [], Var("0", INT))
        # atoms of the leaf: parameters and outer variables
        def ie():
            src = [v.name for v in ints] or ["1"]
            e = self.pick(src)
            forms = ["{} + {}", "{} * {}", "{} - {}", "{} / 3", "{} & 255", "Abs({})",
                     "{} + Rem({} / 7)", "({} < {})", "sq({})", "{} / ({} ! 1)", "({} ->> 1)"]
            if self.p_rem:
                # divisions whose remainder the caller reads after the call
                forms += ["{} / 8", "({} - 100) / 16", "{} / -4", "-{} / 2", "{} / ({} ! 1)",
                          "{} / $4000_0000", "{} + Rem(0)"]
            if self.trap_mode == "off" or self.chance(self.p_error * 5):
                forms.append("{} / {}")        # an error inside a routine copied into a loop
            for _ in range(r.randint(0, 2)):
                e = self.pick(forms).format(e, self.pick(src + [str(r.randint(1, 9))]))
            return e
        def re_():
            src = [v.name for v in reals] + ["float(%s)" % v.name for v in ints[:2]] or ["1.0"]
            e = self.pick(src)
            for _ in range(r.randint(0, 2)):
                e = self.pick(["{} + {}", "{} * {}", "{} - {}", "{} * 0.5", "Sqrt(RlAbs({}))",
                               "Sin({})", "{} / 3.0", "Mod({}, 7.0)", "RlAbs({})"]) \
                    .format(e, self.pick(src + ["1.5", "0.25"]))
            return e
        rexpr = ie if kind == "int" else re_
        head = "%s %s" % ("proc" if kind == "proc" else ("func real" if kind == "real" else "func"), rt.name)
        if rt.params:
            head += "(%s)" % ", ".join(p.name for p in rt.params)
        lines = [head + ";"] + self.decl_lines(rt.params) + self.decl_lines(rt.locals)
        if rec:
            d = rt.params[0].name
            more = ", " + ", ".join(p.name for p in rt.params[1:]) if len(rt.params) > 1 else ""
            iparams = [p for p in rt.params[1:] if p.kind == INT]
            gw = [v for v in ints_w if v not in rt.params]
            if kind == "proc":
                rt.max_depth = r.choice([8, 12, 14])
                upd = ("%s := %s + %s" % (gw[0].name, gw[0].name, ie())) if gw else "Text(0, \".\")"
                lines.append("if %s > 0 then [%s(%s - 1%s); %s; %s(%s - 1%s)];" % (
                    d, rt.name, d, more, upd, rt.name, d, more))
            elif rec == "linear" and iparams and kind == "int" and self.chance(0.5):
                # two ways on, each recursive: a procedure copied up to its branches
                x = iparams[0].name
                def args(newx):
                    return ", ".join([d + " - 1"] + [newx if p.name == x else p.name
                                                      for p in rt.params[1:]])
                lines += ["[if %s <= 0 then return %s;" % (d, x),
                          "if %s & 1 then return %s(%s) + 1;" % (x, rt.name, args("%s / 2" % x)),
                          "return %s(%s)];" % (rt.name, args("%s + 3" % x))]
            elif rec == "tree":
                base = d if kind == "int" else "float(%s)" % d
                op = self.pick(["+", "+", "-"]) if kind == "int" else "+"
                lines.append("return if %s < 2 then %s else %s(%s - 1%s) %s %s(%s - 2%s);" % (
                    d, base, rt.name, d, more, op, rt.name, d, more))
            elif self.chance(0.5):
                lines.append("return if %s <= 0 then %s else %s(%s - 1%s) %s %s;" % (
                    d, rexpr(), rt.name, d, more, "+" if kind == "int" else "*0.5 +", rexpr()))
            else:
                lines += ["[if %s <= 0 then return %s;" % (d, rexpr()),
                          "return %s(%s - 1%s) %s %s];" % (rt.name, d, more,
                                                           "+" if kind == "int" else "* 0.5 +", rexpr())]
            rt.step_cost = 3
        elif kind == "proc":
            stm = []
            for p in rt.params:
                if p.kind == IREF:
                    stm.append("%s(0) := %s(0) + %s" % (p.name, p.name, ie()))
                elif p.kind == RREF:
                    stm.append("%s(0) := %s(0) * 0.5 + %s" % (p.name, p.name, re_()))
            if ints_w and (not stm or self.chance(0.6)):
                v = self.pick(ints_w)
                stm.append("%s := %s + %s" % (v.name, v.name, ie()))
            if reals_w and self.chance(0.4):
                v = self.pick(reals_w)
                stm.append("%s := %s * 0.5 + %s" % (v.name, v.name, re_()))
            if self.chance(0.3) and ints_w:
                v = self.pick(ints_w)
                stm.insert(0, "if %s > %s then %s := 0" % (ie(), r.randint(0, 1000), v.name))
            if not stm:
                stm = ["Text(0, \"*\")"]
            lines.append("[" + "; ".join(stm) + "];")
        elif stateful:
            stm = []
            iw = [v for v in rt.params + rt.locals if v.kind == INT]
            rw = [v for v in rt.params + rt.locals if v.kind == REAL]
            gw = [v for v in ints_w if v not in rt.params and v not in rt.locals]
            for v in rt.locals:
                stm.append("%s := %s" % (v.name, ie() if v.kind == INT else re_()))
            for _ in range(r.randint(1, 3)):
                x = r.random()
                if x < 0.3 and iw:
                    v = self.pick(iw)
                    stm.append("%s := %s + %s" % (v.name, v.name, ie()))
                elif x < 0.45 and rw:
                    v = self.pick(rw)
                    stm.append("%s := %s * 0.5 + %s" % (v.name, v.name, re_()))
                elif x < 0.65 and gw:
                    v = self.pick(gw)
                    stm.append("%s := %s + %s" % (v.name, v.name, ie()))
                elif x < 0.8 and garrs:
                    a = self.pick(garrs)
                    mk = 1
                    while mk * 2 <= a.dims[0]:
                        mk *= 2
                    val = ie() if a.kind == IARR else re_()
                    stm.append("%s((%s) & %d) := %s" % (a.name, ie(), mk - 1, val))
                elif iw:
                    v = self.pick(iw)
                    stm.append("if %s > %d then %s := %s" % (ie(), r.randint(0, 100), v.name, ie()))
            if kind != "proc":
                stm.append("return %s" % rexpr())
            lines.append("[" + "; ".join(stm) + "];")
        else:
            form = r.random()
            if form < 0.45:
                lines.append("return %s;" % rexpr())
            elif form < 0.7:
                lines.append("return if %s %s %s then %s else %s;" % (
                    ie(), self.pick(["<", ">", "=", "#"]), ie(), rexpr(), rexpr()))
            else:
                lines.append("[if %s %s %s then return %s;" % (ie(), self.pick(["<", ">", "<=", ">="]),
                                                               ie(), rexpr()))
                lines.append("return %s];" % rexpr())
        rt.cost = 3
        self.last_leaf = rt
        return self.indent(lines, level - 1)

    # -- routines --------------------------------------------------------------------

    def new_routine(self, level, kind=None, rec=None):
        r = self.rng
        if kind is None and self.use_recs and self.rtypes and r.random() < 0.2:
            kind = "rec"
        if kind is None:
            kind = r.choice(["proc", "proc", "int", "int", "real"] if self.p_real > 0.2
                            else ["proc", "int", "int"])
        prefix = {"proc": "P", "int": "F", "real": "G", "rec": "E"}[kind]
        rt = Routine(self.name(prefix), kind, level)
        rt.rec = rec
        if rec:
            rt.params.append(Var(self.name("D"), INT, readonly=True))
        np = r.choice([0, 1, 1, 2, 2, 3, 4])
        gsegs = [v for v in self.globals if v.kind == SEG]
        for _ in range(np):
            k = r.random()
            if self.use_recs and self.rtypes and r.random() < 0.25:
                t = r.choice(self.rtypes)
                if r.random() < 0.45:
                    v = Var(self.name("X"), REC)          # a copy
                else:
                    # the address of records the routine writes through
                    sizes = [g.dims[0] for g in self.globals if g.kind == RECARR and g.rtype is t]
                    v = Var(self.name("X"), RECARR, dims=(r.choice([1] + sizes),))
                v.rtype = t
                rt.params.append(v)
            elif gsegs and r.random() < 0.2:
                g = r.choice(gsegs)
                v = Var(self.name("S"), SEG, dims=(1,))
                v.seg_elem = g.seg_elem
                v.seg_len = r.choice([g.seg_len, max(1, g.seg_len // 2)])
                rt.params.append(v)
            elif k < 0.45:
                rt.params.append(Var(self.name("I"), INT))
            elif k < 0.45 + self.p_real * 0.5:
                rt.params.append(Var(self.name("R"), REAL))
            elif k < 0.8:
                kinds = [IARR] * 3 + [RARR] * (2 if self.p_real > 0.2 else 0) + [CARR]
                rt.params.append(Var(self.name("A"), r.choice(kinds),
                                     dims=(r.choice([4, 8, 10]),)))
            elif k < 0.9:
                rt.params.append(Var(self.name("Q"), IREF))
            else:
                rt.params.append(Var(self.name("Q"), RREF if self.p_real > 0.2 else IREF))
        nl = r.choice([0, 0, 1, 2, 3])
        for _ in range(nl):
            k = r.random()
            if k < 0.5:
                rt.locals.append(Var(self.name("I"), INT))
            elif k < 0.5 + self.p_real * 0.5:
                rt.locals.append(Var(self.name("R"), REAL))
            elif k < 0.9:
                dims = (r.choice([4, 5, 8, 16]),)
                rt.locals.append(Var(self.name("A"), r.choice([IARR, IARR, RARR, CARR]), dims=dims))
            else:
                rt.locals.append(Var(self.name("A"), IARR, dims=(r.choice([2, 3]), r.choice([3, 4]))))
        for _ in range(r.choice([0, 1, 1, 2])):
            rt.locals.append(Var(self.name("K"), COUNTER))
        if kind == "rec":
            t = Var(self.name("T"), REC)
            # (one nested in another may return another type)
            t.rtype = r.choice(self.rtypes)
            rt.rtype = t.rtype
            rt.ret_var = t
            rt.locals.append(t)
            # set before anything reads it (a return before the first write included)
            for path, pk in t.rtype.paths():
                rt.init.append(["%s%s := %s" % (t.name, path, self.real_lit() if pk == REAL else
                                                 self.int_lit())])
        r.shuffle(rt.locals)
        rt.locals = self.safe_order(rt.locals)
        # locals holding addresses: after the arrays (safe from a write one past an end)
        rt.locals += self.local_extras(rt)
        if not rt.params and not rt.locals:
            rt.frameless = True
        return rt

    def local_extras(self, rt):
        """A routine's arrays on reserved memory, segment arrays and strings, each
        with the statements that set it up at the start of the body."""
        r = self.rng
        out = []
        cost = 0
        counters = [v for v in rt.locals if v.kind == COUNTER]
        if self.use_heap and r.random() < 0.3:
            kind = r.choice([IARR, IARR, RARR, CARR] if self.p_real > 0.2 else [IARR, CARR])
            n = r.choice([1, 4, 8, 16, 64])
            h = Var(self.name("H"), kind, dims=(n,))
            h.heap = h.noover = True
            if not counters:
                counters.append(Var(self.name("K"), COUNTER))
                out.append(counters[0])
            k = counters[0].name
            if kind == RARR:
                rt.init.append(["%s := RlRes(%d)" % (h.name, n)])
                val = "float(%s) * %s" % (k, self.real_lit())
            elif kind == CARR:
                rt.init.append(["%s := Reserve(%d)" % (h.name, n)])
                val = "^A + %s" % k
            else:
                rt.init.append(["%s := Reserve(%s)" % (h.name, r.choice(["%d * 4" % n, "%d * sizeof(int)" % n]))])
                val = "%s * %d - %d" % (k, r.randint(1, 9), r.randint(0, 50))
            # reserved memory holds what earlier frames left there: give it contents
            rt.init.append(["for %s := 0 to %d do %s(%s) := %s" % (k, n - 1, h.name, k, val)])
            cost += 3 * n + 2
            out.append(h)
        gsegs = [v for v in self.globals if v.kind == SEG]
        if gsegs and r.random() < 0.25:
            v = Var(self.name("L"), SEG, dims=(r.choice([1, 1, 2]),))
            if r.random() < 0.5:
                # the segments of a global segment array
                g = r.choice(gsegs)
                v.seg_elem, v.seg_len = g.seg_elem, g.seg_len
                for j in range(v.dims[0]):
                    rt.init.append(["%s(%d) := %s(%d)" % (v.name, j, g.name, r.randint(0, g.dims[0] - 1))])
                cost += 2
            else:
                # segments of its own (zero-filled), given back at the end of a procedure
                v.seg_elem = r.choice(["int", "char", "real", "short"] if self.p_real > 0.2 else ["int", "char"])
                paras = r.choice([1, 2, 4])
                v.seg_len = paras * 16 // SEG_SIZE[v.seg_elem]
                v.seg_own = True
                for j in range(v.dims[0]):
                    rt.init.append(["%s(%d) := Malloc(%d)" % (v.name, j, paras)])
                    if rt.kind == "proc":
                        rt.release.append("Release(%s(%d))" % (v.name, j))
                cost += 200       # a segment each call: keep the calls few
            out.append(v)
        if self.use_str and r.random() < 0.3:
            txt = "".join(r.choice("abcdefgKLMNOP") for _ in range(r.randint(2, 8)))
            v = Var(self.name("S"), CARR, dims=(len(txt) - 1,), code_data=True)
            rt.init.append(["%s := \"%s\"" % (v.name, txt)])
            cost += 1
            out.append(v)
        rt.init_cost = cost
        return out

    def safe_order(self, vs):
        """vs with no loop counter right after an array's storage (a write one past
        the end lands on the next variable; a counter there could loop for ever),
        nor an array last (past the frame lie the frames of the routines it calls)."""
        counters = [v for v in vs if v.kind == COUNTER or v.readonly]
        rest = [v for v in vs if not (v.kind == COUNTER or v.readonly)]
        if rest and rest[-1].kind in (IARR, RARR, CARR, RECARR, SEG):
            pad = Var(self.name("I"), INT)
            pad.is_param = False
            rest.append(pad)
        return counters + rest

    def decl_lines(self, vs):
        lines = []
        i = 0
        while i < len(vs):
            v = vs[i]
            group = [v]
            # group neighbours of one declaration word (parameter order is kept)
            while i + len(group) < len(vs) and vs[i + len(group)].decl_word() == v.decl_word() \
                    and len(group) < 4:
                group.append(vs[i + len(group)])
            parts = []
            for g in group:
                if g.dims and g.kind in (IARR, RARR, CARR, RECARR, SEG) and not (
                        g.is_param or g.heap or g.ptr or g.code_data):
                    parts.append("%s(%s)" % (g.name, ", ".join(str(d) for d in g.dims)))
                else:
                    parts.append(g.name)
            lines.append("%s %s;" % (v.decl_word(), ", ".join(parts)))
            i += len(group)
        return lines

    def gen_routine(self, rt, outer_vars, callable_, budget, indent):
        """Declarations, nested routines and body of rt, as lines."""
        return self.gen_routine_body(rt, outer_vars, callable_, budget, indent)

    def gen_routine_body(self, rt, outer_vars, callable_, budget, indent):
        for p in rt.params:
            p.is_param = True
        for v in rt.locals:
            v.is_param = False
        lines = []
        head = "%s %s" % ("proc" if rt.kind == "proc" else
                          ("func real" if rt.kind == "real" else
                           ("func " + rt.rtype.name if rt.kind == "rec" else "func")), rt.name)
        if rt.params:
            head += "(%s)" % ", ".join(p.name for p in rt.params)
        lines.append(head + ";")
        lines += self.decl_lines(rt.params)
        lines += self.decl_lines(rt.locals)
        vis = outer_vars + rt.params + rt.locals
        out_before = self.out_used
        # nested routines (they read this routine's variables)
        inner_callable = list(callable_)
        n_children = 0
        if rt.level < self.max_level and not rt.rec and self.chance(self.p_child):
            n_children = self.rng.choice([1, 1, 2])
        if rt.rec and rt.level < self.max_level and self.chance(0.3):
            n_children = 1
        child_lines = []
        up_child = None
        if rt.rec == "linear" and rt.level < self.max_level and self.chance(0.4):
            # the recursion goes through a nested routine that calls rt again:
            # each activation of rt runs one of the nested routine's
            up_child = self.new_routine(rt.level + 1)
            up_child.up = rt
            child_lines += self.gen_routine(up_child, vis, inner_callable, budget // 4, indent + 1)
        if rt.level < self.max_level and self.chance(0.35):
            # a short routine reading this routine's variables, for its loops
            child_lines += self.leaf_routine(rt.level + 1, vis, inner_callable)
            inner_callable.append(self.last_leaf)
        for _ in range(n_children):
            ch = self.new_routine(rt.level + 1)
            cl = self.gen_routine(ch, vis, inner_callable, budget // 4, indent + 1)
            child_lines += cl
            inner_callable.append(ch)
            rt.children.append(ch)
        lines += child_lines
        # body
        ctx = Ctx(rt, vis, inner_callable)
        ctx.budget = budget
        ctx.cost = rt.init_cost
        if rt.rec and up_child is None:
            ctx.allow_self = True
        stmts = []
        n = self.rng.choice([1, 1, 2, 2, 3, 5])
        if rt.frameless:
            n = self.rng.choice([1, 2])
        for _ in range(n):
            stmts.append(self.stmt(ctx))
        if rt.up is not None and ctx.up_calls == 0:
            ctx.up_calls = 1
            args = self.args_for(ctx, rt.up, 1, "%s - 1" % rt.up.params[0].name)
            if args is not None:
                call = "%s(%s)" % (rt.up.name, ", ".join(args))
                stmts.append([self.call_as_stmt(ctx, rt.up, call)])
        d = rt.params[0].name if rt.rec else None
        if up_child is not None:
            ctx.self_calls = 100
            args = self.args_for(ctx, up_child, 1)
            if args is not None:
                call = up_child.name if up_child.frameless or not args else \
                    "%s(%s)" % (up_child.name, ", ".join(args))
                stmts.append([self.call_as_stmt(ctx, up_child, call)])
            ctx.cost += up_child.cost
        if rt.rec and ctx.self_calls == 0:
            # make sure the recursion happens at least once (and only there)
            ctx.self_calls = 100
            args = self.args_for(ctx, rt, 1, "%s - 1" % d) if not rt.partner else \
                self.args_for(ctx, rt.partner, 1, "%s - 1" % d)
            callee = rt.partner if rt.partner else rt
            if args is not None:
                call = "%s(%s)" % (callee.name, ", ".join(args))
                ctx.self_calls += 1
                if rt.kind == "proc":
                    stmts.append([call] if callee.kind == "proc" else
                                 ["%s := %s" % (self.pick(self.vars_of(ctx, (INT, REAL), True)).name, call)]
                                 if self.vars_of(ctx, (INT, REAL), True) else [])
                elif rt.kind == "rec":
                    stmts.append([self.call_as_stmt(ctx, callee, call)])
                else:
                    stmts.append(["return %s" % self.combine(rt.kind, call, callee.kind)])
        if rt.kind == "rec":
            if self.chance(0.5):
                stmts.append([self.record_assign(ctx, None, lambda: self.int_expr(ctx),
                                                 lambda: self.real_expr(ctx))])
            stmts.append(["return %s" % rt.ret_var.name])
        elif rt.kind != "proc":
            e = self.int_expr(ctx) if rt.kind == "int" else self.real_expr(ctx)
            stmts.append(["return %s" % e])
        stmts += [[x] for x in rt.release]
        if rt.rec:
            if rt.kind == "proc":
                guard = ["if %s <= 0 then return" % d]
            elif rt.kind == "rec":
                guard = ["if %s <= 0 then return %s" % (d, rt.ret_var.name)]
            else:
                base = self.int_expr(Ctx(rt, outer_vars + rt.params, [])) if rt.kind == "int" \
                    else self.real_expr(Ctx(rt, outer_vars + rt.params, []))
                guard = ["if %s <= 0 then return %s" % (d, base)]
            if rt.rec == "tree" and self.chance(0.5) and rt.kind not in ("proc", "rec"):
                # the shape of a classic doubly recursive function, all in one expression
                stmts = []
                ctx2 = Ctx(rt, vis, inner_callable)
                a1 = self.args_for(ctx2, rt, 1, "%s - 1" % d)
                a2 = self.args_for(ctx2, rt, 1, "%s - 2" % d)
                if a1 is not None and a2 is not None:
                    op = "+" if self.chance(0.7) else "-"
                    base = d if rt.kind == "int" else "float(%s)" % d
                    stmts = [["return if %s < 2 then %s else %s(%s) %s %s(%s)" % (
                        d, base, rt.name, ", ".join(a1), op, rt.name, ", ".join(a2))]]
                    guard = []
                else:
                    stmts = [["return %s" % ("0" if rt.kind == "int" else "0.0")]]
            stmts.insert(0, guard) if guard else None
        # the locals set up first (a record to return, reserved arrays, segments, strings)
        stmts = rt.init + stmts
        body = []
        stmts = [s for s in stmts if s]
        if len(stmts) == 1 and len(stmts[0]) == 1 and "; " not in stmts[0][0] \
                and self.chance(0.6):
            body = [stmts[0][0] + ";"]
        else:
            body.append("[")
            for s in stmts:
                s = list(s)
                s[-1] += ";"
                body += ["    " + l for l in s]
            body.append("];")
        lines += body
        # cost of one call (an estimate): what the body's statements run
        own = max(1, ctx.cost) + len(stmts) + len(rt.params)
        rt.out = self.out_used - out_before
        self.out_used = out_before
        if rt.rec:
            rt.step_cost = own
        rt.cost = own
        return self.indent(lines, indent)

    def call_as_stmt(self, ctx, callee, call):
        """A statement that makes the call (keeping a function's result)."""
        if callee.kind == "proc":
            return call
        if callee.kind == "rec":
            return "%s := %s" % (self.rec_target(ctx, callee.rtype), call)
        vs = self.vars_of(ctx, (INT,) if callee.kind == "int" else (REAL,), True)
        if vs:
            return "%s := %s" % (self.pick(vs).name, call)
        return "if %s # %s then Text(0, \"!\")" % (call, "0" if callee.kind == "int" else "0.0")

    def combine(self, kind, call, callee_kind):
        if kind == callee_kind:
            return self.pick(["%s + 1", "%s", "%s * 2 - 1"] if kind == "int" else
                             ["%s * 0.5 + 1.0", "%s + 0.25"]) % call
        if kind == "int":
            return "fix(Mod(%s, 1000.0))" % call
        return "float(%s & 1023)" % call

    def driver(self, ctx, rt):
        """A call of rt from the main program, alone or in a loop."""
        saved = ctx.routines
        ctx.routines = [rt]
        try:
            k = self.free_counter(ctx)
            if k is not None and self.chance(0.6) and not rt.rec:
                left = self.budget_left(ctx)
                n = max(1, min(self.rng.choice([3, 10, 100, 1000, 10000]),
                               left // max(1, 2 * rt.cost)))
                if rt.out:
                    n = max(1, min(n, (self.OUT_BUDGET - self.out_used) // rt.out))
                ctx.busy.add(k.name)
                ctx.ranges[k.name] = (0, n - 1)
                body = self.body(ctx, self.rng.randint(1, 3), n)
                call = None
                ctx.mult *= n
                call = self.call_stmt(ctx)
                ctx.mult //= n
                del ctx.ranges[k.name]
                ctx.busy.discard(k.name)
                if call:
                    return (["for %s := 0 to %d do [" % (k.name, n - 1), "    " + call[0] + ";"]
                            + body + ["]"])
            call = self.call_stmt(ctx)
            return call or self.assign(ctx)
        finally:
            ctx.routines = saved

    def indent(self, lines, n):
        return ["    " * n + l for l in lines]

    def global_extras(self):
        r = self.rng
        out = []
        if self.use_seg:
            for _ in range(r.randint(1, 2)):
                v = Var(self.name("SG"), SEG, dims=(r.choice([1, 1, 2, 3]),))
                v.seg_elem = r.choice(["int", "int", "char", "real", "short"] if self.p_real > 0.2
                                      else ["int", "char"])
                size = SEG_SIZE[v.seg_elem]
                v.paras = r.choice([1, 2, 4, 4, 16, 64])
                v.realloc = None
                v.seg_len = v.paras * 16 // size
                if r.random() < 0.25:
                    # a new size at once (smaller or larger, contents kept)
                    v.realloc = r.choice([max(1, v.paras // 2), v.paras * 2])
                    v.seg_len = min(v.paras, v.realloc) * 16 // size
                v.seg_own = True
                out.append(v)
        if self.use_heap:
            for _ in range(r.randint(1, 2)):
                kind = r.choice([IARR, IARR, RARR, CARR] if self.p_real > 0.2 else [IARR, CARR])
                h = Var(self.name("HA"), kind, dims=(r.choice([1, 4, 10, 16, 100, 1000]),))
                h.heap = h.noover = True
                out.append(h)
        self.scr = {}
        if self.use_heap or self.use_str:
            for role, word in (("mark", "int"), ("int", "int"), ("real", "real"), ("char", "char")):
                v = Var(self.name("Z"), SCR)
                v.scr_word = word
                self.scr[role] = v
                out.append(v)
        return out

    def extras_init(self):
        """The main program's set-up of reserved arrays and segments."""
        r = self.rng
        k = [c for c in self.globals if c.kind == COUNTER][0].name
        out = []
        for v in self.globals:
            if v.heap:
                n = v.dims[0]
                out.append(["%s := %s" % (v.name, {
                    IARR: "Reserve(%s)" % r.choice(["%d * 4" % n, "%d * sizeof(int)" % n, str(4 * n)]),
                    RARR: "RlRes(%d)" % n, CARR: "Reserve(%d)" % n}[v.kind])])
                if r.random() < 0.3:
                    # nothing reserved, and the heap pointer where it was
                    z = self.scr["mark"].name
                    out.append(["%s := Reserve(0)" % z])
                    out.append(["IntOut(0, GetHp - %s); CrLf(0)" % z])
            elif v.kind == SEG:
                for j in range(v.dims[0]):
                    out.append(["%s(%d) := Malloc(%d)" % (v.name, j, v.paras)])
                    if v.realloc:
                        out.append(["%s(%d) := ReallocMem(%s(%d), %d)" % (v.name, j, v.name, j, v.realloc)])
                    rhs = {"int": "%s * %d - %d" % (k, r.randint(1, 9), r.randint(0, 99)),
                           "char": "^a + %s" % k,
                           "real": "float(%s) * %s" % (k, self.real_lit()),
                           "short": "float(%s) * %s" % (k, self.real_lit())}[v.seg_elem]
                    out.append(["for %s := 0 to %d do %s(%d, %s) := %s" % (
                        k, v.seg_len - 1, v.name, j, k, rhs)])
        return out

    def pointer_global(self):
        """An array variable that address functions point at global arrays; the
        functions' text is kept in addr_funcs. Returns its set-up."""
        r = self.rng
        arrs = [v for v in self.globals if v.kind == IARR and len(v.dims) == 1 and not v.code_data]
        if not arrs or not (self.use_heap or r.random() < 0.2):
            return []
        targets = r.sample(arrs, min(len(arrs), r.randint(1, 3)))
        m = max(1, min(a.dims[0] for a in targets) // r.choice([1, 1, 2]))
        pv = Var(self.name("PV"), IARR, dims=(m,))
        pv.ptr = pv.noover = True
        self.globals.append(pv)
        for _ in range(r.randint(1, 2)):
            rt = Routine(self.name("FA"), "int", 1)
            i = Var(self.name("I"), INT)
            i.is_param = True
            rt.params.append(i)
            rt.addr_len = m
            rt.cost = 4
            def ret(a):
                off = r.randint(0, a.dims[0] - m)
                return a.name if off == 0 and r.random() < 0.6 else "addr %s(%d)" % (a.name, off)
            text = ["func %s(%s);" % (rt.name, i.name), "int %s;" % i.name]
            if len(targets) == 1 or r.random() < 0.4:
                text.append("return if %s & 1 then %s else %s;" % (i.name, ret(r.choice(targets)),
                                                                  ret(r.choice(targets))))
            else:
                # a return from inside a case arm (the selector dropped first)
                text += ["[case %s & 3 of" % i.name,
                         "    0: return %s;" % ret(r.choice(targets)),
                         "    1, 2: return %s" % ret(r.choice(targets)),
                         "other return %s];" % ret(r.choice(targets))]
            self.addr_funcs.append((rt, text))
        return [["%s := %s" % (pv.name, targets[0].name)]]

    # -- the whole program ------------------------------------------------------------

    def program(self):
        r = self.rng
        self.globals = []
        lines = ["\\ progdiff seed %d" % self.seed]
        n_int = r.randint(1, 5)
        n_real = r.randint(0, 4) if self.p_real > 0.2 else r.randint(0, 1)
        for _ in range(n_int):
            self.globals.append(Var(self.name("I"), INT))
        for _ in range(n_real):
            self.globals.append(Var(self.name("R"), REAL))
        for _ in range(r.randint(1, 3)):
            self.globals.append(Var(self.name("K"), COUNTER))
        if self.chance(self.p_array * 2):
            for _ in range(r.randint(1, 3)):
                k = r.random()
                if k < 0.45:
                    self.globals.append(Var(self.name("A"), IARR, dims=(r.choice([4, 8, 10, 16, 20, 64, 100]),)))
                elif k < 0.7:
                    self.globals.append(Var(self.name("A"), RARR, dims=(r.choice([4, 8, 10, 16, 50]),)))
                elif k < 0.85:
                    self.globals.append(Var(self.name("A"), CARR, dims=(r.choice([8, 10, 26]),)))
                else:
                    self.globals.append(Var(self.name("A"), r.choice([IARR, RARR]),
                                            dims=(r.choice([2, 3, 4]), r.choice([3, 4, 5]))))
        rtypes = []
        if self.chance(0.3) or (self.use_recs and self.chance(0.6)):
            for _ in range(r.randint(1, 2)):
                fields = []
                for _ in range(r.randint(1, 4)):
                    x = r.random()
                    if x < 0.15 and rtypes:
                        fields.append((self.name("F"), rtypes[-1]))    # a record inside
                    elif x < 0.55:
                        fields.append((self.name("F"), INT))
                    elif x < 0.65:
                        fields.append((self.name("F"), CARR))
                    else:
                        fields.append((self.name("F"), REAL))
                rtypes.append(RecordType(self.name("Ty"), fields))
            for _ in range(r.randint(1, 3)):
                t = self.pick(rtypes)
                if self.chance(0.6):
                    v = Var(self.name("RA"), RECARR, dims=(r.choice([4, 8, 10, 16]),))
                else:
                    v = Var(self.name("RS"), REC)
                v.rtype = t
                self.globals.append(v)
            if self.use_recs:
                # a record of every type: a record function's result has a place to go
                for t in rtypes:
                    if not any(v.kind == REC and v.rtype is t for v in self.globals):
                        v = Var(self.name("RS"), REC)
                        v.rtype = t
                        self.globals.append(v)
        self.rtypes = rtypes
        # globals that hold addresses (segment tables, reserved memory, strings):
        # declared after the others, out of reach of a write one past an array's end
        extras = self.global_extras()
        tables = []
        if self.chance(0.15):
            # an array constant and a string, both living in the code
            n = r.randint(2, 6)
            t = Var(self.name("T"), IARR, dims=(n,), code_data=True)
            tables.append((t, "[%s]" % ", ".join(str(r.randint(-50, 50)) for _ in range(n))))
            s = "".join(r.choice("ABCDEFGHIJ") for _ in range(r.randint(3, 9)))
            c = Var(self.name("S"), CARR, dims=(len(s) - 1,), code_data=True)
            tables.append((c, '"%s"' % s))
        if self.use_str:
            for _ in range(r.randint(1, 3)):
                s = "".join(r.choice("ABCDEFGHIJklmnopq0123 .,-") for _ in range(r.randint(2, 12)))
                c = Var(self.name("S"), CARR, dims=(len(s) - 1,), code_data=True)
                tables.append((c, '"%s"' % s))
        for v in self.globals:
            v.is_param = False
        if self.video is not None:
            self.screen_sum = Var(self.name("I"), INT)
            self.globals.append(self.screen_sum)
        r.shuffle(self.globals)
        self.globals = self.safe_order(self.globals)
        self.globals += extras
        for t, _ in tables:
            t.is_param = True   # a plain int holding an address
            self.globals.append(t)
        ptr_init = self.pointer_global()
        defines = []
        if self.chance(0.3):
            defines.append("define %s = %d, %s = %s;" % (self.name("N"), r.randint(1, 100),
                                                          self.name("N"), r.choice(["7 / 2", "rem(17 / 5)", "1 << 4"])))
        lines += defines
        lines += [t.decl() for t in rtypes]
        lines += self.decl_lines(self.globals)
        # routines of the main program, callees first
        routines = []
        n_rt = r.randint(1, 4)
        per = self.BUDGET // 4
        kinds = []
        for i in range(n_rt):
            x = r.random()
            if x < 0.15:
                kinds.append("linear")
            elif x < 0.25:
                kinds.append("tree")
            elif x < 0.32:
                kinds.append("mutual")
            else:
                kinds.append(None)
        for _ in range(self.n_leaves):
            lines += self.leaf_routine(1, list(self.globals), routines)
            routines.append(self.last_leaf)
        for rt, text in self.addr_funcs:
            lines += text
            routines.append(rt)
        self.addr_funcs = [rt for rt, _ in self.addr_funcs]
        for rec in kinds:
            if rec == "mutual":
                kind = r.choice(["proc", "int"])
                a = self.new_routine(1, kind, "mutual")
                b = self.new_routine(1, kind, "mutual")
                a.partner, b.partner = b, a
                b.forward = True
                for x in (a, b):
                    x.max_depth = r.choice([10, 100, 500])
                lines.append("%s %s;" % ("fproc" if kind == "proc" else "ffunc", b.name))
                # a's body calls b and b's body calls a, each with its depth less one
                # (Ctx.routine.partner); nothing else of theirs calls the other
                la = self.gen_routine(a, list(self.globals), list(routines), per, 0)
                lb = self.gen_routine(b, list(self.globals), list(routines), per, 0)
                step = a.step_cost + b.step_cost
                a.step_cost = b.step_cost = step
                lines += la + lb
                routines += [a, b]
                continue
            rt = self.new_routine(1, rec=rec)
            if rec == "linear":
                rt.max_depth = r.choice([10, 50, 200, 1000, 2000, 3000])
            elif rec == "tree":
                rt.max_depth = r.choice([5, 8, 12, 16])
            lines += self.gen_routine(rt, list(self.globals), list(routines), per, 0)
            routines.append(rt)
        # main body
        ctx = Ctx(None, list(self.globals), routines)
        ctx.budget = self.BUDGET
        body = []
        if self.trap_mode == "off":
            body.append(["Trap(0)"])
        elif self.trap_mode == "mask":
            body.append(["Trap(%d)" % r.choice([2, 2 + 4, 64, 128 + 256, 0x7FFF - 64, 0x7FFF - 2, 1024])])
        if self.use_ran:
            body.append(["RanSeed(%d)" % r.randint(0, 100000)])
        if self.video is not None:
            body.append(["SetVid(%d)" % self.video])
        for t, val in tables:
            body.append(["%s := %s" % (t.name, val)])
        body += self.extras_init()
        body += ptr_init
        # give every array defined contents
        for v in self.globals:
            if v.kind in (IARR, RARR, CARR) and not v.code_data and not v.ptr:
                k = [c for c in self.globals if c.kind == COUNTER][0]
                if len(v.dims) == 1:
                    rhs = {IARR: "%s * %d" % (k.name, r.randint(1, 9)),
                           RARR: "float(%s) * %s" % (k.name, self.real_lit()),
                           CARR: "^A + %s" % k.name}[v.kind]
                    body.append(["for %s := 0 to %d do %s(%s) := %s" % (
                        k.name, v.dims[0] - 1, v.name, k.name, rhs)])
                else:
                    rhs = "%s * 10 + %d"
                    if v.kind == RARR:
                        rhs = "float(%s)" % rhs
                    body.append(["for %s := 0 to %d do [" % (k.name, v.dims[0] - 1)] +
                                ["    %s(%s, %d) := %s;" % (v.name, k.name, j, rhs % (k.name, j))
                                 for j in range(v.dims[1])] + ["]"])
        for v in self.globals:
            if v.kind == INT:
                body.append(["%s := %s" % (v.name, self.int_lit())])
            elif v.kind == REAL:
                lit = self.pick(self.EXTREMES) if self.extreme and self.chance(0.5) else self.real_lit()
                body.append(["%s := %s" % (v.name, lit)])
        n = r.randint(2, 6)
        drivers = list(routines)
        for i in range(n):
            if drivers and self.chance(0.6):
                # drive a routine of the main program, often from a loop
                body.append(self.driver(ctx, drivers.pop(0)))
            else:
                body.append(self.stmt(ctx))
            if self.chance(0.3):
                body.append(self.dump(ctx, "d%d" % i))
        for rt in drivers:
            body.append(self.driver(ctx, rt))
        body.append(self.dump(ctx, "end"))
        if self.video is not None:
            # a checksum of the screen
            k = [c for c in self.globals if c.kind == COUNTER][0]
            v = self.screen_sum
            body.append(["%s := 0" % v.name])
            body.append(["for %s := 0 to 64999 do %s := %s * 3 + ReadPix(%s / 200, Rem(0))" % (
                k.name, v.name, v.name, k.name)])
            body.append(["IntOut(0, %s); CrLf(0)" % v.name])
        lines.append("begin")
        for s in body:
            s = list(s)
            s[-1] += ";"
            lines += ["    " + l for l in s]
        lines.append("end")
        return "\n".join(lines) + "\n"


def generate(seed):
    return Generator(seed).program()


# --------------------------------------------------------------------------
# Running
# --------------------------------------------------------------------------

ENGINES = (("reference", "reference"), ("threaded", "threaded"), ("native", None))
OUT_LIMIT = 1 << 20


class Runner:
    def __init__(self, atov, work, timeout=10):
        self.atov = atov
        self.work = work
        self.timeout = timeout

    def compile(self, src_path, i2l_path):
        p = subprocess.run(["nice", self.atov, "compile", src_path, "-o", i2l_path],
                           stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=120)
        return p.returncode, p.stdout + p.stderr

    def run(self, i2l_path, engine, timeout=None):
        env = dict(os.environ)
        env.pop("ATOV_ENGINE", None)
        if engine:
            env["ATOV_ENGINE"] = engine
        t = timeout or self.timeout
        try:
            p = subprocess.run(["nice", self.atov, "run", i2l_path, "--timeout", str(t)],
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env,
                               stdin=subprocess.DEVNULL, timeout=t * 3 + 30)
            return (p.stdout[:OUT_LIMIT], p.stderr[:OUT_LIMIT], p.returncode)
        except subprocess.TimeoutExpired:
            return (b"", b"<killed by progdiff>", -999)

    def run_all(self, i2l_path, timeout=None):
        return [self.run(i2l_path, env, timeout) for _, env in ENGINES]


def partition(results):
    """Which engines agree: a tuple naming, for each engine, the first one equal to it."""
    out = []
    for i, r in enumerate(results):
        for j in range(i + 1):
            if results[j] == r:
                out.append(j)
                break
    return tuple(out)


def timed_out(results):
    return any(rc in (124, -999) for _, _, rc in results)


# --------------------------------------------------------------------------
# Shrinking
# --------------------------------------------------------------------------

class Shrinker:
    def __init__(self, runner, sig, tmp, allow_timeout):
        self.runner = runner
        self.sig = sig
        self.tmp = tmp
        self.allow_timeout = allow_timeout
        self.tries = 0

    def interesting(self, lines):
        self.tries += 1
        src = os.path.join(self.tmp, "cand.tov")
        i2l = os.path.join(self.tmp, "cand.i2l")
        with open(src, "w") as f:
            f.write("\n".join(lines) + "\n")
        rc, _ = self.runner.compile(src, i2l)
        if rc != 0:
            return False
        res = self.runner.run_all(i2l, timeout=4 if not self.allow_timeout else None)
        if timed_out(res) and not self.allow_timeout:
            return False
        return partition(res) == self.sig

    def balanced_spans(self, lines):
        """Line ranges that hold whole bracketed statements."""
        spans = []
        for i in range(len(lines)):
            depth = 0
            opened = False
            for j in range(i, min(len(lines), i + 400)):
                depth += lines[j].count("[") - lines[j].count("]")
                if lines[j].count("["):
                    opened = True
                if depth < 0:
                    break
                if depth == 0 and opened:
                    spans.append((i, j))
                    break
        # whole routines: a heading to the next heading (or the main body) at
        # its indentation or less
        heads = ("proc ", "func ", "fproc ", "ffunc ", "begin", "public ")
        for i, line in enumerate(lines):
            text = line.lstrip()
            if not text.startswith(heads[:4]):
                continue
            ind = len(line) - len(text)
            j = i + 1
            while j < len(lines):
                t = lines[j].lstrip()
                if t.startswith(heads) and len(lines[j]) - len(t) <= ind:
                    break
                j += 1
            spans.append((i, j - 1))
        spans.sort(key=lambda s: s[0] - s[1])
        return spans

    def shrink(self, lines, deadline):
        lines = list(lines)
        changed = True
        while changed and time.time() < deadline:
            changed = False
            # whole bracketed statements and routines, largest first
            for (i, j) in self.balanced_spans(lines):
                if time.time() > deadline:
                    break
                if j >= len(lines):
                    continue
                for a, b in ((i, j), (i - 1, j)):
                    if a < 0:
                        continue
                    cand = lines[:a] + lines[b + 1:]
                    if self.interesting(cand):
                        lines = cand
                        changed = True
                        break
            # chunks of lines, halving
            n = max(1, len(lines) // 2)
            while n >= 1 and time.time() < deadline:
                i = 0
                while i < len(lines) and time.time() < deadline:
                    cand = lines[:i] + lines[i + n:]
                    if cand and self.interesting(cand):
                        lines = cand
                        changed = True
                    else:
                        i += n
                n //= 2
            # simpler expressions: each literal or statement side replaced
            for i in range(len(lines)):
                if time.time() > deadline:
                    break
                for cand_line in self.simpler(lines[i]):
                    cand = lines[:i] + [cand_line] + lines[i + 1:]
                    if self.interesting(cand):
                        lines = cand
                        changed = True
                        break
        return lines

    DECL = re.compile(r"^(\s*)(int|real|char) (.*);$")
    LOOP = re.compile(r"^(\s*for \w+ := -?\d+ (?:to|,) )(\d+)( do .*)$")
    NUMBER = re.compile(r"(?<![\w.$%^])(\d{2,})(?![\w.])")

    def simpler(self, line):
        """Candidate simplifications of one line, simplest first."""
        out = []
        s = line.rstrip()
        # one name less in a declaration
        m = self.DECL.match(s)
        if m:
            names = [n.strip() for n in re.split(r",\s*(?![^()]*\))", m.group(3))]
            if len(names) > 1:
                for i in range(len(names)):
                    out.append("%s%s %s;" % (m.group(1), m.group(2),
                                             ", ".join(names[:i] + names[i + 1:])))
            return out
        # fewer passes of a for loop
        m = self.LOOP.match(s)
        if m and int(m.group(2)) > 2:
            n = int(m.group(2))
            for k in sorted({1, 2, n // 10, n // 2}):
                if 0 < k < n:
                    out.append(m.group(1) + str(k) + m.group(3))
        # the first statement of a line that holds several
        if "; " in s and not s.lstrip().startswith(("for", "if", "while", "case", "[", "return if")):
            head, tail = s.split("; ", 1)
            out.append(head + (";" if s.endswith(";") else ""))
        # smaller numbers
        for m in self.NUMBER.finditer(s):
            if int(m.group(1)) > 9:
                out.append(s[:m.start()] + "1" + s[m.end():])
        return out


# --------------------------------------------------------------------------
# Main
# --------------------------------------------------------------------------

def describe(results):
    names = [n for n, _ in ENGINES]
    parts = []
    for n, (o, e, rc) in zip(names, results):
        parts.append("%s: rc=%d out=%dB err=%r" % (n, rc, len(o), e[:120].decode("latin-1")))
    return "; ".join(parts)


def save_case(folder, src, results):
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "prog.tov"), "w") as f:
        f.write(src)
    for (n, _), (o, e, rc) in zip(ENGINES, results):
        with open(os.path.join(folder, n + ".out"), "wb") as f:
            f.write(o)
        with open(os.path.join(folder, n + ".err"), "wb") as f:
            f.write(e)
        with open(os.path.join(folder, n + ".rc"), "w") as f:
            f.write("%d\n" % rc)


def main(argv=None):
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--atov", required=True, help="path of the atov tool")
    ap.add_argument("--seeds", required=True, help="A:B, the seeds A to B-1 (or one seed)")
    ap.add_argument("--out", default="/tmp/progdiff/found", help="where findings are kept")
    ap.add_argument("--keep-going", action="store_true",
                    help="go on after a finding (default: stop at the first)")
    ap.add_argument("--timeout", type=int, default=10, help="seconds per run")
    ap.add_argument("--no-shrink", action="store_true", help="keep findings as generated")
    ap.add_argument("--shrink-seconds", type=int, default=600,
                    help="time allowed for shrinking one finding")
    ap.add_argument("--print", dest="print_only", action="store_true",
                    help="print the program of each seed and do nothing else")
    a = ap.parse_args(argv)

    if ":" in a.seeds:
        lo, hi = a.seeds.split(":")
        seeds = range(int(lo), int(hi))
    else:
        seeds = [int(a.seeds)]
    if a.print_only:
        for s in seeds:
            sys.stdout.write(generate(s))
        return 0

    atov = os.path.abspath(a.atov)
    work = os.path.join("/tmp/progdiff", "work.%d" % os.getpid())
    os.makedirs(work, exist_ok=True)
    runner = Runner(atov, work, a.timeout)
    counts = {"ok": 0, "differs": 0, "compile error": 0, "timeout": 0}
    t0 = time.time()
    status = 0
    try:
        for seed in seeds:
            src = generate(seed)
            sp = os.path.join(work, "p%d.tov" % seed)
            ip = os.path.join(work, "p%d.i2l" % seed)
            with open(sp, "w") as f:
                f.write(src)
            rc, msg = runner.compile(sp, ip)
            if rc != 0:
                counts["compile error"] += 1
                errs = [l for l in msg.decode("latin-1").splitlines() if "error" in l]
                print("seed %d: compile error of the generator: %s" % (seed, "; ".join(errs[:3])),
                      flush=True)
                folder = os.path.join(a.out, "gen-error-%d" % seed)
                os.makedirs(folder, exist_ok=True)
                with open(os.path.join(folder, "prog.tov"), "w") as f:
                    f.write(src)
                with open(os.path.join(folder, "compile.txt"), "wb") as f:
                    f.write(msg)
                status = 1
                if not a.keep_going:
                    break
                continue
            st = time.time()
            res = runner.run_all(ip)
            slow = ""
            if partition(res) != (0, 0, 0) and timed_out(res) and not all(
                    r[2] == 124 for r in res):
                # an engine that only ran out of time (the reference is the slowest):
                # run it again with time enough before calling it a difference
                for i, (_, env) in enumerate(ENGINES):
                    if res[i][2] == 124:
                        res[i] = runner.run(ip, env, a.timeout * 6)
                        slow = " (slow: run again with %ds)" % (a.timeout * 6)
            el = time.time() - st
            sig = partition(res)
            rcs = "/".join(str(r[2]) for r in res)
            if sig == (0, 0, 0):
                tag = "ok"
                if timed_out(res):
                    tag = "ok (all timed out)"
                    counts["timeout"] += 1
                counts["ok"] += 1
                print("seed %d: %s rc=%s %.1fs%s" % (seed, tag, rcs, el, slow), flush=True)
            else:
                counts["differs"] += 1
                status = 1
                print("seed %d: differs%s %s" % (seed, slow, describe(res)), flush=True)
                folder = os.path.join(a.out, "seed-%d" % seed)
                save_case(folder, src, res)
                if not a.no_shrink:
                    sh = Shrinker(runner, sig, work, timed_out(res))
                    small = sh.shrink(src.rstrip("\n").split("\n"), time.time() + a.shrink_seconds)
                    ssrc = "\n".join(small) + "\n"
                    with open(os.path.join(work, "min.tov"), "w") as f:
                        f.write(ssrc)
                    runner.compile(os.path.join(work, "min.tov"), os.path.join(work, "min.i2l"))
                    sres = runner.run_all(os.path.join(work, "min.i2l"))
                    save_case(os.path.join(folder, "min"), ssrc, sres)
                    print("seed %d: shrunk to %d lines in %d tries (%s)" % (
                        seed, len(small), sh.tries, os.path.join(folder, "min")), flush=True)
                if not a.keep_going:
                    break
    finally:
        shutil.rmtree(work, ignore_errors=True)
    print("done: %d ok, %d differ, %d compile errors, %d all timed out, %.0fs" % (
        counts["ok"], counts["differs"], counts["compile error"], counts["timeout"],
        time.time() - t0), flush=True)
    return status


if __name__ == "__main__":
    sys.exit(main())
