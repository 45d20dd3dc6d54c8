#!/usr/bin/env python3
"""The cost of single operations in Zir, python3 and lua5.4, in ns.

    run.py ZIR-PROGRAM [--runs K] [--spread] [--walk] [--list] [ROW ...]

Each row is one operation written three times, as a user of each language
writes it. A row's program runs a loop of N rounds twice: once with the
minimal body (`base`: what the operation's body does besides the operation,
often nothing or `s: s + 1`) and once with the operation in it (`op`), each
timed by the program itself around the loop alone. The figure is
(op time - base time) / N: the operation's own cost, the loop's taken away.

Every program prints a checksum (the base loop's sum and the values the op
loop left); the three must agree, or the row is reported as failed and has
no figure. A first run of each program checks the checksums and sets how
many times the program repeats its pair of loops (each peer on its own, so
that its op loops run about 30 ms in all: a peer that is fast at a row
repeats more). The three interpreters then take turns (zir, python3, lua5.4,
zir, ...) K times over (5 by default) and the median of each one's K figures
is kept. With --spread the table also shows each figure's lowest and highest
run, so that a row whose noise is as large as its figure can be seen. With
--walk Zir runs a second time with its loop-body plans turned off
(ZIR_BODY_PLANS=0), in a column of its own: the plain walk's cost. --list
prints the bodies of each row.

The clock is the process's processor time, in all three: Lua's `os.clock`,
Python's `time.process_time`, and for Zir the first figure of
/proc/self/schedstat (Zir reads only wall clocks itself). On a machine shared
with other work a wall clock counts the time a process waits for a processor;
processor time does not, and its figures move less with the load.

Python is Debian's /usr/bin/python3. Python's and Lua's loops are in
functions over local variables, as their users write them. Zir's loops are
the script's own top-level loops, written out once per repetition: a loop
nested in a loop of the harness would be run otherwise than the same loop in
a script.
"""
import math
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import textwrap

PEERS = ("zir", "python3", "lua5.4")
RUNS = 5
# Each program repeats its pair of loops until the longer of them has run
# about this long in all, so that every peer's figure comes from tens of ms.
TARGET_SECONDS = 0.03
CHEAP = 0.1
MAX_REPS = 1000
MAX_ZIR_REPS = 100

# A line of 70 characters for the text rows.
LINE = "the quick brown fox jumps over the lazy dog and goes on to the old oak"


class Row:
    """One operation. Each of zir, py and lua is a dict of:
    setup   code run before each loop (untimed)
    base    the minimal loop body
    op      the loop body with the operation
    finish  code run after the op loop, timed with it (a join, say)
    check   expressions printed after the op loop: the checksum
    top     (Python only) module-level code: functions and classes
    A row whose operation costs a few ns asks for a longer target time:
    its figure is a small difference of two long loops.
    """

    def __init__(self, key, n, zir, py, lua, target=None):
        self.key = key
        self.n = n
        self.target = target or TARGET_SECONDS
        self.zir = zir
        self.py = py
        self.lua = lua


def code(setup="", base="", op="", finish="", check=(), top=""):
    return {"setup": setup, "base": base, "op": op, "finish": finish,
            "check": list(check), "top": top}


Z = P = L = code

K = 1000

# The map! rows: 1024 string keys "k1" .. "k1024", and a map that is empty
# (the rows that put) or holds key j with value j (the rows that read).
Z_KEYS = "keys: collect [repeat j 1024 [keep rejoin [\"k\" j]]] m: make map! []"
P_KEYS = 'keys = ["k" + str(j) for j in range(1, 1025)]'
L_KEYS = 'local keys = {}\nfor j = 1, 1024 do keys[j] = "k" .. j end'


def map_put_row(key, zir_op):
    return Row(key, 300 * K,
               Z(setup=Z_KEYS, base="k: pick keys i and 1023 + 1", op=zir_op,
                 check=["length? m", "select m \"k5\""]),
               P(setup=P_KEYS + "\nm = {}", base="k = keys[i & 1023]", op="k = keys[i & 1023]\nm[k] = i",
                 check=["len(m)", 'm["k5"]']),
               L(setup=L_KEYS + "\nlocal m = {}",
                 base="local k = keys[(i & 1023) + 1]", op="local k = keys[(i & 1023) + 1]\nm[k] = i",
                 check=['(function() local n = 0 for _ in pairs(m) do n = n + 1 end return n end)()', 'm["k5"]']))


def map_get_row(key, zir_op, py_op):
    return Row(key, 300 * K,
               Z(setup=Z_KEYS + "\nrepeat j 1024 [put m pick keys j j]",
                 base="k: pick keys i and 1023 + 1 s: s + 1", op=zir_op),
               P(setup=P_KEYS + "\nm = {k: j for j, k in enumerate(keys, 1)}",
                 base="k = keys[i & 1023]\ns += 1", op=py_op),
               L(setup=L_KEYS + "\nlocal m = {}\nfor j = 1, 1024 do m[keys[j]] = j end",
                 base="local k = keys[(i & 1023) + 1] s = s + 1",
                 op="local k = keys[(i & 1023) + 1] s = s + m[k]"))

ROWS = [
    # Calls of functions written in the language.
    Row("call 0 args", 1000 * K,
        Z(setup="f: func [] [1]", base="s: s + 1", op="s: s + f"),
        P(top="def f():\n    return 1", base="s += 1", op="s += f()"),
        L(setup="local function f() return 1 end", base="s = s + 1", op="s = s + f()"),
        target=CHEAP),
    Row("call 1 arg", 1000 * K,
        Z(setup="f: func [a] [a] x: 1", base="s: s + x", op="s: s + f x"),
        P(top="def f(a):\n    return a", setup="x = 1", base="s += x", op="s += f(x)"),
        L(setup="local function f(a) return a end\nlocal x = 1", base="s = s + x",
          op="s = s + f(x)"),
        target=CHEAP),
    Row("call 3 args", 1000 * K,
        Z(setup="f: func [a b c] [b] x: 1", base="s: s + x", op="s: s + f x x x"),
        P(top="def f(a, b, c):\n    return b", setup="x = 1", base="s += x",
          op="s += f(x, x, x)"),
        L(setup="local function f(a, b, c) return b end\nlocal x = 1", base="s = s + x",
          op="s = s + f(x, x, x)"),
        target=CHEAP),
    Row("call /local", 1000 * K,
        Z(setup="f: func [a /local y] [y: a + 1 y] x: 1", base="s: s + x + 1",
          op="s: s + f x"),
        P(top="def f(a):\n    y = a + 1\n    return y", setup="x = 1", base="s += x + 1",
          op="s += f(x)"),
        L(setup="local function f(a) local y = a + 1 return y end\nlocal x = 1",
          base="s = s + x + 1", op="s = s + f(x)")),
    Row("call refinement", 300 * K,
        Z(setup="f: func [a /neg] [either neg [negate a] [a]] x: 1", base="s: s - x",
          op="s: s + f/neg x"),
        P(top="def f(a, neg=False):\n    return -a if neg else a", setup="x = 1",
          base="s -= x", op="s += f(x, neg=True)"),
        L(setup="local function f(a, neg) if neg then return -a end return a end\n"
                "local x = 1",
          base="s = s - x", op="s = s + f(x, true)")),
    Row("method o/add", 300 * K,
        Z(setup="o: make object! [n: 0 add: func [k] [n: n + k]]", op="o/add 1",
          check=["o/n"]),
        P(top="class Counter:\n    def __init__(self):\n        self.n = 0\n\n"
              "    def add(self, k):\n        self.n += k",
          setup="o = Counter()", op="o.add(1)", check=["o.n"]),
        L(setup="local Counter = {}\nCounter.__index = Counter\n"
                "function Counter:add(k) self.n = self.n + k end\n"
                "local o = setmetatable({n = 0}, Counter)",
          op="o:add(1)", check=["o.n"])),

    # Natives.
    Row("length?", 1000 * K,
        Z(setup="b: [1 2 3]", base="s: s + 3", op="s: s + length? b"),
        P(setup="b = [1, 2, 3]", base="s += 3", op="s += len(b)"),
        L(setup="local b = {1, 2, 3}", base="s = s + 3", op="s = s + #b"),
        target=CHEAP),
    Row("first", 300 * K,
        Z(setup="b: [1 2 3]", base="s: s + 1", op="s: s + first b"),
        P(setup="b = [1, 2, 3]", base="s += 1", op="s += b[0]"),
        L(setup="local b = {1, 2, 3}", base="s = s + 1", op="s = s + b[1]"),
        target=CHEAP),
    Row("pick", 1000 * K,
        Z(setup="b: [1 2 3]", base="s: s + 2", op="s: s + pick b 2"),
        P(setup="b = [1, 2, 3]", base="s += 2", op="s += b[1]"),
        L(setup="local b = {1, 2, 3}", base="s = s + 2", op="s = s + b[2]"),
        target=CHEAP),

    # Actions.
    Row("append", 200 * K,
        Z(setup="b: copy []", op="append b i", check=["length? b", "last b"]),
        P(setup="b = []", op="b.append(i)", check=["len(b)", "b[-1]"]),
        L(setup="local b = {}", op="b[#b + 1] = i", check=["#b", "b[#b]"])),
    Row("clear+append", 1000 * K,
        Z(setup="b: copy []", op="clear b append b i", check=["length? b", "first b"]),
        P(setup="b = []", op="b.clear()\nb.append(i)", check=["len(b)", "b[0]"]),
        L(setup="local b = {}", op="for k = #b, 1, -1 do b[k] = nil end\nb[#b + 1] = i",
          check=["#b", "b[1]"])),
    Row("insert+remove", 300 * K,
        Z(setup="b: copy [1 2 3]", op="insert b i remove b", check=["length? b", "first b"]),
        P(setup="b = [1, 2, 3]", op="b.insert(0, i)\ndel b[0]", check=["len(b)", "b[0]"]),
        L(setup="local b = {1, 2, 3}", op="table.insert(b, 1, i)\ntable.remove(b, 1)",
          check=["#b", "b[1]"])),
    Row("poke", 1000 * K,
        Z(setup="b: copy [1 2 3]", op="poke b 2 i", check=["pick b 2"]),
        P(setup="b = [1, 2, 3]", op="b[1] = i", check=["b[1]"]),
        L(setup="local b = {1, 2, 3}", op="b[2] = i", check=["b[2]"]),
        target=CHEAP),
    Row("select", 300 * K,
        Z(setup="kv: [a 1 b 2 c 3]", base="s: s + 3", op="s: s + select kv 'c"),
        P(setup='kv = {"a": 1, "b": 2, "c": 3}', base="s += 3", op='s += kv["c"]'),
        L(setup="local kv = {a = 1, b = 2, c = 3}", base="s = s + 3", op="s = s + kv.c"),
        target=CHEAP),

    # Loops entered and left in each round.
    Row("loop 1", 1000 * K,
        Z(base="s: s + 1", op="loop 1 [s: s + 1]"),
        P(base="s += 1", op="for _ in range(1):\n    s += 1"),
        L(base="s = s + 1", op="for _ = 1, 1 do s = s + 1 end")),
    Row("repeat 1", 1000 * K,
        Z(base="s: s + 1", op="repeat j 1 [s: s + j]"),
        P(base="s += 1", op="for j in range(1, 2):\n    s += j"),
        L(base="s = s + 1", op="for j = 1, 1 do s = s + j end"),
        target=CHEAP),
    Row("while 1 round", 300 * K,
        Z(base="j: 0 j: j + 1 s: s + j", op="j: 0 while [j < 1] [j: j + 1] s: s + j"),
        P(base="j = 0\nj += 1\ns += j", op="j = 0\nwhile j < 1:\n    j += 1\ns += j"),
        L(base="local j = 0 j = j + 1 s = s + j",
          op="local j = 0 while j < 1 do j = j + 1 end s = s + j")),
    Row("foreach 1", 1000 * K,
        Z(setup="one: [1]", base="s: s + 1", op="foreach x one [s: s + x]"),
        P(setup="one = [1]", base="s += 1", op="for x in one:\n    s += x"),
        L(setup="local one = {1}", base="s = s + 1",
          op="for _, x in ipairs(one) do s = s + x end")),
    Row("break", 1000 * K,
        Z(base="s: s + 1", op="repeat j 9 [if j > 1 [break] s: s + j]"),
        P(base="s += 1", op="for j in range(1, 10):\n    if j > 1:\n        break\n    s += j"),
        L(base="s = s + 1", op="for j = 1, 9 do if j > 1 then break end s = s + j end")),
    Row("continue", 1000 * K,
        Z(base="s: s + 2", op="repeat j 2 [if j = 1 [continue] s: s + j]"),
        P(base="s += 2",
          op="for j in range(1, 3):\n    if j == 1:\n        continue\n    s += j"),
        L(base="s = s + 2",
          op="for j = 1, 2 do if j == 1 then goto continue end s = s + j ::continue:: end")),

    # Non-local exits and errors.
    Row("catch", 1000 * K,
        Z(base="s: s + 1", op="catch [s: s + 1]"),
        P(top="class Throw(Exception):\n    pass", base="s += 1",
          op="try:\n    s += 1\nexcept Throw:\n    pass"),
        L(base="s = s + 1", op="pcall(function() s = s + 1 end)"),
        target=CHEAP),
    Row("catch/throw", 300 * K,
        Z(base="s: s + 1", op="s: s + catch [throw 1]"),
        P(top="class Throw(Exception):\n    pass", base="s += 1",
          op="try:\n    raise Throw(1)\nexcept Throw as e:\n    s += e.args[0]"),
        L(base="s = s + 1",
          op="local _, v = pcall(function() error(1) end)\ns = s + v")),
    Row("try no error", 1000 * K,
        Z(setup="x: 1", base="s: s + x", op="s: s + try [x]"),
        P(setup="x = 1", base="s += x", op="try:\n    s += x\nexcept Exception:\n    pass"),
        L(setup="local x = 1", base="s = s + x",
          op="local _, v = pcall(function() return x end)\ns = s + v"),
        target=CHEAP),
    Row("try error", 5 * K,
        Z(setup="z: 0", base="s: s + 1", op="if error? try [i / z] [s: s + 1]"),
        P(setup="z = 0", base="s += 1",
          op="try:\n    i / z\nexcept ZeroDivisionError:\n    s += 1"),
        L(setup="local z = 0", base="s = s + 1",
          op="if not pcall(function() return i // z end) then s = s + 1 end")),
    Row("attempt bad number", 5 * K,
        Z(setup="t: \"x\"", base="s: s + 1", op="if none? attempt [to integer! t] [s: s + 1]"),
        P(setup="t = \"x\"", base="s += 1",
          op="try:\n    int(t)\nexcept ValueError:\n    s += 1"),
        L(setup="local t = \"x\"", base="s = s + 1",
          op="if not pcall(function() return math.tointeger(t) // 1 end) then s = s + 1 end")),

    # Making values.
    Row("copy block", 200 * K,
        Z(setup="b: [1 2 3]", op="c: copy b", check=["length? c", "last c"]),
        P(setup="b = [1, 2, 3]\nc = None", op="c = b.copy()", check=["len(c)", "c[-1]"]),
        L(setup="local b = {1, 2, 3}\nlocal c", op="c = {table.unpack(b)}",
          check=["#c", "c[#c]"])),
    Row("reduce", 200 * K,
        Z(op="c: reduce [i i]", check=["length? c", "last c"]),
        P(setup="c = None", op="c = [i, i]", check=["len(c)", "c[-1]"]),
        L(setup="local c", op="c = {i, i}", check=["#c", "c[#c]"])),
    Row("make block!", 200 * K,
        Z(op="c: make block! 4", check=["length? c"]),
        P(setup="c = None", op="c = []", check=["len(c)"]),
        L(setup="local c", op="c = {}", check=["#c"])),
    Row("append string", 1000 * K,
        Z(setup='t: copy ""', op='append t "ab"', check=["length? t"]),
        P(setup='t = ""', op='t += "ab"', check=["len(t)"]),
        L(setup="local parts = {}\nlocal t", op='parts[#parts + 1] = "ab"',
          finish="t = table.concat(parts)", check=["#t"])),

    # Paths and fields.
    Row("field read o/a", 1000 * K,
        Z(setup="o: make object! [a: 1 b: 2]", base="s: s + 1", op="s: s + o/a"),
        P(top="class O:\n    def __init__(self):\n        self.a = 1\n        self.b = 2",
          setup="o = O()", base="s += 1", op="s += o.a"),
        L(setup="local o = {a = 1, b = 2}", base="s = s + 1", op="s = s + o.a"),
        target=CHEAP),
    Row("field write o/a:", 300 * K,
        Z(setup="o: make object! [a: 1 b: 2]", op="o/a: i", check=["o/a"]),
        P(top="class O:\n    def __init__(self):\n        self.a = 1\n        self.b = 2",
          setup="o = O()", op="o.a = i", check=["o.a"]),
        L(setup="local o = {a = 1, b = 2}", op="o.a = i", check=["o.a"]),
        target=CHEAP),
    Row("path b/2", 1000 * K,
        Z(setup="b: [1 2 3]", base="s: s + 2", op="s: s + b/2"),
        P(setup="b = [1, 2, 3]", base="s += 2", op="s += b[1]"),
        L(setup="local b = {1, 2, 3}", base="s = s + 2", op="s = s + b[2]"),
        target=CHEAP),
    Row("path b/:k", 1000 * K,
        Z(setup="b: [1 2 3] k: 2", base="s: s + 2", op="s: s + b/:k"),
        P(setup="b = [1, 2, 3]\nk = 1", base="s += 2", op="s += b[k]"),
        L(setup="local b = {1, 2, 3}\nlocal k = 2", base="s = s + 2", op="s = s + b[k]"),
        target=CHEAP),
    Row("path o/p/x", 300 * K,
        Z(setup="o: make object! [p: make object! [x: 5]]", base="s: s + 5",
          op="s: s + o/p/x"),
        P(top="class Inner:\n    def __init__(self):\n        self.x = 5\n\n\n"
              "class Outer:\n    def __init__(self):\n        self.p = Inner()",
          setup="o = Outer()", base="s += 5", op="s += o.p.x"),
        L(setup="local o = {p = {x = 5}}", base="s = s + 5", op="s = s + o.p.x")),

    # map! with string keys: 1024 keys "k1" .. "k1024".
    map_put_row("map! put", "k: pick keys i and 1023 + 1 put m k i"),
    map_get_row("map! select", "k: pick keys i and 1023 + 1 s: s + select m k", "k = keys[i & 1023]\ns += m.get(k)"),
    map_get_row("map! m/:k", "k: pick keys i and 1023 + 1 s: s + m/:k", "k = keys[i & 1023]\ns += m[k]"),
    map_put_row("map! m/:k: v", "k: pick keys i and 1023 + 1 m/:k: i"),

    # Conditionals.
    Row("if", 1000 * K,
        Z(setup="h: 0", base="s: s + 1", op="if i > h [s: s + 1]"),
        P(setup="h = 0", base="s += 1", op="if i > h:\n    s += 1"),
        L(setup="local h = 0", base="s = s + 1", op="if i > h then s = s + 1 end"),
        target=CHEAP),
    Row("either", 1000 * K,
        Z(setup="h: 500000", base="s: s + 1", op="s: s + either i > h [1] [2]"),
        P(setup="h = 500000", base="s += 1", op="s += 1 if i > h else 2"),
        L(setup="local h = 500000", base="s = s + 1",
          op="if i > h then s = s + 1 else s = s + 2 end")),
    Row("case", 300 * K,
        Z(setup="a: 100000 b: 200000", base="s: s + 1",
          op="s: s + case [i < a [1] i < b [2] true [3]]"),
        P(setup="a = 100000\nb = 200000", base="s += 1",
          op="if i < a:\n    s += 1\nelif i < b:\n    s += 2\nelse:\n    s += 3"),
        L(setup="local a, b = 100000, 200000", base="s = s + 1",
          op="if i < a then s = s + 1 elseif i < b then s = s + 2 else s = s + 3 end")),
    Row("switch", 300 * K,
        Z(base="s: s + 1", op="s: s + switch i and 3 [0 [1] 1 [2] 2 [3] 3 [4]]"),
        P(base="s += 1",
          op="match i & 3:\n    case 0:\n        s += 1\n    case 1:\n        s += 2\n"
             "    case 2:\n        s += 3\n    case 3:\n        s += 4"),
        L(base="s = s + 1",
          op="local k = i & 3\nif k == 0 then s = s + 1 elseif k == 1 then s = s + 2\n"
             "elseif k == 2 then s = s + 3 else s = s + 4 end")),

    # Arithmetic of the library against the peers' operators.
    Row("% (native)", 1000 * K,
        Z(base="s: s + 1", op="s: s + (i % 997)"),
        P(base="s += 1", op="s += i % 997"),
        L(base="s = s + 1", op="s = s + i % 997")),
    Row("//", 30 * K,
        Z(base="s: s + 1", op="s: s + (i // 997)"),
        P(base="s += 1", op="s += i % 997"),
        L(base="s = s + 1", op="s = s + i % 997")),
    Row("mod", 40 * K,
        Z(base="s: s + 1", op="s: s + mod i 997"),
        P(base="s += 1", op="s += i % 997"),
        L(base="s = s + 1", op="s = s + i % 997")),

    # Text and series functions of the library on a line of 70 characters.
    Row("uppercase copy", 50 * K,
        Z(setup='line: "%s"' % LINE, base="t: line", op="t: uppercase copy line",
          check=["t"]),
        P(setup='line = "%s"' % LINE, base="t = line", op="t = line.upper()", check=["t"]),
        L(setup='local line = "%s"\nlocal t' % LINE, base="t = line", op="t = line:upper()",
          check=["t"])),
    Row("find", 300 * K,
        Z(setup='line: "%s"' % LINE, base="s: s + 36",
          op='s: s + index? find line "lazy"'),
        P(setup='line = "%s"' % LINE, base="s += 36", op='s += line.find("lazy") + 1'),
        L(setup='local line = "%s"' % LINE, base="s = s + 36",
          op='s = s + line:find("lazy", 1, true)')),
    Row("replace", 10 * K,
        Z(setup='line: "%s"' % LINE, base="t: copy line", op='t: replace copy line "o" "0"',
          check=["t"]),
        P(setup='line = "%s"' % LINE, base="t = line", op='t = line.replace("o", "0", 1)',
          check=["t"]),
        L(setup='local line = "%s"\nlocal t' % LINE, base="t = line",
          op='t = line:gsub("o", "0", 1)', check=["t"])),
    Row("replace/all", 4 * K,
        Z(setup='line: "%s"' % LINE, base="t: copy line",
          op='t: replace/all copy line "o" "0"', check=["t"]),
        P(setup='line = "%s"' % LINE, base="t = line", op='t = line.replace("o", "0")',
          check=["t"]),
        L(setup='local line = "%s"\nlocal t' % LINE, base="t = line",
          op='t = line:gsub("o", "0")', check=["t"])),
    Row("split", 6 * K,
        Z(setup='line: "%s"' % LINE, op='p: split line " "',
          check=["length? p", "last p"]),
        P(setup='line = "%s"\np = None' % LINE, op='p = line.split(" ")',
          check=["len(p)", "p[-1]"]),
        L(setup='local line = "%s"\nlocal p' % LINE,
          op='p = {}\nfor w in line:gmatch("[^ ]+") do p[#p + 1] = w end',
          check=["#p", "p[#p]"])),
    Row("rejoin", 20 * K,
        Z(setup='w: "word"', op='t: rejoin ["line " i ": " w]', check=["t"]),
        P(setup='w = "word"\nt = None', op='t = f"line {i}: {w}"', check=["t"]),
        L(setup='local w = "word"\nlocal t', op='t = "line " .. i .. ": " .. w',
          check=["t"])),
    Row("extract", 15 * K,
        Z(setup="b: [1 2 3 4 5 6 7 8 9 10]", op="c: extract b 2",
          check=["length? c", "last c"]),
        P(setup="b = [1, 2, 3, 4, 5, 6, 7, 8, 9, 10]\nc = None", op="c = b[::2]",
          check=["len(c)", "c[-1]"]),
        L(setup="local b = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10}\nlocal c",
          op="c = {}\nfor k = 1, #b, 2 do c[#c + 1] = b[k] end", check=["#c", "c[#c]"])),
    Row("collect", 4 * K,
        Z(setup="b: [1 2 3 4]", op="c: collect [foreach x b [keep x * 2]]",
          check=["length? c", "last c"]),
        P(setup="b = [1, 2, 3, 4]\nc = None", op="c = [x * 2 for x in b]",
          check=["len(c)", "c[-1]"]),
        L(setup="local b = {1, 2, 3, 4}\nlocal c",
          op="c = {}\nfor _, x in ipairs(b) do c[#c + 1] = x * 2 end", check=["#c", "c[#c]"])),
]


def zir_program(row, reps):
    """The pair of loops written out reps times, each a script's top-level
    loop as a user writes it: a loop nested in a loop of the harness would
    be run otherwise than the same loop in a script."""
    z = row.zir
    check = " ".join(["\"check\"", "base-s"] + ["(%s)" % c for c in z["check"]])
    pair = "\n".join([
        z["setup"],
        "s: 0",
        "t0: cpu-time",
        "repeat i %d [%s]" % (row.n, z["base"]),
        "base-time: base-time + (cpu-time - t0)",
        "base-s: s",
        z["setup"],
        "s: 0",
        "t0: cpu-time",
        "repeat i %d [%s]" % (row.n, z["op"]),
        z["finish"],
        "op-time: op-time + (cpu-time - t0)"])
    return "\n".join([
        'Zir [Title: "ops: %s"]' % row.key,
        "; the process's processor time in seconds",
        "cpu-time: does [(to float! first load to string! read %/proc/self/schedstat) / 1e9]",
        "base-time: op-time: 0.0"] + [pair] * reps + [
        "print [%s]" % check,
        'print ["time" base-time op-time]',
        ""])


def indent(code, level):
    return textwrap.indent(code, "    " * level) if code else ""


def py_program(row):
    p = row.py
    checks = ", ".join(["\"check\"", "base_s"] + p["check"])
    return "\n".join([
        "import sys",
        "import time",
        "",
        p["top"],
        "",
        "def base():",
        indent(p["setup"], 1),
        "    s = 0",
        "    t0 = time.process_time()",
        "    for i in range(1, %d):" % (row.n + 1),
        indent(p["base"] or "pass", 2),
        "    t1 = time.process_time()",
        "    return t1 - t0, s",
        "",
        "def op(base_s):",
        indent(p["setup"], 1),
        "    s = 0",
        "    t0 = time.process_time()",
        "    for i in range(1, %d):" % (row.n + 1),
        indent(p["op"] or "pass", 2),
        indent(p["finish"], 1),
        "    t1 = time.process_time()",
        "    return t1 - t0, \" \".join(str(v) for v in (%s))" % checks,
        "",
        "base_time = op_time = 0.0",
        "for _ in range(int(sys.argv[1])):",
        "    t, base_s = base()",
        "    base_time += t",
        "    t, check = op(base_s)",
        "    op_time += t",
        "print(check)",
        "print(\"time\", base_time, op_time)",
        ""])


def lua_program(row):
    lu = row.lua
    checks = ", ".join(["\"check\"", "base_s"] + lu["check"])
    return "\n".join([
        "local function base()",
        indent(lu["setup"], 1),
        "    local s = 0",
        "    local t0 = os.clock()",
        "    for i = 1, %d do" % row.n,
        indent(lu["base"], 2),
        "    end",
        "    local t1 = os.clock()",
        "    return t1 - t0, s",
        "end",
        "",
        "local function op(base_s)",
        indent(lu["setup"], 1),
        "    local s = 0",
        "    local t0 = os.clock()",
        "    for i = 1, %d do" % row.n,
        indent(lu["op"], 2),
        "    end",
        indent(lu["finish"], 1),
        "    local t1 = os.clock()",
        "    return t1 - t0, table.concat({%s}, \" \")" % checks,
        "end",
        "",
        "local base_time, op_time, check = 0.0, 0.0",
        "for _ = 1, tonumber(arg[1]) do",
        "    local t, base_s = base()",
        "    base_time = base_time + t",
        "    t, check = op(base_s)",
        "    op_time = op_time + t",
        "end",
        "print(check)",
        "print(\"time \" .. base_time .. \" \" .. op_time)",
        ""])


def write(path, text):
    with open(path, "w") as f:
        f.write(text)
    return path


def command(zir, peer, path, reps):
    """The command line and the environment of a peer's run."""
    if peer == "zir":
        return [zir, path], None
    if peer == "zir-walk":
        return [zir, path], dict(os.environ, ZIR_BODY_PLANS="0")
    if peer == "python3":
        return ["/usr/bin/python3", path, str(reps)], None
    return ["lua5.4", path, str(reps)], None


def run_once(argv, env):
    """The checksum line and the seconds of the two loops, or an error text."""
    done = subprocess.run(argv, stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=env)
    out = done.stdout.decode(errors="replace").splitlines()
    if done.returncode != 0 or len(out) != 2 or not out[1].startswith("time "):
        return None, "failed (%d): %s %s" % (done.returncode, " / ".join(out)[:200],
                                            done.stderr.decode(errors="replace")[:400])
    _, base, op = out[1].split()
    return (out[0], float(base), float(op)), None


def program(row, peer, reps):
    if peer in ("zir", "zir-walk"):
        return zir_program(row, reps), ".zir"
    if peer == "python3":
        return py_program(row), ".py"
    return lua_program(row), ".lua"


def measure(row, zir, folder, peers, runs):
    """Per peer: the ns per operation of each run; None and a message when a
    program failed or the checksums differ. A first run of one repetition
    sets each peer's number of repetitions."""
    paths = {}
    for p in peers:
        text, ext = program(row, p, 1)
        paths[p] = write(os.path.join(folder, p + ext), text)
    reps = {}
    checks = {}
    for p in peers:
        result, error = run_once(*command(zir, p, paths[p], 1))
        if error:
            return None, "%s: %s" % (p, error)
        check, base, op = result
        checks[p] = check
        reps[p] = max(1, min(MAX_REPS, int(math.ceil(row.target / max(op, base, 1e-6)))))
    if len(set(checks.values())) != 1:
        return None, "checksums differ: " + ", ".join("%s %r" % pc for pc in checks.items())
    for p in peers:
        if p.startswith("zir"):
            reps[p] = min(reps[p], MAX_ZIR_REPS)
            write(paths[p], program(row, p, reps[p])[0])
    figures = {p: [] for p in peers}
    for _ in range(runs):
        for p in peers:
            result, error = run_once(*command(zir, p, paths[p], reps[p]))
            if error:
                return None, "%s: %s" % (p, error)
            check, base, op = result
            if check != checks[p]:
                return None, "%s: checksum %r, then %r" % (p, checks[p], check)
            figures[p].append((op - base) / (row.n * reps[p]) * 1e9)
    return figures, None


def ratio(a, b):
    return "%.2f" % (a / b) if b > 0 else "-"


def main():
    args = sys.argv[1:]
    if not args:
        sys.exit(__doc__)
    zir = os.path.abspath(args.pop(0))
    runs, spread, listing, walk = RUNS, False, False, False
    keys = []
    while args:
        a = args.pop(0)
        if a == "--runs":
            runs = int(args.pop(0))
        elif a == "--spread":
            spread = True
        elif a == "--list":
            listing = True
        elif a == "--walk":
            walk = True
        else:
            keys.append(a)
    rows = ROWS
    if keys:
        known = {r.key: r for r in ROWS}
        unknown = [k for k in keys if k not in known]
        if unknown:
            sys.exit("unknown rows: %s\nrows: %s" % (", ".join(unknown),
                                                     ", ".join(r.key for r in ROWS)))
        rows = [known[k] for k in keys]
    if listing:
        for r in rows:
            print("## %s (N = %d)" % (r.key, r.n))
            for name, code in (("zir", r.zir), ("python", r.py), ("lua", r.lua)):
                for part in ("top", "setup", "base", "op", "finish"):
                    if code[part]:
                        print("%-6s %-6s %s" % (name, part + ":", code[part].replace("\n", "; ")))
        return
    print("load average: %.2f %.2f %.2f on %d cores" % (os.getloadavg() + (os.cpu_count(),)))
    print()
    peers = PEERS + (("zir-walk",) if walk else ())
    head = "| row | zir ns | python ns | lua ns | zir/lua | zir/py |"
    rule = "|---|---:|---:|---:|---:|---:|"
    if walk:
        head += " zir walk ns |"
        rule += "---:|"
    if spread:
        head += "".join(" %s runs |" % p for p in peers)
        rule += "---|" * len(peers)
    print(head)
    print(rule)
    failed = False
    with tempfile.TemporaryDirectory() as folder:
        copy = os.path.join(folder, "zir")
        shutil.copy2(zir, copy)
        for r in rows:
            figures, error = measure(r, copy, folder, peers, runs)
            if error:
                print("| %s | %s |" % (r.key, error.replace("|", "/").replace("\n", " ")))
                failed = True
                continue
            med = {p: statistics.median(f) for p, f in figures.items()}
            line = "| %s | %.1f | %.1f | %.1f | %s | %s |" % (
                r.key, med["zir"], med["python3"], med["lua5.4"],
                ratio(med["zir"], med["lua5.4"]), ratio(med["zir"], med["python3"]))
            if walk:
                line += " %.1f |" % med["zir-walk"]
            if spread:
                line += "".join(" %.1f..%.1f |" % (min(figures[p]), max(figures[p]))
                                for p in peers)
            print(line, flush=True)
    print()
    print("load average: %.2f %.2f %.2f" % os.getloadavg())
    sys.exit(1 if failed else 0)


if __name__ == "__main__":
    main()
