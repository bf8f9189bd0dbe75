"""Times OpenCV's NL-means on one noisy PNG in a fresh process.

Prints one JSON line: the thread count OpenCV used, the wall time of every
repetition and the memory the calls needed beyond the input and the result
(bench/peak_memory.py). OpenCV is a peer to compare with, nothing more.

    opencv_time.py INPUT.png H REPS [--threads N] [--output OUT.png]
"""

import argparse
import json

import cv2

import peak_memory

# The comparison is fixed at OpenCV's usual sizes: 7x7 patches, 21x21 search.
TEMPLATE_WINDOW = 7
SEARCH_WINDOW = 21


def denoise(image, h):
    if image.ndim == 2:
        return cv2.fastNlMeansDenoising(image, None, h, TEMPLATE_WINDOW, SEARCH_WINDOW)
    return cv2.fastNlMeansDenoisingColored(image, None, h, h, TEMPLATE_WINDOW, SEARCH_WINDOW)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("input")
    parser.add_argument("h", type=float)
    parser.add_argument("reps", type=int)
    parser.add_argument("--threads", type=int, help="default: OpenCV's own choice")
    parser.add_argument("--output")
    args = parser.parse_args()

    if args.threads is not None:
        cv2.setNumThreads(args.threads)
    image = cv2.imread(args.input, cv2.IMREAD_UNCHANGED)
    if image is None:
        raise SystemExit(f"cannot read {args.input}")
    seconds, extra, result = peak_memory.timed_runs(lambda: denoise(image, args.h), args.reps)
    if args.output:
        cv2.imwrite(args.output, result)
    print(json.dumps({"engine": "opencv", "threads": cv2.getNumThreads(), "extra_bytes": extra,
                      "seconds": seconds}))


if __name__ == "__main__":
    main()
