"""Peers at their best settings on the presets' training cases.

For every case of a manifest (as bench/presets_peers.R writes it: clean and
noisy images as raw float32, height x width x channels, values in [0, 1]):
OpenCV's NL-means at the best filter strength of tune_peers.py's sweep,
scikit-image's (fast mode) over a narrower one, and G'MIC's patch denoiser
(`-denoise`, run as a command-line peer) at the best of a sweep of its
value deviation, patch size and smoothness, each by true PSNR against the
clean image. Peers to compare
with, nothing more.

    presets_peers.py MANIFEST.csv OUT.csv
"""

import csv
import os
import subprocess
import sys
import tempfile

import numpy as np

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import tune_peers  # noqa: E402
from tune_peers import opencv_best, psnr, read, skimage_best  # noqa: E402

# Value deviation as multiples of sigma, patch sizes and smoothness, from
# a pilot on the camera photograph.
GMIC_SETTINGS = [(k, patch, smooth) for k in (0.6, 1.0, 1.6) for patch in (5, 7)
                 for smooth in (0, 0.5)]
# scikit-image's filter strengths, narrowed to those tune_peers.py's sweep
# found best on its cases.
SKIMAGE_FACTORS = [0.45, 0.6, 0.75, 0.9, 1.2]


tune_peers.SKIMAGE_FACTORS = SKIMAGE_FACTORS


def write_cimg(path, image):
    h, w, c = image.shape
    with open(path, "wb") as f:
        f.write(b"1 float little_endian\n")
        f.write(f"{w} {h} 1 {c}\n".encode())
        f.write(np.ascontiguousarray(image.transpose(2, 0, 1), dtype="<f4").tobytes())


def read_cimg(path):
    with open(path, "rb") as f:
        f.readline()
        w, h, _, c = (int(v) for v in f.readline().split())
        data = np.frombuffer(f.read(), dtype="<f4")
    return data.reshape(c, h, w).transpose(1, 2, 0).astype(np.float64)


def gmic_best(noisy, clean, sigma8):
    best = (-np.inf, None)
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "in.cimg")
        target = os.path.join(folder, "out.cimg")
        write_cimg(source, noisy * 255)
        for k, patch, smooth in GMIC_SETTINGS:
            setting = f"10,{k * sigma8:.3f},{patch},6,{smooth}"
            subprocess.run(["gmic", "-v", "-1", source, "-denoise", setting, "-o",
                            target + ",float"], check=True, stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL)
            out = read_cimg(target) / 255
            best = max(best, (psnr(out, clean), setting))
    return best


def main():
    manifest, out_path = sys.argv[1], sys.argv[2]
    with open(manifest) as f:
        cases = list(csv.DictReader(f))
    with open(out_path, "w", newline="") as f:
        writer = csv.writer(f)
        writer.writerow(["case", "opencv_db", "opencv_h", "skimage_db", "skimage_h", "gmic_db",
                         "gmic_setting"])
        for case in cases:
            shape = (int(case["height"]), int(case["width"]), int(case["channels"]))
            clean = read(case["file"] + ".clean", shape)
            noisy = read(case["file"] + ".noisy", shape)
            sigma8 = float(case["sigma8"])
            cv_db, cv_h = opencv_best(noisy, clean, sigma8)
            sk_db, sk_h = skimage_best(noisy, clean, sigma8)
            gm_db, gm_s = gmic_best(noisy, clean, sigma8)
            writer.writerow([case["case"], round(cv_db, 3), cv_h, round(sk_db, 3), sk_h,
                             round(gm_db, 3), gm_s])
            f.flush()
            print(case["case"], round(cv_db, 2), round(sk_db, 2), round(gm_db, 2), flush=True)


if __name__ == "__main__":
    main()
