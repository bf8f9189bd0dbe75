"""Best settings of OpenCV's and scikit-image's NL-means by true PSNR.

For every case of the manifest bench/tune.R writes (clean and noisy images
as raw float32, height x width x channels), sweeps the filter strength h of
cv2.fastNlMeansDenoising / fastNlMeansDenoisingColored (input rounded and
clipped to 8 bits, the only input its L2 distance takes) and of
skimage.restoration.denoise_nl_means (fast mode, the true sigma given, the
noisy floats as they are), each at its default patch and search sizes, and
writes the best PSNR of each with its h. Peers to compare with, nothing
more.

    tune_peers.py MANIFEST.csv OUT.csv
"""

import csv
import sys

import cv2
import numpy as np
from skimage.restoration import denoise_nl_means

# h as multiples of sigma (OpenCV's on the 0..255 scale).
OPENCV_FACTORS = [0.3, 0.45, 0.6, 0.75, 0.9, 1.05, 1.2, 1.4, 1.7, 2.0, 2.5, 3.0]
SKIMAGE_FACTORS = [0.3, 0.45, 0.6, 0.75, 0.9, 1.05, 1.2, 1.4, 1.7, 2.0, 2.5]


def psnr(out, clean):
    return 10 * np.log10(1.0 / np.mean((out.astype(np.float64) - clean) ** 2))


def read(path, shape):
    return np.fromfile(path, dtype=np.float32).reshape(shape).astype(np.float64)


def opencv_best(noisy, clean, sigma8):
    image = np.clip(np.rint(noisy * 255), 0, 255).astype(np.uint8)
    best = (-np.inf, None)
    for k in OPENCV_FACTORS:
        h = k * sigma8
        if image.shape[2] == 1:
            out = cv2.fastNlMeansDenoising(image[:, :, 0], None, h)[:, :, None]
        else:
            out = cv2.fastNlMeansDenoisingColored(image, None, h, h)
        best = max(best, (psnr(out / 255.0, clean), h))
    return best


def skimage_best(noisy, clean, sigma8):
    sigma = sigma8 / 255.0
    channel_axis = None if noisy.shape[2] == 1 else -1
    image = noisy[:, :, 0] if channel_axis is None else noisy
    best = (-np.inf, None)
    for k in SKIMAGE_FACTORS:
        out = denoise_nl_means(image, h=k * sigma, sigma=sigma, fast_mode=True,
                               channel_axis=channel_axis)
        best = max(best, (psnr(out.reshape(clean.shape), clean), k * sigma8))
    return best


def main():
    manifest, out_path = sys.argv[1], sys.argv[2]
    with open(manifest) as f:
        cases = list(csv.DictReader(f))
    with open(out_path, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["case", "opencv_db", "opencv_h", "skimage_db", "skimage_h"])
        for case in cases:
            shape = (int(case["height"]), int(case["width"]), int(case["channels"]))
            clean = read(case["file"] + ".clean", shape)
            noisy = read(case["file"] + ".noisy", shape)
            sigma8 = float(case["sigma8"])
            cv_db, cv_h = opencv_best(noisy, clean, sigma8)
            sk_db, sk_h = skimage_best(noisy, clean, sigma8)
            writer.writerow([case["case"], round(cv_db, 3), cv_h, round(sk_db, 3), sk_h])
            print(case["case"], round(cv_db, 2), round(sk_db, 2), flush=True)


if __name__ == "__main__":
    main()
