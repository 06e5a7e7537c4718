#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Writes the base LUTs the program carries (resources/BaseLUTs/*.cube).

The tables take ACEScct code values in and give display sRGB out, the domain the develop
effect runs such tables in: it turns an encoded pixel e into linear light as e^2.2 and that
into an ACEScct code. Below linear 1.0 the neutral part of every look is the identity of that
round trip; above it a soft shoulder rolls the highlights into white. Run from anywhere:
    python3 scripts/generate-base-luts.py
"""

import math
import os

SIZE = 33
GAMMA = 2.2
LUMA = (0.2126, 0.7152, 0.0722)


def acescct_to_linear(code):
    # Inverse of the log encode the effect uses, linear toe below 2^-7.
    if code < 0.155251141552511:
        return max((code - 0.0729055341958355) / 10.5402377416545, 0.0)
    return 2.0 ** (code * 17.52 - 9.72)


def shoulder(v, knee=0.9):
    # Identity below the knee, then an exponential approach to 1 with matching slope.
    if v <= knee:
        return v
    room = 1.0 - knee
    return knee + room * (1.0 - math.exp(-(v - knee) / room))


def balanced(gains):
    y = sum(g * w for g, w in zip(gains, LUMA))
    return tuple(g / y for g in gains)


def saturate(rgb, amount):
    y = sum(c * w for c, w in zip(rgb, LUMA))
    return tuple(max(y + (c - y) * amount, 0.0) for c in rgb)


def encode(rgb):
    return tuple(min(max(shoulder(c), 0.0), 1.0) ** (1.0 / GAMMA) for c in rgb)


def warm(rgb):
    g = balanced((1.08, 1.0, 0.86))
    return encode(saturate(tuple(c * k for c, k in zip(rgb, g)), 1.06))


def cool(rgb):
    g = balanced((0.90, 1.0, 1.12))
    return encode(saturate(tuple(c * k for c, k in zip(rgb, g)), 0.96))


def high_contrast(rgb):
    s = 5.0

    def sigmoid(x):
        return 1.0 / (1.0 + math.exp(-x))

    lo, hi = sigmoid(-s / 2), sigmoid(s / 2)

    def curve(x):
        return (sigmoid(s * (x - 0.5)) - lo) / (hi - lo)

    return tuple(curve(c) for c in encode(rgb))


LOOKS = (
    ("Warm", warm),
    ("Cool", cool),
    ("High Contrast", high_contrast),
)


def write(folder, title, look):
    lines = [
        "# %s: a base look of the Vantrel LUT library." % title,
        "# Input: ACEScct",
        "# Output: sRGB",
        'TITLE "%s"' % title,
        "LUT_3D_SIZE %d" % SIZE,
        "",
    ]
    step = 1.0 / (SIZE - 1)
    for b in range(SIZE):
        for g in range(SIZE):
            for r in range(SIZE):
                lin = tuple(acescct_to_linear(i * step) for i in (r, g, b))
                lines.append("%.6f %.6f %.6f" % look(lin))
    with open(os.path.join(folder, title + ".cube"), "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


def main():
    root = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
    folder = os.path.join(root, "resources", "BaseLUTs")
    os.makedirs(folder, exist_ok=True)
    for title, look in LOOKS:
        write(folder, title, look)


if __name__ == "__main__":
    main()
