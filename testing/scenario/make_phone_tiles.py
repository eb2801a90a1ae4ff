#!/usr/bin/env python3
"""Makes data/phone8.hevc, the tile stream of the phone-size HEIC pictures that the scenario writes.

Phones store a picture of 4032 x 3024 as a grid of 8 x 6 intra-coded HEVC tiles of 512 x 512. The stream
holds four such tiles cut from one 1024 x 1024 picture (a 2 x 2 grid): smooth shading with a little grain,
so that a tile codes to about as many bytes as a phone's does and decoding costs what it costs there.
The grid repeats the four tiles. Run it again only to change the fixture (needs ffmpeg with libx265); the
generator reads the committed file.
"""
import math
import os
import random
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "data", "phone8.hevc")


def clamp(v):
    return max(0, min(255, int(round(v))))


def picture(w=1024, h=1024):
    grain = random.Random(7)
    out = bytearray()
    for y in range(h):
        for x in range(w):
            n = grain.randint(-8, 8)
            r = 128 + 90 * math.sin(x / 97.0) * math.cos(y / 133.0) + n
            g = 120 + 80 * math.sin((x + y) / 161.0) + n
            b = 110 + 70 * math.cos(math.hypot(x - 500, y - 260) / 79.0) + n
            out += bytes((clamp(r), clamp(g), clamp(b)))
    return bytes(out)


def main():
    os.makedirs(os.path.dirname(OUT), exist_ok=True)
    cmd = ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "1024x1024", "-r", "25",
           "-i", "-", "-vf", "untile=2x2,scale=out_color_matrix=bt601:out_range=full,format=yuv420p",
           "-c:v", "libx265", "-preset", "medium", "-crf", "24", "-color_range", "pc", "-colorspace", "bt470bg",
           "-color_primaries", "bt709", "-color_trc", "iec61966-2-1",
           "-x265-params", "keyint=1:min-keyint=1:no-open-gop=1:repeat-headers=1:info=0:log-level=error",
           "-f", "hevc", OUT]
    subprocess.run(cmd, input=picture(), check=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
