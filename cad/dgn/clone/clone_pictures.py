"""The picture check of the clone tests: `dgn-inspect clone --png` draws the original on the left
and the clone on the right, and the two halves are compared with ImageMagick."""
import os
import subprocess


def halves(png, folder):
    """(pixels that differ between the two halves, the brightest channel value of the right half,
    0 to 1); the halves are written into `folder`."""
    left, right = os.path.join(folder, "half-0.png"), os.path.join(folder, "half-1.png")
    subprocess.run(["convert", png, "-crop", "2x1@", "+repage", os.path.join(folder, "half-%d.png")], check=True)
    r = subprocess.run(["compare", "-metric", "AE", left, right, "null:"], capture_output=True, timeout=60)
    ink = subprocess.run(["convert", right, "-channel", "RGB", "-separate", "-evaluate-sequence", "Max", "-format",
                          "%[fx:maxima]", "info:"], capture_output=True, timeout=60, check=True)
    return float(r.stderr.decode().split()[0]), float(ink.stdout.decode())
