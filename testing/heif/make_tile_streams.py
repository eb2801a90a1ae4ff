#!/usr/bin/env python3
"""Makes the small HEVC tile streams in data/ that the HEIF fixtures are built from.

Each stream is an Annex B file in which every picture is one intra-coded tile. Run it again only to change
the fixtures (needs ffmpeg with libx265); the tests read the committed files.

  colour8.hevc   12 tiles of 64x64, 8-bit 4:2:0, full range, BT.601 matrix: tile i is a flat colour of its
                 own with a soft shading, so that a test can tell which tile landed in which cell.
  photo8.hevc     6 tiles of 128x128 cut from one smooth 384x256 picture (a 3x2 grid), 8-bit, full range.
  colour10.hevc   4 tiles of 64x64, 10-bit 4:2:0, limited range, BT.709 matrix.
  photo8-444.hevc, photo8-422.hevc, photo8-limited.hevc
                  photo8's tiles at 4:4:4 and 4:2:2 (full range), and at 4:2:0 in limited range; BT.601.
"""
import math
import os
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
DATA = os.path.join(HERE, "data")

# The colour of tile i (RGB); far apart so that coding errors cannot make one look like another.
COLOURS = [(220, 40, 40), (40, 200, 60), (50, 70, 220), (230, 210, 50), (200, 60, 200), (60, 210, 210),
           (240, 140, 30), (120, 60, 20), (150, 150, 150), (30, 30, 30), (250, 250, 250), (100, 160, 40)]


def clamp(v):
    return max(0, min(255, int(round(v))))


def colour_tile(i, size=64):
    r, g, b = COLOURS[i % len(COLOURS)]
    out = bytearray()
    for y in range(size):
        for x in range(size):
            shade = 10.0 * math.sin((x + y) / 20.0)  # soft, and zero-mean around the tile's centre
            out += bytes((clamp(r + shade), clamp(g + shade), clamp(b + shade)))
    return out


def photo_picture(w=384, h=256):
    out = bytearray()
    for y in range(h):
        for x in range(w):
            r = 128 + 90 * math.sin(x / 37.0) * math.cos(y / 53.0)
            g = 120 + 80 * math.sin((x + y) / 61.0)
            b = 110 + 70 * math.cos(math.hypot(x - 190, y - 120) / 29.0)
            out += bytes((clamp(r), clamp(g), clamp(b)))
    return out


def encode(name, frames, size, pix_fmt, matrix, rng, untile=None, crf=16, profile=None):
    w, h = size
    vf = "scale=out_color_matrix=%s:out_range=%s,format=%s" % (matrix, "full" if rng == "pc" else "limited",
                                                               pix_fmt)
    if untile:
        vf = "untile=%s,%s" % (untile, vf)
    colorspace = {"bt601": "bt470bg", "bt709": "bt709"}[matrix]
    cmd = ["ffmpeg", "-v", "error", "-y", "-f", "rawvideo", "-pix_fmt", "rgb24", "-s", "%dx%d" % (w, h),
           "-r", "25", "-i", "-", "-vf", vf, "-c:v", "libx265", "-preset", "medium", "-crf", str(crf),
           "-color_range", rng, "-colorspace", colorspace, "-color_primaries", "bt709",
           "-color_trc", "iec61966-2-1",
           "-x265-params", "keyint=1:min-keyint=1:no-open-gop=1:repeat-headers=1:info=0:log-level=error"]
    if profile:
        cmd += ["-profile:v", profile]
    cmd += ["-f", "hevc", os.path.join(DATA, name)]
    subprocess.run(cmd, input=b"".join(frames), check=True)


def main():
    os.makedirs(DATA, exist_ok=True)
    encode("colour8.hevc", [colour_tile(i) for i in range(12)], (64, 64), "yuv420p", "bt601", "pc")
    encode("photo8.hevc", [photo_picture()], (384, 256), "yuv420p", "bt601", "pc", untile="3x2")
    encode("colour10.hevc", [colour_tile(i) for i in range(4)], (64, 64), "yuv420p10le", "bt709", "tv")
    encode("photo8-444.hevc", [photo_picture()], (384, 256), "yuv444p", "bt601", "pc", untile="3x2")
    encode("photo8-422.hevc", [photo_picture()], (384, 256), "yuv422p", "bt601", "pc", untile="3x2")
    encode("photo8-limited.hevc", [photo_picture()], (384, 256), "yuv420p", "bt601", "tv", untile="3x2")
    return 0


if __name__ == "__main__":
    sys.exit(main())
