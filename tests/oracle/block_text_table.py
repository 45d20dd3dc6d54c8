#!/usr/bin/env python3
"""find of a block by a text, against Python over generated tables.

    block_text_table.py BUILD_DIR [--seed N] [--rounds N]

Each round makes a block of strings, files, tags and integers and keys of
those text datatypes (random texts, and the block's own texts with letter
case flipped here and there), over letters of one byte and wider, and
works out here what find, find/case and find/last answer: a text equals
only a text of its own datatype, of the same length, each code point
folded to its single upper-case code point (kept as it is when that is
more than one, as for sharp s). The plain find is asked in a loop (the
plans' leaf call), in a function and walked; all three must agree with
the table.
"""
import os
import random
import subprocess
import sys
import tempfile

ALPHA = ['a', 'A', 'b', 'B', 'z', 'é', 'É', 'ÿ', 'Ÿ', 'µ', 'Μ', 'μ', 'ß', '日']
KINDS = ['string', 'file', 'tag']


def fold(c):
    u = c.upper()
    return u if len(u) == 1 else c


def equal(a, b, case):
    if a[0] != b[0]:
        return False
    if case:
        return a[1] == b[1]
    return len(a[1]) == len(b[1]) and all(fold(x) == fold(y) for x, y in zip(a[1], b[1]))


def table(r):
    def text():
        return ''.join(r.choice(ALPHA) for _ in range(r.choice([0, 1, 1, 2, 2, 3, 5])))

    def flip(t):
        return ''.join((x.swapcase() if len(x.swapcase()) == 1 else x) if r.random() < 0.5 else x for x in t)

    cells = [('integer', str(r.randint(0, 3))) if r.random() < 0.15 else (r.choice(KINDS), text())
             for _ in range(40)]
    texts = [c for c in cells if c[0] != 'integer']
    keys = [(r.choice(KINDS), text()) for _ in range(60)]
    keys += r.sample(texts, min(10, len(texts)))
    keys += [(c[0] if r.random() < 0.8 else r.choice(KINDS), flip(c[1])) for c in r.sample(texts, min(30, len(texts)))]
    return cells, keys


def literal(c):
    return c[1] if c[0] == 'integer' else '(to %s! "%s")' % c


def program(cells, keys):
    return ('Zir []\ncells: reduce [%s]\nkeys: reduce [%s]\n' % (' '.join(map(literal, cells)),
                                                               ' '.join(map(literal, keys))) +
            'at: func [r] [either r [index? r] [\'none]]\n'
            'by-call: func [b k] [find b k]\n'
            'foreach k keys [\n'
            '\tloop 2 [a: find cells k]\n'
            '\tb: by-call cells k\n'
            '\tc: do [find cells k]\n'
            '\tunless all [a = b b = c] [print ["DIFFER" mold k at a at b at c]]\n'
            '\tprint [at a at find/case cells k at find/last cells k]\n'
            ']\n')


def answers(cells, keys):
    out = []
    for k in keys:
        first = [i + 1 for i, c in enumerate(cells) if equal(c, k, False)]
        cased = [i + 1 for i, c in enumerate(cells) if equal(c, k, True)]
        out.append(' '.join([str(first[0]) if first else 'none', str(cased[0]) if cased else 'none',
                             str(first[-1]) if first else 'none']))
    return out


def main():
    args = sys.argv[1:]
    build = args[0]
    seed = int(args[args.index('--seed') + 1]) if '--seed' in args else random.randrange(1 << 30)
    rounds = int(args[args.index('--rounds') + 1]) if '--rounds' in args else 40
    print('seed %d (reproduce: block_text_table.py BUILD --seed %d)' % (seed, seed))
    r = random.Random(seed)
    failures = 0
    with tempfile.TemporaryDirectory() as folder:
        path = os.path.join(folder, 'table.zir')
        for n in range(rounds):
            cells, keys = table(r)
            with open(path, 'w', encoding='utf-8') as f:
                f.write(program(cells, keys))
            p = subprocess.run([os.path.join(build, 'zir'), path], capture_output=True, timeout=120)
            got = p.stdout.decode('utf-8', 'replace').splitlines()
            want = answers(cells, keys)
            if p.returncode != 0 or got != want:
                failures += 1
                print('round %d: status %d' % (n, p.returncode))
                for k, g, w in zip(keys, got, want):
                    if g != w:
                        print('  key %s: got %s, expected %s' % (literal(k), g, w))
                if len(got) != len(want):
                    print('  %d lines, expected %d' % (len(got), len(want)))
    print('%d passed, %d failed' % (rounds - failures, failures))
    return 1 if failures else 0


if __name__ == '__main__':
    sys.exit(main())
