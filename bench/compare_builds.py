"""Two builds of the bench (bench/CMakeLists.txt), say before and after a
change that must not alter results, on run.py's cases: every output
compared byte for byte, PSNR of each, and wall times with the two builds
taking turns, so that the load of a shared machine falls on both alike.

    /usr/bin/python3 bench/compare_builds.py --old OLD/bench --new NEW/bench
        [--engine orvek] [--rounds 5] [--threads N] [--cases NAME...]

With TARNIVEL_BENCH_SMOKE=1, run.py's tiny cases, one round on two threads.
"""

import argparse
import os
import statistics
import sys
from pathlib import Path

import numpy as np

import run


def compare_case(old, new, case, engine, threads, rounds):
    outputs = {}
    seconds = {"old": [], "new": []}
    for _ in range(rounds):
        for name, runner in (("old", old), ("new", new)):
            output = runner.work / f"{case.stem}-{engine}-{name}.raw"
            result = runner.native(engine, case, threads, 1, output=output)
            seconds[name] += result["seconds"]
            outputs[name] = output.read_bytes()
    old_t, new_t = (statistics.median(seconds[n]) for n in ("old", "new"))
    image = run.read_planes(new.work / f"{case.stem}-{engine}-new.raw", case.noisy)
    return {
        "identical": outputs["old"] == outputs["new"],
        "psnr": run.psnr(image, case.clean),
        "old": old_t,
        "new": new_t,
    }


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--old", type=Path, required=True, help="the bench build before")
    parser.add_argument("--new", type=Path, required=True, help="the bench build after")
    parser.add_argument("--engine", default="orvek")
    parser.add_argument("--rounds", type=int, default=5)
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--data", type=Path, default=run.DATA)
    parser.add_argument("--cases", nargs="*", help="only the cases whose names contain these")
    args = parser.parse_args()
    if run.SMOKE:
        args.rounds, args.threads = 1, min(args.threads, 2)
        args.data = run.HERE.parent / "inst" / "extdata"

    work = args.new / "compare"
    work.mkdir(parents=True, exist_ok=True)
    old, new = (run.Runner(build, work, 1) for build in (args.old, args.new))
    rows = []
    same = True
    for number, case in run.selected(run.bench_cases()[0], args.cases):
        run.prepare(case, run.NOISE_SEED + number, args.data, work)
        print(f"{case.name} ...", file=sys.stderr, flush=True)
        r = compare_case(old, new, case, args.engine, args.threads, args.rounds)
        same &= r["identical"]
        rows.append(f"| {case.name} | {'yes' if r['identical'] else 'NO'} | {r['psnr']:.2f} "
                    f"| {r['old']:.3f} | {r['new']:.3f} | {r['new'] / r['old']:.2f} |")
    print(f"{args.engine}, {args.threads} threads, {args.rounds} rounds of old and new in turn; "
          f"median seconds\n")
    print("| case | outputs identical | PSNR | old s | new s | new / old |")
    print("|---|---|---|---|---|---|")
    print("\n".join(rows))
    sys.exit(0 if same else 1)


if __name__ == "__main__":
    main()
