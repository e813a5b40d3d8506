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
ap.add_argument("--mix", action="store_true", help="instruction mix of the decode stages")
args = ap.parse_args()

sizes = {}
kinds = {}  # block address -> Counter of instruction kinds (with --mix)
current = collections.Counter()
mix = collections.defaultdict(collections.Counter)  # stage -> kinds
stage = "start"
per_stage = collections.Counter()
per_pair = collections.Counter()
block, length = None, 0
ARITHMETIC = ("vmla", "vmls", "vmul", "vadd", "vsub", "vfma", "vfms", "vabs", "vneg", "vcvt",
              "vpadd", "vmax", "vmin", "vdiv", "vsqrt", "vcmp", "vrecp", "vrsqrt", "vnmul", "vnmla",
              "vcgt", "vcge", "vceq", "vclt", "vbsl", "vand", "veor", "vbic", "vshl", "vshr", "vmovl")
MOVES = ("vmov", "vorr", "vdup", "vzip", "vuzp", "vtrn", "vext", "vrev", "vswp", "vmrs", "vmsr")


def kind(line):
    """The class of one disassembled instruction: NEON/VFP arithmetic, vector structure
    loads and stores, VFP register loads and stores (split into stack spills and others),
    register moves and permutes, branches, other integer instructions."""
    words = line.split(":", 1)[1].split()
    op = next((w for w in words if not (len(w) in (4, 8) and all(c in "0123456789abcdef" for c in w))), "?")
    rest = line.split(op, 1)[-1]
    if op.startswith(("vld1", "vld2", "vld3", "vld4", "vst1", "vst2", "vst3", "vst4")):
        return "vector loads/stores"
    if op.startswith(("vldr", "vstr", "vldm", "vstm", "vpush", "vpop")):
        return "VFP spills/reloads (sp)" if ("sp" in rest or op.startswith(("vpush", "vpop"))) else "VFP loads/stores"
    if op.startswith(MOVES):
        return "register moves/permutes"
    if op.startswith(ARITHMETIC):
        return "float/NEON arithmetic"
    if op.startswith(("b", "cb", "it", "pop", "push")) and not op.startswith(("bic", "bfc", "bfi")):
        return "branches/calls"
    if op.startswith(("ldr", "str", "ldm", "stm")):
        return "integer loads/stores"
    return "integer arithmetic"


run = re.compile(r"\[[0-9a-f]+/([0-9a-f]+)/[^\]]*\] ?(.*)$")
for line in sys.stdin:
    if line.startswith("IN:"):
        block, length = -1, 0
        current = collections.Counter()
    elif line.startswith("0x") and block is not None:
        if block == -1:
            block = int(line[2:line.index(":")], 16)
        length += 1
        if args.mix:
            current[kind(line)] += 1
    elif line.startswith("Trace"):
        if block is not None and block != -1:
            sizes[block] = length
            kinds[block] = current
        block = None
        m = run.search(line)
        if m:
            pc, name = int(m.group(1), 16), m.group(2).strip() or "?"
            if name.startswith("stage_"):
                stage = name[len("stage_"):]
            n = sizes.get(pc, 0)
            per_stage[stage] += n
            if args.mix and stage not in ("start", "setup", "end"):
                mix[stage].update(kinds.get(pc, {}))
            per_pair[(stage, name)] += n
    elif block is not None and block != -1 and not line.strip():
        sizes[block] = length
        kinds[block] = current
        block = None

outside = ("start", "setup", "end")
decode = sum(n for s, n in per_stage.items() if s not in outside)
print(f"{'stage':<20} {'instructions':>14} {'per sample':>11}")
for s, n in per_stage.most_common():
    if s not in outside:
        print(f"{s:<20} {n:>14} {n / args.samples:>11.2f}")
print(f"{'decode total':<20} {decode:>14} {decode / args.samples:>11.2f}")
if args.mix:
    columns = ["float/NEON arithmetic", "vector loads/stores", "VFP loads/stores",
               "VFP spills/reloads (sp)", "register moves/permutes", "integer arithmetic",
               "integer loads/stores", "branches/calls"]
    print("instruction mix, % of each stage: " + ", ".join(f"{i + 1} {c}" for i, c in enumerate(columns)))
    everything = collections.Counter()
    for s, n in per_stage.most_common():
        if s in mix:
            everything.update(mix[s])
            total = sum(mix[s].values()) or 1
            print(f"  {s:<18}" + "".join(f"{100.0 * mix[s][c] / total:6.1f}" for c in columns))
    total = sum(everything.values()) or 1
    print(f"  {'decode total':<18}" + "".join(f"{100.0 * everything[c] / total:6.1f}" for c in columns))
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
