"""Benchmarks tarnivel's denoiser against OpenCV and its own reference engine.

Makes the noisy inputs once, times every engine in a fresh process per
measurement (bench/time_engine for tarnivel, bench/opencv_time.py for
OpenCV), and prints a Markdown table of wall times, ratios, PSNR, thread
scaling and memory, also written to bench/results.md. The end-to-end rows
time what an R user calls (bench/end_to_end.R, with the package installed
where R finds it, e.g. through R_LIBS) beside the routine alone, OpenCV and
scikit-image (bench/skimage_time.py).

    /usr/bin/python3 bench/run.py --build BUILD/bench [--out bench/results.md]
        [--data DIR] [--cases NAME...] [--reps N] [--threads N]
        [--no-end-to-end | --end-to-end-only]

With TARNIVEL_BENCH_SMOKE=1 it runs one 64x64 crop of each kind, once, on
two threads, without the differential check, and writes to a scratch file
unless --out is given: a check that the scripts still run, in seconds.
"""

import argparse
import datetime
import functools
import json
import os
import platform
import statistics
import subprocess
import sys
import tempfile
from dataclasses import dataclass, field
from pathlib import Path

import cv2
import numpy as np

HERE = Path(__file__).resolve().parent
DATA = Path("/work/shared/data")  # camera.png and astronaut.png
NOISE_SEED = 20261220
# The reference engine is timed on a central crop of larger images, scaled
# per pixel: on 4096x4096 it would run for over an hour.
REFERENCE_CROP = 512

# OpenCV's h, as a multiple of sigma: the best PSNR of a sweep of
# 0.6..1.4 sigma on these inputs (grey 0.8-0.9, colour 0.7; h = hColor).
OPENCV_H_PER_SIGMA = {1: 0.8, 3: 0.7}
# A load average above this means someone else shares the cores.
BUSY_LOAD = 1.5
SMOKE = os.environ.get("TARNIVEL_BENCH_SMOKE") == "1"


@dataclass
class Case:
    name: str
    photo: str
    sigma: float
    tiles: int = 1  # the photograph repeated tiles x tiles times
    speedup_target: int = 10  # over the reference engine, one thread each
    reps: int = None  # fewer than --reps for the slow cases
    crop: int = None  # a central square of this side only
    # filled in by prepare():
    clean: np.ndarray = field(default=None, repr=False)
    noisy: np.ndarray = field(default=None, repr=False)
    png: Path = None
    raw: Path = None

    @property
    def stem(self):
        tiles = f"-tiles{self.tiles}" if self.tiles > 1 else ""
        return f"{Path(self.photo).stem}{tiles}-sigma{self.sigma:g}"


@dataclass
class EndToEndCase:
    name: str
    photo: str
    sigma: float
    size: tuple = None  # (width, height) tiled from the photograph
    reps: int = 3  # per round
    scaling: bool = False  # also on one thread, beside one-thread copies
    crop: int = None  # a central square of this side only
    noisy: np.ndarray = field(default=None, repr=False)
    png: Path = None
    raw: Path = None
    quarter: "EndToEndCase" = None  # the central quarter, for the copies

    @property
    def stem(self):
        size = f"-{self.size[0]}x{self.size[1]}" if self.size else ""
        return f"e2e-{Path(self.photo).stem}{size}-sigma{self.sigma:g}"


END_TO_END_CASES = [
    EndToEndCase("camera σ20", "camera.png", 20),
    EndToEndCase("astronaut σ20", "astronaut.png", 20),
    EndToEndCase("astronaut 6000x4000 σ20", "astronaut.png", 20, size=(6000, 4000), reps=1,
                 scaling=True),
]

CASES = [
    Case("camera σ20", "camera.png", 20),
    Case("camera σ50", "camera.png", 50, speedup_target=30),  # 9x9 patches
    Case("astronaut σ20", "astronaut.png", 20),
    Case("astronaut σ30", "astronaut.png", 30),
    Case("camera 8x8 tiles σ20", "camera.png", 20, tiles=8, reps=3),
]

SMOKE_CASES = [Case("camera σ20 64x64", "camera.png", 20, crop=64, reps=1)]
SMOKE_END_TO_END_CASES = [EndToEndCase("astronaut σ20 64x64", "astronaut.png", 20, reps=1,
                                       scaling=True, crop=64)]


def bench_cases():
    """The engine cases and the end-to-end ones, tiny in a smoke run."""
    if SMOKE:
        return SMOKE_CASES, SMOKE_END_TO_END_CASES
    return CASES, END_TO_END_CASES


@functools.lru_cache(maxsize=None)
def preset(build, sigma, channels):
    """window, bloc, filter of the package's presets for sigma, read from
    the package itself (bench/preset_of)."""
    planes = 1 if channels == 1 else 3
    args = [str(build / "preset_of"), str(sigma), str(planes)]
    done = subprocess.run(args, capture_output=True, text=True, check=True)
    row = json.loads(done.stdout)
    return row["window"], row["bloc"], row["filter"]


def channels_of(image):
    return 1 if image.ndim == 2 else image.shape[2]


# Planes in R's order (red first); OpenCV keeps its BGR pixels.
def to_planes(image):
    if image.ndim == 2:
        return image[np.newaxis]
    return image[:, :, ::-1].transpose(2, 0, 1)


def from_planes(planes):
    if planes.shape[0] == 1:
        return planes[0]
    return planes.transpose(1, 2, 0)[:, :, ::-1]


def add_noise(clean, sigma, seed):
    # Whole numbers, as R's round() gives them (half to even, like numpy's),
    # clipped to 0..255 because OpenCV takes 8-bit images only; both
    # denoisers get exactly these values.
    rng = np.random.default_rng(seed)
    noisy = np.round(clean + rng.normal(0.0, sigma, clean.shape))
    return np.clip(noisy, 0, 255).astype(np.uint8)


def write_inputs(stem, noisy, work):
    png, raw = work / f"{stem}.png", work / f"{stem}.raw"
    cv2.imwrite(str(png), noisy)
    to_planes(noisy).astype(np.float32).tofile(raw)
    return png, raw


def prepare(case, seed, data, work):
    photo = cv2.imread(str(data / case.photo), cv2.IMREAD_UNCHANGED)
    if photo is None:
        raise SystemExit(f"cannot read {data / case.photo}")
    tiling = (case.tiles, case.tiles) + (1,) * (photo.ndim - 2)
    case.clean = np.tile(photo, tiling)
    if case.crop:
        case.clean = central_crop(case.clean, case.crop)
    case.noisy = add_noise(case.clean.astype(np.float64), case.sigma, seed)
    case.png, case.raw = write_inputs(case.stem, case.noisy, work)


def prepare_end_to_end(case, seed, data, work):
    photo = cv2.imread(str(data / case.photo), cv2.IMREAD_UNCHANGED)
    if photo is None:
        raise SystemExit(f"cannot read {data / case.photo}")
    clean = photo
    if case.size:
        width, height = case.size
        tiling = (-(-height // photo.shape[0]), -(-width // photo.shape[1])) + (1,) * (photo.ndim - 2)
        clean = np.tile(photo, tiling)[:height, :width]
    if case.crop:
        clean = central_crop(clean, case.crop)
    case.noisy = add_noise(clean.astype(np.float64), case.sigma, seed)
    case.png, case.raw = write_inputs(case.stem, case.noisy, work)
    if case.scaling:
        h, w = case.noisy.shape[:2]
        crop = case.noisy[h // 4:h // 4 + h // 2, w // 4:w // 4 + w // 2]
        case.quarter = EndToEndCase(case.name, case.photo, case.sigma, noisy=crop)
        case.quarter.png, case.quarter.raw = write_inputs(case.stem + "-quarter", crop, work)


def central_crop(image, size):
    top, left = (image.shape[0] - size) // 2, (image.shape[1] - size) // 2
    return image[top:top + size, left:left + size]


def psnr(result, clean):
    mse = np.mean((result.astype(np.float64) - clean.astype(np.float64)) ** 2)
    return 10 * np.log10(255.0 ** 2 / mse)


class Runner:
    def __init__(self, build, work, reps, presets=None):
        """`presets`: the build whose preset_of chooses the parameters, by
        default `build`."""
        self.presets = presets or build
        self.time_engine = build / "time_engine"
        self.work = work
        self.reps = reps

    def reps_for(self, case):
        return min(self.reps, case.reps or self.reps)

    def native_args(self, engine, case, reps, image=None, raw=None, output=None):
        image = case.noisy if image is None else image
        raw = case.raw if raw is None else raw
        h, w = image.shape[:2]
        window, bloc, filt = preset(self.presets, case.sigma, channels_of(image))
        return [str(self.time_engine), engine, str(raw), str(w), str(h),
                str(channels_of(image)), str(window), str(bloc), str(case.sigma),
                str(filt), str(reps)] + ([str(output)] if output else [])

    def native(self, engine, case, threads, reps, image=None, raw=None, output=None):
        args = self.native_args(engine, case, reps, image, raw, output)
        return run_json(args, {"OMP_NUM_THREADS": str(threads)})

    def native_copies(self, case, copies, reps):
        """Per-call medians of `copies` one-thread runs of orvek started
        together."""
        args = self.native_args("orvek", case, reps)
        env = {**os.environ, "OMP_NUM_THREADS": "1"}
        running = [subprocess.Popen(args, env=env, stdout=subprocess.PIPE,
                                    stderr=subprocess.PIPE, text=True)
                   for _ in range(copies)]
        return [parse_json(args, p.returncode, out, err)["median"]
                for p in running for out, err in [p.communicate()]]

    def r_call(self, mode, case, threads, reps):
        args = ["Rscript", str(HERE / "end_to_end.R"), str(case.png), mode, str(case.sigma),
                str(reps)]
        return run_json(args, {"OMP_NUM_THREADS": str(threads)})

    def skimage(self, case, reps, sigma=None):
        args = [sys.executable, str(HERE / "skimage_time.py"), str(case.png), str(reps)]
        args += ["--sigma", str(sigma)] if sigma else []
        return run_json(args, {})

    def opencv(self, case, threads, reps, output=None):
        h = OPENCV_H_PER_SIGMA[channels_of(case.noisy)] * case.sigma
        args = [sys.executable, str(HERE / "opencv_time.py"), str(case.png), str(h), str(reps)]
        args += ["--threads", str(threads)] if threads else []
        args += ["--output", str(output)] if output else []
        return run_json(args, {})


def cpu_ticks():
    """The machine's CPU time so far, in clock ticks: all of it, and the
    part the host of this virtual machine took for itself (steal)."""
    with open("/proc/stat") as stat:
        ticks = [int(v) for v in stat.readline().split()[1:9]]
    return sum(ticks), ticks[7]


class StealMeter:
    """The share of the machine's CPU time that the host took during the
    runs made through timed()."""

    def __init__(self):
        self.total = self.stolen = 0

    def timed(self, run):
        def metered():
            total, stolen = cpu_ticks()
            result = run()
            after_total, after_stolen = cpu_ticks()
            self.total += after_total - total
            self.stolen += after_stolen - stolen
            return result
        return metered

    @property
    def share(self):
        return self.stolen / self.total if self.total else 0.0


def run_json(args, env):
    done = subprocess.run(args, env={**os.environ, **env}, capture_output=True, text=True)
    return parse_json(args, done.returncode, done.stdout, done.stderr)


def parse_json(args, returncode, stdout, stderr):
    if returncode != 0:
        raise SystemExit(f"{' '.join(args)} failed:\n{stderr}")
    result = json.loads(stdout)
    result["median"] = statistics.median(result["seconds"])
    return result


def read_planes(path, like):
    planes = np.fromfile(path, dtype=np.float32).reshape(to_planes(like).shape)
    return from_planes(planes)


def thread_counts(all_threads):
    counts = [n for n in (1, 2, 4, 8) if n < all_threads]
    return counts + [all_threads]


def engines_built(build):
    usage = subprocess.run([str(build / "time_engine")], capture_output=True, text=True).stderr
    return usage.split("engines:")[1].split()


# Rounds in which tarnivel and OpenCV take turns: a change of load on the
# shared machine then falls on both alike instead of on whichever ran
# during it.
ROUNDS = 3


def alternate(runs, rounds):
    """Calls each run in turn, round after round; the seconds of each
    run's rounds merged, the other fields from its first round."""
    merged = {}
    for _ in range(rounds):
        for name, run in runs.items():
            result = run()
            if name in merged:
                merged[name]["seconds"] += result["seconds"]
            else:
                merged[name] = result
    for result in merged.values():
        result["median"] = statistics.median(result["seconds"])
    return merged


def measure_engine(runner, case, engine, counts, timed):
    """Times of one tarnivel engine over the thread counts (one first, all
    last), its output at all threads and its extra memory at one and all;
    `timed` holds the runs already made, by thread count."""
    output = runner.work / f"{case.stem}-{engine}.raw"
    all_threads = counts[-1]
    by_threads = dict(timed)
    for threads in counts:
        if threads not in by_threads:
            by_threads[threads] = runner.native(engine, case, threads, runner.reps_for(case))
    pixels_planes = case.noisy.size
    return {
        "times": {n: by_threads[n]["median"] for n in counts},
        "extra_per_sample": [by_threads[n]["extra_bytes"] / pixels_planes
                             for n in (1, all_threads)],
        "output": read_planes(output, case.noisy),
    }


def measure_copies(runner, case, all_threads, rounds, reps):
    """How much of one core's speed each core keeps when every core runs
    its own one-thread copy of orvek: the most that any split of one call
    over the threads could reach. One copy alone and all copies together
    take turns; alone / together, from the medians over the rounds."""
    alone, together = [], []
    for _ in range(rounds):
        alone += runner.native("orvek", case, 1, reps)["seconds"]
        together += runner.native_copies(case, all_threads, reps)
    return statistics.median(alone) / statistics.median(together)


def measure_reference(runner, case):
    """One-thread time of the reference engine on the whole image, or on a
    central crop scaled per pixel; its output when it ran on the whole."""
    if max(case.noisy.shape[:2]) <= REFERENCE_CROP:
        output = runner.work / f"{case.stem}-reference.raw"
        result = runner.native("reference", case, 1, 1, output=output)
        return {"seconds": result["median"], "cropped": False,
                "output": read_planes(output, case.noisy)}
    crop = central_crop(case.noisy, REFERENCE_CROP)
    _, raw = write_inputs(f"{case.stem}-crop", crop, runner.work)
    result = runner.native("reference", case, 1, 1, image=crop, raw=raw)
    scale = case.noisy.size / crop.size
    return {"seconds": result["median"] * scale, "cropped": True, "output": None}


def measure_case(runner, case, engines, all_threads):
    """orvek over every thread count; the other engines, which orvek may
    dispatch to, on one thread and on all. Each engine on one thread and on
    all takes turns with OpenCV on as many threads."""
    print(f"measuring {case.name} ...", file=sys.stderr, flush=True)
    counts = {e: thread_counts(all_threads) if e == "orvek" else [1, all_threads]
              for e in engines}
    rounds = min(ROUNDS, runner.reps_for(case))
    reps = -(-runner.reps_for(case) // rounds)
    cv_output = runner.work / f"{case.stem}-opencv.png"
    runs = {("opencv", 1): lambda: runner.opencv(case, 1, reps),
            ("opencv", None): lambda: runner.opencv(case, None, reps, output=cv_output)}
    steal = StealMeter()
    for e in engines:
        output = runner.work / f"{case.stem}-{e}.raw"
        runs[(e, 1)] = lambda e=e: runner.native(e, case, 1, reps)
        runs[(e, all_threads)] = steal.timed(lambda e=e, output=output: runner.native(
            e, case, all_threads, reps, output=output))
    timed = alternate(runs, rounds)
    cv_all = timed[("opencv", None)]
    return {
        "copies": measure_copies(runner, case, all_threads, rounds, reps),
        "steal": steal.share,
        "engines": {e: measure_engine(runner, case, e, counts[e],
                                      {n: timed[(e, n)] for n in (1, all_threads)})
                    for e in engines},
        "reference": measure_reference(runner, case),
        "opencv": {"all": cv_all["median"], "threads": cv_all["threads"],
                   "one": timed[("opencv", 1)]["median"],
                   "output": cv2.imread(str(cv_output), cv2.IMREAD_UNCHANGED)},
    }


def measure_end_to_end(runner, case, all_threads):
    """What an R user calls, beside the routine alone and the peers, taking
    turns in rounds on all threads; on the scaling case nlmeans(x, sigma)
    and the routine on one thread too, and one-thread copies of the
    routine."""
    print(f"measuring end to end {case.name} ...", file=sys.stderr, flush=True)
    n, reps = all_threads, case.reps
    runs = {
        "estimated": lambda: runner.r_call("estimated", case, n, reps),
        "given": lambda: runner.r_call("given", case, n, reps),
        "fractional": lambda: runner.r_call("fractional", case, n, reps),
        "estimate": lambda: runner.r_call("estimate", case, n, reps),
        "estimate 1": lambda: runner.r_call("estimate", case, 1, reps),
        "routine": lambda: runner.native("orvek", case, n, reps),
        "routine 1": lambda: runner.native("orvek", case, 1, reps),
        "opencv": lambda: runner.opencv(case, None, reps),
        "skimage": lambda: runner.skimage(case, reps),
    }
    if case.scaling:
        runs["given 1"] = lambda: runner.r_call("given", case, 1, reps)
    # One round of the large image takes a quarter of an hour.
    timed = alternate(runs, 1 if case.size else 2)
    result = {name: {"seconds": r["median"], "extra": r.get("extra_bytes", 0) / case.noisy.size,
                     "threads": r["threads"]}
              for name, r in timed.items()}
    if case.scaling:
        # A quarter of the image each, so that all copies fit in memory.
        result["copies"] = measure_copies(runner, case.quarter, all_threads, 1, 1)
    return result


def run_differential(build, cases):
    """The differential check's report on synthetic images and on crops of
    one noisy input per photograph."""
    program = build / "differential"
    print("running the differential check ...", file=sys.stderr, flush=True)
    args = [str(program)]
    for photo in dict.fromkeys(c.photo for c in cases):
        case = next(c for c in cases if c.photo == photo)
        h, w = case.noisy.shape[:2]
        args += [str(case.raw), str(w), str(h), str(channels_of(case.noisy))]
    done = subprocess.run(args, capture_output=True, text=True)
    verdict = "passed" if done.returncode == 0 else f"FAILED (exit {done.returncode})"
    return f"{verdict}\n\n```\n{done.stdout}{done.stderr}```"


# ---- the report ----

def mark(ok):
    return "✓" if ok else "✗"


def seconds(value):
    return f"{value:.3f}" if value < 10 else f"{value:.1f}"


def table(header, rows):
    lines = ["| " + " | ".join(header) + " |", "|" + "---|" * len(header)]
    lines += ["| " + " | ".join(str(c) for c in row) + " |" for row in rows]
    return "\n".join(lines)


def quality_rows(cases, results, build):
    rows = []
    for case, res in zip(cases, results):
        window, bloc, filt = preset(build, case.sigma, channels_of(case.noisy))
        orvek = res["engines"]["orvek"]["output"]
        ref = res["reference"]["output"]
        gap = f"{np.max(np.abs(orvek - ref)):.2e}" if ref is not None else "(crop only)"
        h = OPENCV_H_PER_SIGMA[channels_of(case.noisy)] * case.sigma
        rows.append([case.name, "x".join(map(str, case.noisy.shape)),
                     f"{window} / {bloc} / {filt:g}", f"{h:g}",
                     f"{psnr(case.noisy, case.clean):.2f}", f"{psnr(orvek, case.clean):.2f}",
                     f"{psnr(res['opencv']['output'], case.clean):.2f}", gap])
    return rows


def speed_rows(cases, results, all_threads):
    rows = []
    for case, res in zip(cases, results):
        cv, ref = res["opencv"], res["reference"]
        needed = case.speedup_target
        for engine, m in res["engines"].items():
            t1, tn = m["times"][1], m["times"][all_threads]
            efficiency = t1 / (all_threads * tn)
            speedup = ref["seconds"] / t1
            ref_time = seconds(ref["seconds"]) + (" (crop, scaled)" if ref["cropped"] else "")
            rows.append([
                case.name, engine,
                seconds(tn), seconds(cv["all"]), f"{tn / cv['all']:.2f} {mark(tn <= 0.5 * cv['all'])}",
                seconds(t1), seconds(cv["one"]), f"{t1 / cv['one']:.2f} {mark(t1 <= cv['one'])}",
                ref_time, f"{speedup:.1f} {mark(speedup >= needed)} (≥{needed})",
                f"{efficiency:.0%} {mark(efficiency >= 0.8)}",
                " / ".join(f"{e:.1f}" for e in m["extra_per_sample"])
                + f" {mark(max(m['extra_per_sample']) <= 16)}",
            ])
    return rows


def scaling_rows(cases, results, all_threads):
    rows = []
    for case, res in zip(cases, results):
        times = res["engines"]["orvek"]["times"]
        cells = [f"{seconds(t)} ({times[1] / (n * t):.0%})" for n, t in times.items()]
        rows.append([case.name] + cells + [f"{res['copies']:.0%}", f"{res['steal']:.0%}"])
    return rows


def end_to_end_rows(cases, results):
    rows = []
    for case, res in zip(cases, results):
        routine, routine1 = res["routine"]["seconds"], res["routine 1"]["seconds"]
        est = res["estimated"]["seconds"]
        limit = 1.3 if case.size else 1.5
        estimate = res["estimate"]["seconds"] / routine
        estimate1 = res["estimate 1"]["seconds"] / routine1
        fractional = res["fractional"]["seconds"] / res["given"]["seconds"]
        r_extra = max(res["estimated"]["extra"], res["given"]["extra"])
        rows.append([
            case.name, "x".join(map(str, case.noisy.shape)),
            seconds(est), seconds(res["given"]["seconds"]), seconds(routine),
            f"{est / routine:.2f} {mark(est / routine <= limit)} (≤{limit})",
            f"{fractional:.2f} {mark(fractional <= 1.3)}",
            f"{estimate:.2f} / {estimate1:.2f} {mark(max(estimate, estimate1) <= 0.25)}",
            seconds(res["opencv"]["seconds"]), seconds(res["skimage"]["seconds"]),
            f"{r_extra:.1f}{' ' + mark(r_extra <= 10) if case.size else ''} / "
            f"{res['opencv']['extra']:.1f} / {res['skimage']['extra']:.1f}",
        ])
    return rows


def end_to_end_scaling_rows(cases, results, all_threads):
    rows = []
    for case, res in zip(cases, results):
        if "copies" not in res:
            continue
        r1, rn = res["given 1"]["seconds"], res["given"]["seconds"]
        e1, en = res["routine 1"]["seconds"], res["routine"]["seconds"]
        rows.append([case.name, seconds(r1), seconds(rn),
                     f"{r1 / rn:.1f}x {mark(r1 / rn >= 9)} (≥9)", seconds(e1), seconds(en),
                     f"{e1 / en:.1f}x", f"{res['copies']:.0%}"])
    return rows


def end_to_end_report(cases, results, all_threads, cv_threads):
    header = ["case", "image", "nlmeans(x)", "nlmeans(x, σ)", "routine alone",
              "nlmeans(x) / routine", "fractional / 8-bit x, σ given (≤1.3)",
              "estimate_sigma / routine, all / 1 thr (≤0.25)",
              f"OpenCV {cv_threads} thr", "scikit-image (estimate + denoise)",
              "extra B/sample: nlmeans / OpenCV / scikit-image"]
    scaling = ["case", "nlmeans(x, σ) 1 thr", f"{all_threads} thr", "speed-up",
               "routine 1 thr", f"{all_threads} thr", "speed-up",
               f"{all_threads} one-thread copies"]
    parts = ["## End to end from R (seconds, all threads)",
             table(header, end_to_end_rows(cases, results))]
    scaling_rows = end_to_end_scaling_rows(cases, results, all_threads)
    if scaling_rows:
        parts += ["## Thread scaling end to end", table(scaling, scaling_rows)]
    return "\n\n".join(parts)


def current_commit():
    return subprocess.run(["git", "-C", str(HERE), "rev-parse", "--short", "HEAD"],
                          capture_output=True, text=True).stdout.strip()


def describe_machine(commit, all_threads, load_before, load_after):
    cpu = next((l.split(":", 1)[1].strip() for l in open("/proc/cpuinfo")
                if l.startswith("model name")), platform.processor())
    text = (f"Run {datetime.datetime.utcnow():%Y-%m-%d %H:%M} UTC at commit {commit} on "
            f"{all_threads} cores ({cpu}); OpenCV {cv2.__version__}; load average "
            f"{load_before:.2f} before, {load_after:.2f} after.")
    if max(load_before, load_after) > BUSY_LOAD:
        text += (" Other work was running on the machine: the times, and the"
                 " scaling at many threads most, are pessimistic.")
    return text


END_TO_END_NOTES = """\
Notes on the rows from R
- Inputs: the shared photographs with Gaussian noise (seed {seed} + case
  number), rounded and clipped to 8-bit PNGs; the 6000x4000 one tiles
  astronaut.png before the noise is added. R reads them with read_image(),
  as [0, 1] values; OpenCV and scikit-image read the same PNG.
- nlmeans(x): sigma estimated; nlmeans(x, σ): sigma given; estimate_sigma()
  alone beside the routine alone on all threads and on one. "fractional":
  nlmeans(x, σ) on x moved off the 8-bit grid by up to half a step per
  sample (uniform), over the time on x itself. The routine
  alone is the native denoiser with the same presets on the same values
  (bench/time_engine, orvek), without R around it. Each measurement runs
  in a fresh process (bench/end_to_end.R); all of them take turns in two
  rounds (one on the 6000x4000 image), the median of their runs.
- OpenCV: sigma given, as in the tables below. scikit-image: its
  estimate_sigma, then denoise_nl_means with fast_mode, h = 0.8·σ, 5x5
  patches, 13x13 search (its documentation's example), one thread.
- Extra memory: the peak resident size during the calls beyond the size
  before them (the peak started afresh through /proc/self/clear_refs after
  the input was read) and beyond the result, per sample (pixels x planes);
  for nlmeans the larger of its two rows.
- Thread scaling: nlmeans(x, σ) and the routine on one thread and on all,
  taking turns; "one-thread copies" as below, of the routine, on the
  central quarter of the image so that all of them fit in memory.
"""


NOTES = """\
Notes
- Inputs: the clean photographs of /work/shared/data plus Gaussian noise
  (numpy's default generator, seed {seed} + case number), rounded to whole
  numbers (half to even, as R rounds) and clipped to 0..255 because OpenCV
  takes 8-bit images only. Both denoisers read exactly these values (PNG for
  OpenCV, the same values as raw float32 planes for tarnivel). The 4096x4096
  case repeats camera.png 8x8 times before the noise is added, so no two
  tiles share noise.
- tarnivel: `nlmeans_orvek` ("orvek", which picks its engine itself) with the
  package's presets (window / bloc / filter), compiled -O2 as R compiles the
  package; threads set by OMP_NUM_THREADS. Rows "fast" call the fast engine
  directly.
- OpenCV: fastNlMeansDenoising (grey) / fastNlMeansDenoisingColored (colour,
  hColor = h), templateWindowSize 7, searchWindowSize 21, h = {grey_h}·σ for
  grey and {colour_h}·σ for colour (the best PSNR of a sweep of 0.6..1.4 σ on
  these inputs); all threads = OpenCV's default ({cv_threads}), one thread =
  cv2.setNumThreads(1).
- Times: wall seconds, the median of {reps} runs (3 on the 4096x4096 case),
  each measurement in a fresh process. On one thread and on all, tarnivel's
  engines and OpenCV take turns, in up to {rounds} rounds of a share of
  those runs each, so that the ratios compare times taken under the same
  load. The reference engine runs once, on one thread; on images larger
  than {crop}x{crop} it runs on a central {crop}x{crop} crop and its time is
  scaled by the pixel count (the crop's borders are a little cheaper, so the
  scaled time and the speed-up are slightly underestimated).
- Targets: all threads ≤ 0.5x OpenCV; one thread ≤ 1.0x OpenCV; one thread
  ≥ 10x faster than the reference (≥ 30x on camera σ50, 9x9 patches);
  efficiency T1 / (N·TN) ≥ 80 %; extra memory ≤ 16 bytes per pixel and plane.
- "one-thread copies": as many one-thread runs of orvek as there are
  cores, started together, each timed as the one-thread runs are; the
  figure is the one-thread time alone over their median time, alone and
  together taking turns in the same rounds. It is the share of one core's
  speed that every core keeps while all are busy, which bounds the
  efficiency any split of one call over the threads can reach here.
- "host steal": the share of the machine's CPU time that the host of this
  virtual machine kept for itself ("steal" in /proc/stat) while tarnivel ran
  on all threads. A stolen share is lost to every thread alike, so the
  efficiency can hardly pass 1 minus it.
- Extra memory: growth of the peak resident size (VmHWM of /proc/self/status;
  getrusage's ru_maxrss would carry this script's own peak across exec) over
  the runs on one thread and on all, from a baseline taken after the input
  and output images were filled and OpenMP's threads started, divided by
  pixels x planes. Per-thread buffers weigh most on the small images.
- PSNR against the clean photograph: tarnivel's float output as it is,
  OpenCV's 8-bit output. "max diff vs reference": the largest absolute
  difference between orvek's output (all threads) and the reference engine's
  (one thread) on the same input.
- Differential check: both engines at all threads on synthetic images and
  96x96 crops (corner and centre) of one noisy input per photograph, window
  0..5 x bloc 0..12 at (σ, filter) = (20, 0.4) and (50, 0.35), and window
  0, 2, 5 x bloc 0, 1, 5, 12 at six more pairs, zero and negative ones among
  them. The reference's atomic additions make its own last bits vary with
  the thread count, which the differences include. "totals differing":
  pixels (summed over the runs) whose total weight T is not the same float
  in both engines, with the largest gap relative to the larger total; the
  reference's totals are recomputed from the kernels (bench/reference_totals).
  Kept/discarded mismatches leave out totals within 1e-6 of the 1e-8 cut.
"""


def engine_report(cases, results, all_threads, runner, equivalence):
    cv_threads = results[0]["opencv"]["threads"]
    speed_header = ["case", "engine", f"{all_threads} thr", f"OpenCV {cv_threads} thr",
                    "ratio (≤0.5)", "1 thr", "OpenCV 1 thr", "ratio (≤1.0)",
                    "reference 1 thr", "speed-up", "efficiency", f"extra B/px/plane, 1 / {all_threads} thr"]
    scaling_header = (["case"] + [f"{n} thr" for n in thread_counts(all_threads)]
                      + [f"{all_threads} one-thread copies", f"host steal at {all_threads} thr"])
    quality_header = ["case", "image", "window / bloc / filter", "OpenCV h", "PSNR noisy",
                      "PSNR tarnivel", "PSNR OpenCV", "max diff vs reference"]
    notes = NOTES.format(seed=NOISE_SEED, grey_h=OPENCV_H_PER_SIGMA[1],
                         colour_h=OPENCV_H_PER_SIGMA[3], cv_threads=cv_threads,
                         reps=runner.reps, rounds=ROUNDS, crop=REFERENCE_CROP)
    return "\n\n".join([
        "## Speed (seconds) and targets", table(speed_header, speed_rows(cases, results, all_threads)),
        "## Thread scaling of orvek (seconds, efficiency T1 / (N·TN))",
        table(scaling_header, scaling_rows(cases, results, all_threads)),
        "## Quality (dB)", table(quality_header, quality_rows(cases, results, runner.presets)),
        "## Fast engine against the reference (bench/differential)",
        equivalence or "Not run (--no-differential).",
        notes,
    ])


def selected(cases, words):
    return [(i, c) for i, c in enumerate(cases) if not words or any(w in c.name for w in words)]


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--build", type=Path, required=True, help="the bench build tree")
    parser.add_argument("--out", type=Path, default=HERE / "results.md")
    parser.add_argument("--data", type=Path, default=DATA, help="the clean photographs")
    parser.add_argument("--reps", type=int, default=6)
    parser.add_argument("--threads", type=int, default=len(os.sched_getaffinity(0)))
    parser.add_argument("--cases", nargs="*", help="run only the cases whose names contain these")
    parser.add_argument("--no-differential", action="store_true", help="skip the differential check")
    parts = parser.add_mutually_exclusive_group()
    parts.add_argument("--no-end-to-end", action="store_true", help="skip the rows from R")
    parts.add_argument("--end-to-end-only", action="store_true", help="only the rows from R")
    args = parser.parse_args()
    engine_cases, end_to_end_cases = bench_cases()
    if SMOKE:
        args.reps, args.threads, args.no_differential = 1, min(args.threads, 2), True
        args.data = HERE.parent / "inst" / "extdata"
        if "--out" not in sys.argv:
            args.out = Path(tempfile.mkdtemp(prefix="bench-smoke-")) / "results.md"
    numbered = [] if args.end_to_end_only else selected(engine_cases, args.cases)
    cases = [c for _, c in numbered]
    numbered_e2e = [] if args.no_end_to_end else selected(end_to_end_cases, args.cases)
    cases_e2e = [c for _, c in numbered_e2e]

    work = args.build / "work"
    work.mkdir(parents=True, exist_ok=True)
    runner = Runner(args.build, work, args.reps)
    engines = [e for e in engines_built(args.build) if e != "reference"]
    load_before, commit = os.getloadavg()[0], current_commit()
    for number, case in numbered:
        prepare(case, NOISE_SEED + number, args.data, work)
    for number, case in numbered_e2e:
        prepare_end_to_end(case, NOISE_SEED + len(CASES) + number, args.data, work)
    results = [measure_case(runner, c, engines, args.threads) for c in cases]
    results_e2e = [measure_end_to_end(runner, c, args.threads) for c in cases_e2e]
    equivalence = None if args.no_differential or not cases else run_differential(args.build, cases)
    machine = describe_machine(commit, args.threads, load_before, os.getloadavg()[0])
    sections = ["# Benchmarks", machine]
    if cases_e2e:
        cv_threads = results_e2e[0]["opencv"]["threads"]
        sections += [end_to_end_report(cases_e2e, results_e2e, args.threads, cv_threads),
                     END_TO_END_NOTES.format(seed=NOISE_SEED + len(CASES))]
    if cases:
        sections.append(engine_report(cases, results, args.threads, runner, equivalence))
    text = "\n\n".join(sections)
    print(text)
    args.out.write_text(text + "\n")


if __name__ == "__main__":
    main()
