"""Two builds of the bench (bench/CMakeLists.txt), say before and after a
change that must not alter results, on run.py's cases and on volumes: every
output compared byte for byte, PSNR of each, and wall times with the two
builds taking turns, so that the load of a shared machine falls on both
alike.

    /usr/bin/python3 bench/compare_builds.py --old OLD/bench --new NEW/bench
        [--engine orvek] [--rounds 5] [--threads N] [--cases NAME...]

The volumes go through the bench's "volume" engine, which an older tree
lacks: build this tree's bench against the older sources,
`cmake -S bench -B OLD -DTARNIVEL_SRC_DIR=OLDTREE/src`. With
TARNIVEL_BENCH_SMOKE=1 it compares small crops once, in a temporary folder.
"""

import argparse
import os
import statistics
import sys
import tempfile
from dataclasses import dataclass
from pathlib import Path

import cv2
import numpy as np

import run

SMOKE = os.environ.get("TARNIVEL_BENCH_SMOKE") == "1"


@dataclass
class VolumeCase(run.Case):
    """A volume of `depth` square slices cut from a photograph as a slow
    pan would, stacked top to bottom as the "volume" engine reads them."""
    side: int = 128
    depth: int = 32
    pan: tuple = (3, 2)  # pixels across and down from slice to slice

    @property
    def stem(self):
        return f"volume-{Path(self.photo).stem}-{self.side}x{self.depth}-sigma{self.sigma:g}"


# Small boxes of voxels on the first, large on the third; colour on the
# second.
VOLUME_CASES = [
    VolumeCase("camera volume 128x128x32 σ20", "camera.png", 20, side=128, depth=32),
    VolumeCase("astronaut volume 96x96x24 σ20", "astronaut.png", 20, side=96, depth=24),
    VolumeCase("camera volume 256x256x32 σ30", "camera.png", 30, side=256, depth=32),
]
SMOKE_CASES = [run.Case("camera σ20", "camera.png", 20)]
SMOKE_VOLUME_CASES = [VolumeCase("camera volume 24x24x6 σ20", "camera.png", 20, side=24, depth=6)]
SMOKE_SIDE = 64  # the smoke run's 2-D cases are crops this size


def prepare_volume(case, seed, data, work):
    photo = cv2.imread(str(data / case.photo), cv2.IMREAD_UNCHANGED)
    if photo is None:
        raise SystemExit(f"cannot read {data / case.photo}")
    across, down = case.pan
    slices = [photo[k * down:k * down + case.side, k * across:k * across + case.side]
              for k in range(case.depth)]
    case.clean = np.concatenate(slices, axis=0)
    case.noisy = run.add_noise(case.clean.astype(np.float64), case.sigma, seed)
    case.png, case.raw = run.write_inputs(case.stem, case.noisy, work)


def prepare_smoke(case, seed, data, work):
    run.prepare(case, seed, data, work)
    case.clean = case.clean[:SMOKE_SIDE, :SMOKE_SIDE]
    case.noisy = case.noisy[:SMOKE_SIDE, :SMOKE_SIDE]
    case.png, case.raw = run.write_inputs(case.stem, case.noisy, work)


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

    if SMOKE:
        args.rounds = 1
        temporary = tempfile.TemporaryDirectory(prefix="compare-builds-")
        work = Path(temporary.name)
        images, volumes, prepare = SMOKE_CASES, SMOKE_VOLUME_CASES, prepare_smoke
    else:
        work = args.new / "compare"
        work.mkdir(parents=True, exist_ok=True)
        images, volumes, prepare = run.CASES, VOLUME_CASES, run.prepare
    old, new = (run.Runner(build, work, 1, presets=args.new) for build in (args.old, args.new))
    load = os.getloadavg()[0]
    rows = []
    same = True
    runs = [(case, prepare, args.engine) for _, case in run.selected(images, args.cases)]
    runs += [(case, prepare_volume, "volume") for _, case in run.selected(volumes, args.cases)]
    for number, (case, prepare_case, engine) in enumerate(runs):
        prepare_case(case, run.NOISE_SEED + number, args.data, work)
        print(f"{case.name} ...", file=sys.stderr, flush=True)
        r = compare_case(old, new, case, engine, args.threads, args.rounds)
        same &= r["identical"]
        rows.append(f"| {case.name} | {engine} | {'yes' if r['identical'] else 'NO'} "
                    f"| {r['psnr']:.2f} | {r['old']:.3f} | {r['new']:.3f} "
                    f"| {r['new'] / r['old']:.3f} |")
    print(f"{args.threads} threads, {args.rounds} rounds of old and new in turn; median seconds; "
          f"load average {load:.1f} before, {os.getloadavg()[0]:.1f} after\n")
    print("| case | engine | outputs identical | PSNR | old s | new s | new / old |")
    print("|---|---|---|---|---|---|---|")
    print("\n".join(rows))
    sys.exit(0 if same else 1)


if __name__ == "__main__":
    main()
