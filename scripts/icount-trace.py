#!/usr/bin/env python3
"""Sums the guest instructions of a qemu-user trace per stage.

    qemu-arm -L / -d in_asm,exec,nochain -D /dev/fd/3 PROG ARGS 3>&1 >/dev/null |
        icount-trace.py --samples N [--budget B] [--top K]

The trace lists each translated block once (after "IN:", one line per instruction) and then a
"Trace" line, with the block's address and symbol, every time a block runs (nochain makes every
run visible). A block's instructions count each time it runs. A function named stage_<name> (an
empty marker the program calls) switches the stage that the following instructions count to.
The decode total leaves out the stages start, setup and end. With --budget, exits with status 1
when the decode total per sample exceeds the budget by more than 5 %."""
import argparse
import collections
import re
import shutil
import subprocess
import sys

ap = argparse.ArgumentParser()
ap.add_argument("--samples", type=float, required=True, help="IQ samples decoded")
ap.add_argument("--budget", type=float, help="instructions per sample of the decode stages")
ap.add_argument("--top", type=int, default=0, help="list the K largest (stage, function) pairs")
args = ap.parse_args()

sizes = {}
stage = "start"
per_stage = collections.Counter()
per_pair = collections.Counter()
block, length = None, 0
run = re.compile(r"\[[0-9a-f]+/([0-9a-f]+)/[^\]]*\] ?(.*)$")
for line in sys.stdin:
    if line.startswith("IN:"):
        block, length = -1, 0
    elif line.startswith("0x") and block is not None:
        if block == -1:
            block = int(line[2:line.index(":")], 16)
        length += 1
    elif line.startswith("Trace"):
        if block is not None and block != -1:
            sizes[block] = length
        block = None
        m = run.search(line)
        if m:
            pc, name = int(m.group(1), 16), m.group(2).strip() or "?"
            if name.startswith("stage_"):
                stage = name[len("stage_"):]
            n = sizes.get(pc, 0)
            per_stage[stage] += n
            per_pair[(stage, name)] += n
    elif block is not None and block != -1 and not line.strip():
        sizes[block] = length
        block = None

outside = ("start", "setup", "end")
decode = sum(n for s, n in per_stage.items() if s not in outside)
print(f"{'stage':<20} {'instructions':>14} {'per sample':>11}")
for s, n in per_stage.most_common():
    if s not in outside:
        print(f"{s:<20} {n:>14} {n / args.samples:>11.2f}")
print(f"{'decode total':<20} {decode:>14} {decode / args.samples:>11.2f}")
top = per_pair.most_common(args.top)
names = [name for (_, name), _ in top]
if names and shutil.which("c++filt"):
    out = subprocess.run(["c++filt"], input="\n".join(names), capture_output=True, text=True).stdout
    if len(out.splitlines()) == len(names):
        names = out.splitlines()
for ((s, _), n), name in zip(top, names):
    print(f"  {s:<18} {n / args.samples:>8.2f}  {name}")
if args.budget is not None:
    per_sample = decode / args.samples
    if per_sample > 1.05 * args.budget:
        print(f"FAIL: {per_sample:.2f} instructions per sample, budget {args.budget} + 5 %")
        sys.exit(1)
    print(f"within budget: {per_sample:.2f} <= {args.budget} + 5 %")
