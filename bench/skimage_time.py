"""Times scikit-image's NL-means on one noisy PNG in a fresh process, as its
documentation suggests calling it: estimate_sigma, then denoise_nl_means
with fast_mode and h = 0.8 sigma; with --sigma the estimate is skipped.

Prints one JSON line like opencv_time.py: the wall time of every repetition
(estimate plus denoise) and the memory beyond the input and the result.
scikit-image is a peer to compare with, nothing more.

    skimage_time.py INPUT.png REPS [--sigma S] [--output OUT.png]
"""

import argparse
import json

import cv2
import numpy as np
from skimage.restoration import denoise_nl_means, estimate_sigma

import peak_memory

# The documentation's example: 5x5 patches, 13x13 search.
PATCH_SIZE = 5
PATCH_DISTANCE = 6
H_PER_SIGMA = 0.8


def denoise(image, sigma):
    axis = -1 if image.ndim == 3 else None
    if sigma is None:
        sigma = float(np.mean(estimate_sigma(image, channel_axis=axis)))
    return denoise_nl_means(image, h=H_PER_SIGMA * sigma, sigma=sigma, fast_mode=True,
                            patch_size=PATCH_SIZE, patch_distance=PATCH_DISTANCE,
                            channel_axis=axis)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("reps", type=int)
    parser.add_argument("--sigma", type=float, help="on the 0..255 scale; default: estimated")
    parser.add_argument("--output")
    args = parser.parse_args()

    image = cv2.imread(args.input, cv2.IMREAD_UNCHANGED)
    if image is None:
        raise SystemExit(f"cannot read {args.input}")
    # [0, 1] floats, as skimage.io and img_as_float give them.
    image = image.astype(np.float64) / 255.0
    sigma = None if args.sigma is None else args.sigma / 255.0
    seconds, extra, result = peak_memory.timed_runs(lambda: denoise(image, sigma), args.reps)
    if args.output:
        cv2.imwrite(args.output, np.clip(np.round(result * 255), 0, 255).astype(np.uint8))
    print(json.dumps({"engine": "skimage", "threads": 1, "extra_bytes": extra,
                      "seconds": seconds}))


if __name__ == "__main__":
    main()
