#!/usr/bin/env python3
"""Writes the program's skins and icons into the install folder's Resource folder.

Skins are drawn here with anti-aliased shapes (signed distances, no image library needed) in exactly the frame
layouts the controls expect: state rows stacked top to bottom, odd widths and heights where the controls cut
a one-pixel middle for nine-slice drawing. Icons are the Bootstrap Icons SVGs (MIT, see icons/bootstrap/
LICENSE), given the colour of the place they are shown in; a few icons take the name the program asks for
from a Bootstrap drawing of another name.

Usage: generate_resources.py OUT_DIR   (writes OUT_DIR/skin/*.png and OUT_DIR/*.svg)
"""
import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- palette -----------------------------------------------------------------------------------------------
ACCENT = (45, 127, 249)
ACCENT_DARK = (28, 102, 214)
ACCENT_LIGHT = (88, 154, 252)
ACCENT_PALE = (214, 230, 254)
INK = (58, 63, 71)
INK_SOFT = (95, 102, 112)
MUTED = (138, 144, 153)
LINE = (222, 225, 230)
FAINT = (243, 244, 246)
WHITE = (255, 255, 255)
DANGER = (232, 17, 35)


# ---- raster ------------------------------------------------------------------------------------------------
class Image:
    def __init__(self, w, h):
        self.w, self.h = w, h
        self.px = [[0.0, 0.0, 0.0, 0.0] for _ in range(w * h)]  # straight RGBA, 0..1

    def blend(self, x, y, rgb, alpha):
        if alpha <= 0 or x < 0 or y < 0 or x >= self.w or y >= self.h:
            return
        p = self.px[y * self.w + x]
        r, g, b = (c / 255.0 for c in rgb)
        out_a = alpha + p[3] * (1 - alpha)
        if out_a <= 0:
            return
        p[0] = (r * alpha + p[0] * p[3] * (1 - alpha)) / out_a
        p[1] = (g * alpha + p[1] * p[3] * (1 - alpha)) / out_a
        p[2] = (b * alpha + p[2] * p[3] * (1 - alpha)) / out_a
        p[3] = out_a

    def shade(self, x0, y0, x1, y1, coverage, color, alpha=1.0):
        """Paints color where coverage(px, py) (pixel centre) > 0; color may be a function of y."""
        for y in range(max(0, int(y0)), min(self.h, int(math.ceil(y1)))):
            for x in range(max(0, int(x0)), min(self.w, int(math.ceil(x1)))):
                c = coverage(x + 0.5, y + 0.5)
                if c > 0:
                    rgb = color(y) if callable(color) else color
                    self.blend(x, y, rgb, c * alpha)

    def paste(self, other, ox, oy):
        for y in range(other.h):
            for x in range(other.w):
                p = other.px[y * other.w + x]
                if p[3] > 0:
                    self.blend(ox + x, oy + y, tuple(int(round(c * 255)) for c in p[:3]), p[3])

    def png(self):
        raw = bytearray()
        for y in range(self.h):
            raw.append(0)
            for x in range(self.w):
                r, g, b, a = self.px[y * self.w + x]
                raw += bytes((int(round(r * 255)), int(round(g * 255)), int(round(b * 255)),
                              int(round(min(1.0, a) * 255))))

        def chunk(tag, data):
            body = tag + data
            return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

        ihdr = struct.pack(">IIBBBBB", self.w, self.h, 8, 6, 0, 0, 0)
        return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
                chunk(b"IEND", b""))


def clamp01(v):
    return 0.0 if v < 0 else 1.0 if v > 1 else v


def rrect_sdf(x0, y0, x1, y1, r):
    cx, cy, hx, hy = (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2
    r = min(r, hx, hy)

    def d(px, py):
        qx, qy = abs(px - cx) - (hx - r), abs(py - cy) - (hy - r)
        return math.hypot(max(qx, 0), max(qy, 0)) + min(max(qx, qy), 0) - r
    return d


def fill(d):
    return lambda x, y: clamp01(0.5 - d(x, y))


def ring(d, width):
    return lambda x, y: clamp01(0.5 - d(x, y)) - clamp01(0.5 - (d(x, y) + width))


def segment_sdf(ax, ay, bx, by, half):
    def d(px, py):
        vx, vy, wx, wy = bx - ax, by - ay, px - ax, py - ay
        t = max(0.0, min(1.0, (wx * vx + wy * vy) / (vx * vx + vy * vy or 1)))
        return math.hypot(wx - vx * t, wy - vy * t) - half
    return d


def union(*ds):
    return lambda x, y: min(d(x, y) for d in ds)


def rounded_box(img, x0, y0, x1, y1, r, color, alpha=1.0):
    img.shade(x0 - 1, y0 - 1, x1 + 1, y1 + 1, fill(rrect_sdf(x0, y0, x1, y1, r)), color, alpha)


def outline_box(img, x0, y0, x1, y1, r, color, width=1.0, alpha=1.0):
    img.shade(x0 - 1, y0 - 1, x1 + 1, y1 + 1, ring(rrect_sdf(x0, y0, x1, y1, r), width), color, alpha)


def stroke(img, points, width, color, alpha=1.0):
    segs = [segment_sdf(*points[i], *points[i + 1], width / 2) for i in range(len(points) - 1)]
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    img.shade(min(xs) - width, min(ys) - width, max(xs) + width, max(ys) + width, fill(union(*segs)), color,
              alpha)


def mix(a, b, t):
    return tuple(int(round(a[i] + (b[i] - a[i]) * t)) for i in range(3))


def vgradient(top, bottom, y0, y1):
    return lambda y: mix(top, bottom, clamp01((y + 0.5 - y0) / max(1, y1 - y0)))


# ---- skins -------------------------------------------------------------------------------------------------
def button_strip(w, h, fills, text_colors=None, radius=6):
    """Four state rows (normal, down, mouse inside, disabled) of a rounded push button."""
    img = Image(w, 4 * h)
    for row, (top, bottom, border) in enumerate(fills):
        y = row * h
        rounded_box(img, 0.5, y + 0.5, w - 0.5, y + h - 0.5, radius, vgradient(top, bottom, y, y + h))
        if border:
            outline_box(img, 0.5, y + 0.5, w - 0.5, y + h - 0.5, radius, border)
    return img


def window_button(kind, scale):
    """Four state rows of a window caption button: a glyph, a tinted plate on hover and press."""
    w, h = int(round(46 * scale)), int(round(32 * scale))
    img = Image(w, 4 * h)
    for row in range(4):
        y = row * h
        if row in (1, 2):
            plate = DANGER if kind == "CLOSE" else (INK if row == 1 else INK)
            alpha = (0.85 if row == 1 else 1.0) if kind == "CLOSE" else (0.16 if row == 1 else 0.09)
            img.shade(0, y, w, y + h, lambda px, py: 1.0, plate, alpha)
        color = MUTED if row == 3 else (WHITE if kind == "CLOSE" and row in (1, 2) else INK)
        cx, cy, s, t = w / 2, y + h / 2, 5 * scale, 1.0 * scale
        if kind == "MIN":
            stroke(img, [(cx - s, cy + 0.5), (cx + s, cy + 0.5)], t, color)
        elif kind == "MAX":
            outline_box(img, cx - s, cy - s, cx + s, cy + s, 1.5 * scale, color, t)
        elif kind == "RESTORE":
            o = 2 * scale
            outline_box(img, cx - s, cy - s + o, cx + s - o, cy + s, 1.5 * scale, color, t)
            stroke(img, [(cx - s + o, cy - s + 0.5), (cx + s - 0.5, cy - s + 0.5), (cx + s - 0.5, cy + s - o)], t,
                   color)
        else:
            stroke(img, [(cx - s, cy - s), (cx + s, cy + s)], t * 1.1, color)
            stroke(img, [(cx - s, cy + s), (cx + s, cy - s)], t * 1.1, color)
    return img


def check_strip(radio, scale):
    """Six frames: unselected normal, mouse inside, disabled; then the same three selected."""
    box = 16 * scale
    fw, fh = int(round(22 * scale)), int(round(20 * scale))
    img = Image(fw, 6 * fh)
    for frame in range(6):
        selected, state = frame >= 3, frame % 3
        y0 = frame * fh + (fh - box) / 2
        x0 = 1 * scale
        x1, y1 = x0 + box, y0 + box
        r = box / 2 if radio else 4 * scale
        disabled = state == 2
        border = LINE if disabled else (ACCENT if (selected or state == 1) else (176, 182, 190))
        if selected and not radio:
            face = (190, 208, 240) if disabled else (ACCENT_LIGHT if state == 1 else ACCENT)
            rounded_box(img, x0, y0, x1, y1, r, face)
            stroke(img, [(x0 + 4 * scale, y0 + 8.5 * scale), (x0 + 7 * scale, y0 + 11.5 * scale),
                         (x0 + 12.5 * scale, y0 + 5 * scale)], 1.9 * scale, WHITE)
        else:
            rounded_box(img, x0, y0, x1, y1, r, FAINT if disabled else (ACCENT_PALE if state == 1 else WHITE))
            outline_box(img, x0, y0, x1, y1, r, border, 1.0 * scale)
            if selected:
                dot = (190, 208, 240) if disabled else ACCENT
                rounded_box(img, x0 + 4 * scale, y0 + 4 * scale, x1 - 4 * scale, y1 - 4 * scale, box, dot)
    return img


def step_dot(scale):
    """Six frames of a guide step dot, one dot width square each (see check_strip for the order)."""
    s = int(round(8 * scale))
    img = Image(s, 6 * s)
    colors = [(200, 204, 210), (160, 166, 174), (228, 230, 233), ACCENT, ACCENT_LIGHT, (190, 208, 240)]
    for frame, c in enumerate(colors):
        y = frame * s
        rounded_box(img, 0.5, y + 0.5, s - 0.5, y + s - 0.5, s, c)
    return img


def tab_cells(w=21, h=31):
    """Five state cells of a segmented tab: normal, mouse over, pressed, checked, unavailable."""
    img = Image(w, 5 * h)
    states = [(WHITE, ACCENT), (ACCENT_PALE, ACCENT), ((190, 214, 253), ACCENT_DARK), (ACCENT, ACCENT),
              (FAINT, LINE)]
    for i, (face, border) in enumerate(states):
        y = i * h
        rounded_box(img, 0.5, y + 0.5, w - 0.5, y + h - 0.5, 8, face)
        outline_box(img, 0.5, y + 0.5, w - 0.5, y + h - 0.5, 8, border)
    return img


def bar(top_line):
    w, h = 16, 40
    img = Image(w, h)
    img.shade(0, 0, w, h, lambda x, y: 1.0, vgradient((252, 252, 253), (244, 245, 247), 0, h))
    line_y = 0 if top_line else h - 1
    img.shade(0, line_y, w, line_y + 1, lambda x, y: 1.0, LINE)
    return img


def panel_back():
    s = 41
    img = Image(s, s)
    rounded_box(img, 0.5, 0.5, s - 0.5, s - 0.5, 10, WHITE)
    outline_box(img, 0.5, 0.5, s - 0.5, s - 0.5, 10, LINE)
    return img


def mask_back():
    img = Image(16, 16)
    img.shade(0, 0, 16, 16, lambda x, y: 1.0, (20, 24, 31), 0.45)
    return img


def mask_back_image():
    s = 68
    img = Image(s, s)
    img.shade(0, 0, s, s, lambda x, y: 1.0, ACCENT, 0.22)
    img.shade(0, 0, s, s, ring(rrect_sdf(0, 0, s, s, 0), 3), ACCENT)
    return img


def mask_check():
    s = 22
    img = Image(s, s)
    rounded_box(img, 1, 1, s - 1, s - 1, s, WHITE)
    rounded_box(img, 2.5, 2.5, s - 2.5, s - 2.5, s, ACCENT)
    stroke(img, [(6.5, 11.5), (9.5, 14.5), (15.5, 8)], 2.0, WHITE)
    return img


def movie_tile():
    s = 68
    img = Image(s, s)
    img.shade(0, 0, s, s, lambda x, y: 1.0, vgradient((74, 82, 94), (42, 47, 56), 0, s))
    rounded_box(img, 20, 20, 48, 48, 28, WHITE, 0.92)

    def tri(x, y):
        # a right-pointing triangle around the centre
        d1 = (x - 29.5)
        d2 = 0.5 * (x - 29.5) + 0.866 * (y - 34) - 0
        return clamp01(min(d1 + 0.5, (40 - x) - abs(y - 34) * 1.5 + 0.5))
    img.shade(28, 26, 42, 42, tri, (50, 56, 66))
    return img


def logo(scale):
    s = 32 * scale
    img = Image(s, s)
    rounded_box(img, 0.5, 0.5, s - 0.5, s - 0.5, 8 * scale,
                lambda y: mix((88, 154, 252), (118, 82, 236), y / s))
    # a framed picture: mountain and sun
    m = 8 * scale
    outline_box(img, m, m + scale, s - m, s - m - scale, 2.5 * scale, WHITE, 1.6 * scale)
    rounded_box(img, s * 0.58, s * 0.36, s * 0.58 + 4 * scale, s * 0.36 + 4 * scale, 4 * scale, WHITE)
    stroke(img, [(m + 2 * scale, s - m - 3 * scale), (s * 0.42, s * 0.5), (s * 0.58, s - m - 4.5 * scale),
                 (s - m - 2 * scale, s - m - 3 * scale)], 1.6 * scale, WHITE)
    return img


# ---- grid skins --------------------------------------------------------------------------------------------
def grid_row_back(base, scale):
    """Three frames, each stretched over one cell of a row: normal, row under the pointer, selected row. A
    hairline at the bottom of each frame separates the rows."""
    w, h = int(round(8 * scale)), int(round(24 * scale))
    line = max(1, int(round(scale)))
    img = Image(w, 3 * h)
    fills = [base, (240, 246, 255), (224, 236, 254)]
    lines = [(234, 236, 240), (221, 231, 248), (196, 218, 251)]
    for frame in range(3):
        y = frame * h
        img.shade(0, y, w, y + h - line, lambda px, py: 1.0, fills[frame])
        img.shade(0, y + h - line, w, y + h, lambda px, py: 1.0, lines[frame])
    return img


def grid_check_strip(kind, scale):
    """The grid's check pictures, frames of one square each stacked top to bottom. "header" (the select-all
    box): none or some rows selected, all selected, selection ignored. "check" and "radio" (a row's box):
    unselected, selected, unselected while ignored, selected while ignored."""
    s = int(round(18 * scale))
    box = 14 * scale
    radio = kind == "radio"
    states = [(False, False), (True, False), (False, True)] if kind == "header" else \
        [(False, False), (True, False), (False, True), (True, True)]
    img = Image(s, len(states) * s)
    for frame, (selected, ignored) in enumerate(states):
        x0, y0 = (s - box) / 2, frame * s + (s - box) / 2
        x1, y1 = x0 + box, y0 + box
        r = box / 2 if radio else 3.5 * scale
        if ignored:
            face, border, mark = FAINT, (210, 214, 220), (172, 178, 186)
        else:
            face, border, mark = WHITE, ACCENT if selected else (168, 175, 184), WHITE
        if selected and not radio:
            rounded_box(img, x0, y0, x1, y1, r, (205, 211, 219) if ignored else ACCENT)
            stroke(img, [(x0 + 3.2 * scale, y0 + 7.2 * scale), (x0 + 6 * scale, y0 + 10 * scale),
                         (x0 + 11 * scale, y0 + 4.2 * scale)], 1.8 * scale, WHITE if not ignored else FAINT)
        else:
            rounded_box(img, x0, y0, x1, y1, r, face)
            outline_box(img, x0, y0, x1, y1, r, border, 1.0 * scale)
            if selected:
                d = 3.5 * scale
                rounded_box(img, x0 + d, y0 + d, x1 - d, y1 - d, box, mark if ignored else ACCENT)
    return img


def grid_loader_gif(size=28, count=8):
    """An animated spinner (the grid's loader): eight dots round a circle, the brightest one moving on, on a
    transparent ground, 100 ms a frame, looping. Written as a GIF with uncompressed LZW codes."""
    levels = 63
    palette = [WHITE] + [mix(WHITE, ACCENT, i / levels) for i in range(1, levels + 1)]
    frames = []
    c, ring, dot = size / 2, size * 0.34, size * 0.095
    for k in range(count):
        img = Image(size, size)
        for i in range(count):
            a = 2 * math.pi * i / count - math.pi / 2
            strength = 0.18 + 0.82 * (((i - k) % count) / (count - 1))
            x, y = c + ring * math.cos(a), c + ring * math.sin(a)
            rounded_box(img, x - dot, y - dot, x + dot, y + dot, dot, ACCENT, strength)
        frames.append([min(levels, int(round(p[3] * levels))) for p in img.px])

    def lzw(indices, min_code=6):
        clear, end = 1 << min_code, (1 << min_code) + 1
        width = min_code + 1
        out, acc, nbits = bytearray(), 0, 0

        def put(code):
            nonlocal acc, nbits
            acc |= code << nbits
            nbits += width
            while nbits >= 8:
                out.append(acc & 0xFF)
                acc >>= 8
                nbits -= 8
        # A clear code before the dictionary would need wider codes keeps every code 7 bits wide.
        for i, v in enumerate(indices):
            if i % 60 == 0:
                put(clear)
            put(v)
        put(end)
        if nbits:
            out.append(acc & 0xFF)
        blocks = bytearray([min_code])
        for i in range(0, len(out), 255):
            chunk = out[i:i + 255]
            blocks += bytes([len(chunk)]) + chunk
        return bytes(blocks + b"\x00")

    gif = bytearray(b"GIF89a") + struct.pack("<HHBBB", size, size, 0xF5, 0, 0)
    for rgb in palette:
        gif += bytes(rgb)
    gif += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for indices in frames:
        gif += b"\x21\xF9\x04" + bytes([(2 << 2) | 1]) + struct.pack("<H", 10) + b"\x00\x00"
        gif += b"\x2C" + struct.pack("<HHHHB", 0, 0, size, size, 0) + lzw(indices)
    return bytes(gif + b"\x3B")


def grid_skins():
    out = {}
    for scale, suffix in ((1, ""), (1.5, "15x"), (2, "2x")):
        out["GRIDBACK1" + suffix] = grid_row_back(WHITE, scale)
        out["GRIDBACK2" + suffix] = grid_row_back((249, 250, 252), scale)
        out["ROWBACKCOMMON" + suffix] = grid_row_back(WHITE, scale)
        out["GRIDSELECTROWSALLCHECK" + suffix] = grid_check_strip("header", scale)
        out["GRIDSELECTROWCHECK2" + suffix] = grid_check_strip("check", scale)
        out["GRIDSELECTROWRADIO" + suffix] = grid_check_strip("radio", scale)
    return out


def skins():
    primary = [(ACCENT_LIGHT, ACCENT, None), (ACCENT_DARK, ACCENT_DARK, None), ((108, 168, 253), ACCENT_LIGHT, None),
               ((200, 214, 236), (200, 214, 236), None)]
    neutral = [(WHITE, (247, 248, 250), (208, 212, 218)), ((232, 235, 240), (232, 235, 240), (190, 196, 204)),
               ((244, 247, 252), (236, 241, 250), ACCENT_LIGHT), (FAINT, FAINT, LINE)]
    out = {
        "Button5_5": button_strip(21, 29, primary),
        "Button5_Manage": button_strip(21, 23, neutral, radius=5),
        "ORBCHECKBOX": check_strip(False, 1), "ORBCHECKBOX15X": check_strip(False, 1.5),
        "ORBCHECKBOX2X": check_strip(False, 2),
        "ORBRADIOBOX": check_strip(True, 1), "ORBRADIOBOX15X": check_strip(True, 1.5),
        "ORBRADIOBOX2X": check_strip(True, 2),
        "stepdot": step_dot(1), "stepdot15x": step_dot(1.5), "stepdot2x": step_dot(2),
        "CHECKBOX_IOS7": tab_cells(), "CHECKBOX1": tab_cells(),
        "BARTOP_IOS7": bar(False), "BARBOTTOM_IOS7": bar(True), "PANELBACK4_IOS7": panel_back(),
        "MASKBACKPNG": mask_back(), "MASKBACKIMAGEPNG": mask_back_image(), "MASKPNG": mask_check(),
        "MP4PNG": movie_tile(), "logopng": logo(1), "logopng2x": logo(2),
    }
    for kind in ("MIN", "MAX", "RESTORE", "CLOSE"):
        out["BUTTON5_" + kind] = window_button(kind, 1)
        out["BUTTON5_" + kind + "_X15"] = window_button(kind, 1.5)
        out["BUTTON5_" + kind + "_X2"] = window_button(kind, 2)
    out.update(grid_skins())
    return out


# ---- icons -------------------------------------------------------------------------------------------------
def hexcolor(rgb):
    return "#%02x%02x%02x" % rgb


ICONS = {
    # name the program asks for: (Bootstrap drawing, colour)
    "download.svg": ("download", WHITE),
    "files.svg": ("files", INK),
    "folder.svg": ("folder", INK_SOFT),
    "heart-fill.svg": ("heart-fill", WHITE),
    "exclamation-triangle.svg": ("exclamation-triangle", (232, 163, 23)),
    "info-circle.svg": ("info-circle", ACCENT),
    "link-45deg.svg": ("link-45deg", INK_SOFT),
    "search.svg": ("search", INK_SOFT),
    "pause-circle-fill-gray.svg": ("pause-circle-fill", MUTED),
    "play-circle-fill-gray.svg": ("play-circle-fill", MUTED),
    "iphone.svg": ("phone", INK),
    "ipod.svg": ("music-player", INK),
    "ipodmac.svg": ("music-player-fill", INK),
    "subfolder.svg": ("folder-symlink", INK_SOFT),
    "librarynormal.svg": ("images", (48, 147, 255)), "libraryselect.svg": ("images", WHITE),
    "cameranormal.svg": ("camera", (48, 147, 255)), "cameraselect.svg": ("camera", WHITE),
    "albumnormal.svg": ("collection", (48, 147, 255)), "albumselect.svg": ("collection", WHITE),
    "personnormal.svg": ("person", (48, 147, 255)), "personselect.svg": ("person", WHITE),
    "sharednormal.svg": ("people", (48, 147, 255)), "sharedselect.svg": ("people", WHITE),
    "imagesnormal.svg": ("images", MUTED), "imagesmouseover.svg": ("images", INK_SOFT),
    "imagesmousedown.svg": ("images", ACCENT),
}


def icons(out_dir):
    for name, (source, color) in ICONS.items():
        with open(os.path.join(HERE, "icons", "bootstrap", source + ".svg"), encoding="utf-8") as f:
            text = f.read()
        text = text.replace('fill="currentColor"', 'fill="%s"' % hexcolor(color))
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
            f.write(text)


def main():
    if len(sys.argv) != 2:
        sys.exit(__doc__)
    out_dir = sys.argv[1]
    os.makedirs(os.path.join(out_dir, "skin"), exist_ok=True)
    for name, img in skins().items():
        with open(os.path.join(out_dir, "skin", name + ".png"), "wb") as f:
            f.write(img.png())
    with open(os.path.join(out_dir, "skin", "GRIDLOADERGIF.gif"), "wb") as f:
        f.write(grid_loader_gif())
    icons(out_dir)
    with open(os.path.join(HERE, "icons", "bootstrap", "LICENSE"), encoding="utf-8") as f:
        licence = f.read()
    with open(os.path.join(out_dir, "bootstrap-icons-LICENSE.txt"), "w", encoding="utf-8") as f:
        f.write(licence)


if __name__ == "__main__":
    main()
