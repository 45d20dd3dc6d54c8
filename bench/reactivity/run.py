#!/usr/bin/env python3
"""Processor time per field change of a reactor (bench/reactivity/change.zir).

    run.py PROGRAM [COUNT]

Runs the program with COUNT changes and with none, five times each in turn,
and prints the median difference of processor time (user and system)
divided by COUNT, for the two modes of change.zir.
"""
import os
import statistics
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))


def cpu(program, mode, count):
    before = os.times()
    subprocess.run([program, os.path.join(HERE, "change.zir"), mode, str(count)],
                   check=True, stdout=subprocess.DEVNULL)
    after = os.times()
    return (after.children_user - before.children_user) + (after.children_system - before.children_system)


def main():
    program = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 20000
    for mode, label in (("react", "ten reactions run"), ("walk", "no reaction reads the field")):
        figures = []
        for _ in range(5):
            figures.append((cpu(program, mode, count) - cpu(program, mode, 0)) / count)
        print(f"{label}: {statistics.median(figures) * 1e6:.1f} us per change")


if __name__ == "__main__":
    main()
