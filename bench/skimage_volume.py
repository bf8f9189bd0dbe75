"""Times scikit-image's 3-D NL-means on one noisy volume in a fresh process:
denoise_nl_means in fast mode with the true sigma, its h swept (the sweep
runs in parallel processes, each one-threaded as scikit-image is) and the
best by PSNR against the clean volume then timed alone.

Volumes are raw little-endian float64 files in [0, 1], as R's writeBin()
writes a height x width x depth array. Prints one JSON line: the best h
over sigma, its PSNR, the wall time of every repetition and the sweep.
scikit-image is a peer to compare with, nothing more.

    skimage_volume.py NOISY.raw CLEAN.raw H W D SIGMA PATCH DISTANCE REPS
        [--h 0.4,0.6,...] [--workers N]
"""

import argparse
import json
from multiprocessing import Pool

import numpy as np
import skimage
from skimage.restoration import denoise_nl_means

import peak_memory

DEFAULT_H = "0.25,0.35,0.45,0.55,0.7,0.85,1.0"


def read_volume(path, shape):
    # R writes column-major; reversed axes read it without a copy, and the
    # cube patches make the axis order irrelevant.
    return np.fromfile(path, dtype="<f8").reshape(shape[::-1])


def psnr(x, reference):
    return float(10 * np.log10(1.0 / np.mean((x - reference) ** 2)))


class Case:
    def __init__(self, args):
        shape = (args.height, args.width, args.depth)
        self.noisy = read_volume(args.noisy, shape)
        self.clean = read_volume(args.clean, shape)
        self.sigma = args.sigma
        self.patch = args.patch
        self.distance = args.distance

    def denoise(self, h_per_sigma):
        return denoise_nl_means(self.noisy, h=h_per_sigma * self.sigma, sigma=self.sigma,
                                fast_mode=True, patch_size=self.patch,
                                patch_distance=self.distance)

    def score(self, h_per_sigma):
        return psnr(self.denoise(h_per_sigma), self.clean)


CASE = None


def _score(h_per_sigma):
    return CASE.score(h_per_sigma)


def main():
    global CASE
    parser = argparse.ArgumentParser()
    parser.add_argument("noisy")
    parser.add_argument("clean")
    for name in ("height", "width", "depth"):
        parser.add_argument(name, type=int)
    parser.add_argument("sigma", type=float, help="in the units of the volume, [0, 1]")
    parser.add_argument("patch", type=int, help="patch size, 2 window + 1")
    parser.add_argument("distance", type=int, help="search distance, the bloc")
    parser.add_argument("reps", type=int)
    parser.add_argument("--h", default=DEFAULT_H, help="h / sigma values to sweep")
    parser.add_argument("--workers", type=int, default=7)
    args = parser.parse_args()

    CASE = Case(args)
    sweep = [float(h) for h in args.h.split(",")]
    with Pool(min(args.workers, len(sweep))) as pool:  # forked: CASE is shared
        scores = pool.map(_score, sweep)
    best = sweep[int(np.argmax(scores))]
    seconds, extra, result = peak_memory.timed_runs(lambda: CASE.denoise(best), args.reps)
    print(json.dumps({"engine": "skimage", "version": skimage.__version__, "h_per_sigma": best,
                      "psnr": psnr(result, CASE.clean), "seconds": seconds,
                      "extra_bytes": extra, "sweep": dict(zip(sweep, scores))}))


if __name__ == "__main__":
    main()
