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
def button_strip(w, h, fills, text_colors=None, radius=6, line=1.0):
    """Four state rows (normal, down, mouse inside, disabled) of a rounded push button."""
    img = Image(w, 4 * h)
    inset = line / 2
    for row, (top, bottom, border) in enumerate(fills):
        y = row * h
        rounded_box(img, inset, y + inset, w - inset, y + h - inset, radius, vgradient(top, bottom, y, y + h))
        if border:
            outline_box(img, inset, y + inset, w - inset, y + h - inset, radius, border, line)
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


def flat_panel(face, edge):
    """A plain panel back with rounded corners for nine-slice drawing: the connection table's grey and the
    notice box's pale red."""
    s = 41
    img = Image(s, s)
    rounded_box(img, 0.5, 0.5, s - 0.5, s - 0.5, 8, face)
    if edge:
        outline_box(img, 0.5, 0.5, s - 0.5, s - 0.5, 8, edge)
    return img


def connection_arrow():
    """The arrow from the connection status panel up to the device root's link button: a curve rising to the
    left, with its head at the top left. Drawn at 128 x 128; the window scales it."""
    s = 128
    img = Image(s, s)
    # A quadratic curve from the bottom (where the panel hangs) to just below-right of the tip.
    p0, c, p1 = (88.0, 124.0), (92.0, 30.0), (22.0, 22.0)
    points = []
    for i in range(33):
        t = i / 32.0
        points.append(((1 - t) ** 2 * p0[0] + 2 * (1 - t) * t * c[0] + t * t * p1[0],
                       (1 - t) ** 2 * p0[1] + 2 * (1 - t) * t * c[1] + t * t * p1[1]))
    stroke(img, points, 7, ACCENT)
    # The head: a triangle along the curve's last direction.
    dx, dy = p1[0] - c[0], p1[1] - c[1]
    n = math.hypot(dx, dy)
    ux, uy = dx / n, dy / n
    tip = (p1[0] + ux * 18, p1[1] + uy * 18)
    left = (p1[0] - uy * 14, p1[1] + ux * 14)
    right = (p1[0] + uy * 14, p1[1] - ux * 14)
    fill_polygon(img, [tip, left, right], ACCENT)
    return img


def mask_back():
    img = Image(16, 16)
    img.shade(0, 0, 16, 16, lambda x, y: 1.0, (20, 24, 31), 0.45)
    return img


def mask_back_image(scale=1):
    """The tint and frame of a selected tile, drawn at the tile's size for each scale."""
    s = int(round(68 * scale))
    img = Image(s, s)
    img.shade(0, 0, s, s, lambda x, y: 1.0, ACCENT, 0.22)
    img.shade(0, 0, s, s, ring(rrect_sdf(0, 0, s, s, 0), 3 * scale), ACCENT)
    return img


def mask_check(scale=1):
    """The selected tile's tick badge; the larger variants are drawn at their size, not enlarged."""
    s = int(round(22 * scale))
    k = scale
    img = Image(s, s)
    rounded_box(img, 1 * k, 1 * k, s - 1 * k, s - 1 * k, s, WHITE)
    rounded_box(img, 2.5 * k, 2.5 * k, s - 2.5 * k, s - 2.5 * k, s, ACCENT)
    stroke(img, [(6.5 * k, 11.5 * k), (9.5 * k, 14.5 * k), (15.5 * k, 8 * k)], 2.0 * k, WHITE)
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


def red_exclamation():
    # The damaged-backup warning's mark, drawn three times the size it is shown at.
    s = 48
    img = Image(s, s)
    rounded_box(img, 1, 1, s - 1, s - 1, s, (220, 53, 69))
    stroke(img, [(24, 11), (24, 29)], 5.0, WHITE)
    rounded_box(img, 21, 33.5, 27, 39.5, 6, WHITE)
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


# ---- skins: speech-bubble popup and source-tree nodes ----------------------------------------------------
# Everything for the bubble popup and the tree nodes lives in this section; skins() takes it in with one
# line (tree_popup_skins). Each is drawn at 1x, 1.5x and 2x under the program's variant names (base,
# base + "15x", base + "2x").
BUBBLE = (46, 50, 58)            # the bubble's bar and arrow
BUBBLE_PRESSED = ACCENT           # an item while pressed
SIDEBAR = (246, 247, 249)         # the tree's rows
SIDEBAR_HEAD = (238, 240, 243)    # the tree's root headings
SIDEBAR_CURRENT = (222, 234, 253)  # the row whose source is shown, or pressed
ICON_IDLE = (128, 135, 145)


def scaled_names(base, draw):
    """{base: draw(1), base + "15x": draw(1.5), base + "2x": draw(2)}."""
    return {base: draw(1), base + "15x": draw(1.5), base + "2x": draw(2)}


def polygon_coverage(points, samples=4):
    """Coverage of a closed polygon, by samples x samples points inside each pixel."""
    def inside(px, py):
        hit = False
        j = len(points) - 1
        for i in range(len(points)):
            xi, yi = points[i]
            xj, yj = points[j]
            if (yi > py) != (yj > py) and px < (xj - xi) * (py - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit

    def cover(x, y):
        n = 0
        for sy in range(samples):
            for sx in range(samples):
                n += inside(x - 0.5 + (sx + 0.5) / samples, y - 0.5 + (sy + 0.5) / samples)
        return n / (samples * samples)
    return cover


def fill_polygon(img, points, color, alpha=1.0):
    xs = [p[0] for p in points]
    ys = [p[1] for p in points]
    img.shade(min(xs) - 1, min(ys) - 1, max(xs) + 1, max(ys) + 1, polygon_coverage(points), color, alpha)


def arc_sdf(cx, cy, radius, start, end, half):
    """A stroke along the circle from angle start to end (radians, counter-clockwise, y down), round caps."""
    ends = [(cx + radius * math.cos(a), cy - radius * math.sin(a)) for a in (start, end)]

    def d(px, py):
        a = math.atan2(-(py - cy), px - cx) % (2 * math.pi)
        s, e = start % (2 * math.pi), end % (2 * math.pi)
        within = s <= a <= e if s <= e else (a >= s or a <= e)
        if within:
            return abs(math.hypot(px - cx, py - cy) - radius) - half
        return min(math.hypot(px - ex, py - ey) for ex, ey in ends) - half
    return d


def popup_bubble(scale):
    """Two states of the bubble's bar, normal on top and pressed below: 57 x 31 at 1x each; columns 0-8
    the left cap, 8-49 the middle (uniform across), 49-57 the right cap."""
    w, h = int(round(57 * scale)), int(round(31 * scale))
    img = Image(w, 2 * h)
    for row, face in enumerate((BUBBLE, BUBBLE_PRESSED)):
        y = row * h
        rounded_box(img, 0, y, w, y + h, 6 * scale, face)
    return img


def tree_back(face, current, head_line):
    """Two states side by side, each 40 x 26 at 1x: the row as it stands (left), current or pressed
    (right). Both halves are stretched over the whole row, so they are flat; a root heading has a hairline
    at its foot."""
    def draw(scale):
        w, h = int(round(40 * scale)), int(round(26 * scale))
        img = Image(2 * w, h)
        img.shade(0, 0, w, h, lambda x, y: 1.0, face)
        img.shade(w, 0, 2 * w, h, lambda x, y: 1.0, current)
        if head_line:
            line = int(round(scale))
            img.shade(0, h - line, 2 * w, h, lambda x, y: 1.0, LINE)
        return img
    return draw


def tree_icon(kind, color):
    """A 22 x 22 (at 1x) line icon of a tree node: device, backup, fast backup or photo cache."""
    def draw(scale):
        s = int(round(22 * scale))
        img = Image(s, s)
        u = scale
        t = 1.6 * u
        c = s / 2
        if kind == "device":
            outline_box(img, c - 6 * u, 1.5 * u, c + 6 * u, s - 1.5 * u, 2.5 * u, color, t)
            stroke(img, [(c - 1.8 * u, 4.6 * u), (c + 1.8 * u, 4.6 * u)], 1.2 * u, color)
            rounded_box(img, c - 1.3 * u, s - 5.6 * u, c + 1.3 * u, s - 3 * u, 2 * u, color)
        elif kind in ("backup", "fast"):
            r = 8 * u
            img.shade(0, 0, s, s, fill(arc_sdf(c, c, r, math.radians(200), math.radians(150), t / 2)), color)
            # the arrow head at the open end of the circle, pointing along it
            ax, ay = c + r * math.cos(math.radians(150)), c - r * math.sin(math.radians(150))
            fill_polygon(img, [(ax - 3.2 * u, ay - 1.2 * u), (ax + 2.2 * u, ay - 1.6 * u), (ax - 0.6 * u, ay + 3.4 * u)],
                         color)
            if kind == "backup":
                stroke(img, [(c, c - 4.5 * u), (c, c), (c + 3.2 * u, c + 2 * u)], t, color)
            else:
                fill_polygon(img, [(c + 1.2 * u, c - 5.5 * u), (c - 3.2 * u, c + 1 * u), (c - 0.2 * u, c + 1 * u),
                                   (c - 1.2 * u, c + 5.5 * u), (c + 3.2 * u, c - 1 * u), (c + 0.2 * u, c - 1 * u)],
                             color)
        else:  # photo cache: a folder holding a picture
            top, bottom = 4 * u, s - 3.5 * u
            left, right = 2 * u, s - 2 * u
            stroke(img, [(left, bottom), (left, top), (left + 6 * u, top), (left + 8 * u, top + 2.5 * u),
                         (right, top + 2.5 * u), (right, bottom), (left, bottom)], t, color)
            stroke(img, [(left + 3 * u, bottom - 2.5 * u), (left + 7.5 * u, bottom - 7.5 * u),
                         (left + 11 * u, bottom - 4.5 * u), (left + 13 * u, bottom - 6.5 * u),
                         (right - 2.5 * u, bottom - 2.5 * u)], 1.3 * u, color)
            rounded_box(img, right - 6 * u, top + 5 * u, right - 3.6 * u, top + 7.4 * u, 2 * u, color)
        return img
    return draw


def tree_lock(scale):
    """The lock badge over a backup's icon, 10 x 10 at 1x, ringed in white to stand out on the icon."""
    s = int(round(10 * scale))
    u = scale
    img = Image(s, s)
    def shackle(px, py):
        return arc_sdf(s / 2, 4.2 * u, 2.3 * u, 0, math.pi, 0.6 * u)(px, py)
    img.shade(0, 0, s, s, fill(lambda x, y: shackle(x, y) - 1.0 * u), WHITE)
    rounded_box(img, 0.6 * u, 3.6 * u, s - 0.6 * u, s - 0.2 * u, 2.2 * u, WHITE)
    img.shade(0, 0, s, s, fill(shackle), INK)
    stroke(img, [(s / 2 - 2.3 * u, 4.2 * u), (s / 2 - 2.3 * u, 5.5 * u)], 1.2 * u, INK)
    stroke(img, [(s / 2 + 2.3 * u, 4.2 * u), (s / 2 + 2.3 * u, 5.5 * u)], 1.2 * u, INK)
    rounded_box(img, 1.6 * u, 4.8 * u, s - 1.6 * u, s - 1.2 * u, 1.2 * u, INK)
    return img


def tree_eject(scale):
    """The glyph at a node's right end, where a press is an eject press: 14 x 14 at 1x (the text ends 16
    from the right gap, so a pixel or two stays free), an eject mark on a soft round plate."""
    s = int(round(14 * scale))
    u = scale
    c = s / 2
    img = Image(s, s)
    rounded_box(img, 0.5 * u, 0.5 * u, s - 0.5 * u, s - 0.5 * u, s, (228, 231, 236))
    fill_polygon(img, [(c, 3.4 * u), (c + 3.5 * u, 7.2 * u), (c - 3.5 * u, 7.2 * u)], INK_SOFT)
    rounded_box(img, c - 3.5 * u, 8.4 * u, c + 3.5 * u, 10 * u, 0.5 * u, INK_SOFT)
    return img


def tree_popup_skins():
    out = {}
    out.update(scaled_names("POPUP_IOS7", popup_bubble))
    for base, face, current, head in (("TREEVIEWBACK_iOS7", SIDEBAR, SIDEBAR_CURRENT, False),
                                      ("TREEVIEWBACKPARENT_iOS7", SIDEBAR_HEAD, SIDEBAR_HEAD, True)):
        out.update(scaled_names(base, tree_back(face, current, head)))
    for base, kind in (("TREEVIEWPANELIPHONE", "device"), ("TREEVIEWPANELITUNES", "backup"),
                       ("TREEVIEWPANELFAST", "fast"), ("TREEVIEWPANELITUNESCACHE", "cache")):
        out.update(scaled_names(base + "N", tree_icon(kind, ICON_IDLE)))
        out.update(scaled_names(base, tree_icon(kind, ACCENT)))
    out.update(scaled_names("TREEVIEWPANELLOCK", tree_lock))
    out.update(scaled_names("TREEVIEWPANELARROW", tree_eject))
    return out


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
        # Drawn at each scale (nine-slice cells keep a 1-px middle), so that a larger button keeps a sharp edge.
        "Button5_Manage15x": button_strip(odd_size(21 * 1.5), odd_size(23 * 1.5), neutral, radius=7.5, line=2.0),
        "Button5_Manage2x": button_strip(odd_size(21 * 2), odd_size(23 * 2), neutral, radius=10, line=2.0),
        "ORBCHECKBOX": check_strip(False, 1), "ORBCHECKBOX15X": check_strip(False, 1.5),
        "ORBCHECKBOX2X": check_strip(False, 2),
        "ORBRADIOBOX": check_strip(True, 1), "ORBRADIOBOX15X": check_strip(True, 1.5),
        "ORBRADIOBOX2X": check_strip(True, 2),
        "stepdot": step_dot(1), "stepdot15x": step_dot(1.5), "stepdot2x": step_dot(2),
        "CHECKBOX_IOS7": tab_cells(), "CHECKBOX1": tab_cells(),
        "BARTOP_IOS7": bar(False), "BARBOTTOM_IOS7": bar(True), "PANELBACK4_IOS7": panel_back(),
        "MASKBACKPNG": mask_back(), "MASKBACKIMAGEPNG": mask_back_image(), "MASKPNG": mask_check(),
        "MASKBACKIMAGEPNG15x": mask_back_image(1.5), "MASKBACKIMAGEPNG2x": mask_back_image(2),
        "MASKPNG15x": mask_check(1.5), "MASKPNG2x": mask_check(2),
        "MP4PNG": movie_tile(), "logopng": logo(1), "logopng2x": logo(2),
        "redexclamationmark3x": red_exclamation(),
        "panelbackf3f3f3": flat_panel((243, 243, 243), None), "panelbackf8d7da": flat_panel((248, 215, 218), (241, 174, 181)),
    }
    for kind in ("MIN", "MAX", "RESTORE", "CLOSE"):
        out["BUTTON5_" + kind] = window_button(kind, 1)
        out["BUTTON5_" + kind + "_X15"] = window_button(kind, 1.5)
        out["BUTTON5_" + kind + "_X2"] = window_button(kind, 2)
    out.update(grid_skins())
    out.update(notifier_tab_guide_skins())
    out.update(tree_popup_skins())  # speech-bubble popup and source-tree nodes
    out.update(main_window_skins())
    return out


# ==== Progress notifier, segmented tab strip, picture step guide ============================================
# Skins of the notifier (track, bar, end cap, tick, track-bar thumb) and of the tab strip in the 1.5x and 2x
# variants, and the pictures of the "connect your device" guide. Variant names follow the program's rule
# (base, base + "15x", base + "2x"); the guide's pictures are files beside the icons (name.png, name_15x.png).
NOTIFIER_TRACK = (225, 229, 235)
NOTIFIER_TICK = (176, 182, 190)


def odd_size(v):
    """The odd integer at or just above v's integer part (nine-slice cells keep a 1-px middle)."""
    return int(v) | 1


def rounded_box_fast(img, x0, y0, x1, y1, r, color, alpha=1.0):
    """rounded_box for large shapes: pixels well inside are painted without evaluating the distance."""
    d = rrect_sdf(x0, y0, x1, y1, r)
    r = min(r, (x1 - x0) / 2, (y1 - y0) / 2)
    for y in range(max(0, int(y0 - 1)), min(img.h, int(math.ceil(y1 + 1)))):
        cy = y + 0.5
        rgb = color(y) if callable(color) else color
        row_core = y0 + r <= cy <= y1 - r and y0 + 0.5 <= cy <= y1 - 0.5
        for x in range(max(0, int(x0 - 1)), min(img.w, int(math.ceil(x1 + 1)))):
            cx = x + 0.5
            inside = x0 + 0.5 <= cx <= x1 - 0.5 and (row_core or (x0 + r <= cx <= x1 - r and y0 + 0.5 <= cy <= y1 - 0.5))
            if inside and alpha >= 1:
                img.px[y * img.w + x] = [rgb[0] / 255.0, rgb[1] / 255.0, rgb[2] / 255.0, 1.0]
            else:
                c = 1.0 if inside else clamp01(0.5 - d(cx, cy))
                if c > 0:
                    img.blend(x, y, rgb, c * alpha)


def image_copy(src):
    img = Image.__new__(Image)
    img.w, img.h = src.w, src.h
    img.px = [p[:] for p in src.px]
    return img


def notifier_bar_sizes(scale):
    """Width and height of the bar skins: Round(w / 2) = w div 2 so the bar's halves are equal."""
    return {1: (13, 9), 1.5: (17, 13), 2: (25, 17)}[scale]


def notifier_track(scale):
    w, h = notifier_bar_sizes(scale)
    img = Image(w, h)
    rounded_box(img, 0, 0, w, h, h / 2, NOTIFIER_TRACK)
    outline_box(img, 0, 0, w, h, h / 2, (212, 217, 224), 1.0)
    return img


def notifier_bar(scale):
    w, h = notifier_bar_sizes(scale)
    img = Image(w, h)
    rounded_box(img, 0, 0, w, h, h / 2, vgradient(ACCENT_LIGHT, ACCENT, 0, h))
    img.shade(h / 2, 1, w - h / 2, 1 + scale, lambda px, py: 1.0, WHITE, 0.25)
    return img


def notifier_end_cap(scale):
    """The bar's rounded end, drawn 5 px before the bar's length: as wide as the rounding needs."""
    _, h = notifier_bar_sizes(scale)
    w = int(math.ceil(h / 2))
    img = Image(w, h)
    rounded_box(img, -h, 0, w, h, h / 2, vgradient(ACCENT_LIGHT, ACCENT, 0, h))
    img.shade(0, 1, max(1, w - h / 2), 1 + scale, lambda px, py: 1.0, WHITE, 0.25)
    return img


def notifier_tick(scale):
    w, h = int(round(2 * scale)), odd_size(15 * scale)
    img = Image(w, h)
    rounded_box(img, 0, 0, w, h, w / 2, NOTIFIER_TICK)
    return img


def notifier_thumb(scale):
    s = odd_size(15 * scale)
    img = Image(s, s)
    rounded_box(img, 0.5, 1.0, s - 0.5, s, s, (20, 24, 31), 0.18)  # soft shadow below
    rounded_box(img, 0.5, 0.5, s - 0.5, s - 1.0, s, WHITE)
    outline_box(img, 0.5, 0.5, s - 0.5, s - 1.0, s, (190, 196, 204), 1.0)
    c = s / 2
    rounded_box(img, c - 2 * scale, c - 2.5 * scale, c + 2 * scale, c + 1.5 * scale, s, ACCENT)
    return img


def tab_bubble(scale):
    """The tab strip's five state cells (see tab_cells) at a scale, radius and border scaled with it."""
    w, h = odd_size(21 * scale), odd_size(31 * scale)
    img = Image(w, 5 * h)
    states = [(WHITE, ACCENT), (ACCENT_PALE, ACCENT), ((190, 214, 253), ACCENT_DARK), (ACCENT, ACCENT),
              (FAINT, LINE)]
    for i, (face, border) in enumerate(states):
        y = i * h
        rounded_box(img, 0.5, y + 0.5, w - 0.5, y + h - 0.5, 8 * scale, face)
        outline_box(img, 0.5, y + 0.5, w - 0.5, y + h - 0.5, 8 * scale, border, scale)
    return img


def notifier_tab_guide_skins():
    out = {}
    for scale, suffix in ((1, ""), (1.5, "15x"), (2, "2x")):
        out["NOTIFIER_PROGRESSBACK" + suffix] = notifier_track(scale)
        out["NOTIFIER_PROGRESSBMP" + suffix] = notifier_bar(scale)
        out["NOTIFIER_PROGRESSPNG" + suffix] = notifier_end_cap(scale)
        out["NOTIFIER_PROGRESSBACKPOS" + suffix] = notifier_tick(scale)
        out["NOTIFIER_TRACKTHUMB" + suffix] = notifier_thumb(scale)
        if suffix:
            out["CHECKBOX_IOS7" + suffix] = tab_bubble(scale)
            out["CHECKBOX1" + suffix] = tab_bubble(scale)
    return out


# ---- the "connect your device" guide: 16 pictures of 173 x 420 (and 1.5x) ---------------------------------
GUIDE_APP_COLORS = [(255, 149, 0), (52, 199, 89), (0, 122, 255), (255, 59, 48), (175, 82, 222), (255, 204, 0),
              (90, 200, 250), (142, 142, 147)]
GUIDE_PHONE = (44, 48, 56)
GUIDE_GREEN = (52, 199, 89)


class GuideScene:
    """Draws one guide picture at a scale; coordinates are given at 1x."""

    def __init__(self, s):
        self.s = s
        self.w, self.h = int(round(173 * s)), int(round(420 * s))

    def S(self, v):
        return v * self.s

    def box(self, img, x0, y0, x1, y1, r, color, alpha=1.0, fast=False):
        S = self.S
        (rounded_box_fast if fast else rounded_box)(img, S(x0), S(y0), S(x1), S(y1), S(r), color, alpha)

    def line(self, img, points, width, color, alpha=1.0):
        stroke(img, [(self.S(x), self.S(y)) for x, y in points], self.S(width), color, alpha)

    def gradient(self, top, bottom, y0, y1):
        return vgradient(top, bottom, self.S(y0), self.S(y1))

    def base(self, plugged, cable_color=(120, 126, 136), laptop_link=False):
        """Phone body (screen left blank), cable and plug, and the laptop."""
        img = Image(self.w, self.h)
        # laptop
        self.box(img, 26, 318, 147, 394, 7, (70, 76, 88), fast=True)
        self.box(img, 30, 322, 143, 389, 4, self.gradient((236, 242, 252), (214, 228, 250), 322, 389), fast=True)
        self.box(img, 30, 322, 143, 331, 3, (202, 214, 234))
        for i, c in enumerate(((255, 95, 87), (255, 189, 46), (40, 200, 64))):
            self.box(img, 34 + i * 6, 325, 38 + i * 6, 329, 2, c)
        if laptop_link:
            # the phone as the window shows it once the computer is trusted
            self.box(img, 78, 338, 95, 374, 4, GUIDE_PHONE)
            self.box(img, 80, 341, 93, 371, 2, ACCENT_LIGHT)
            self.line(img, [(82.5, 356), (85.5, 359.5), (91, 352)], 2.0, WHITE)
        self.box(img, 12, 394, 161, 404, 4, (196, 201, 209), fast=True)
        self.box(img, 74, 394, 99, 398, 2, (168, 174, 184))
        # cable from the laptop's side up to the plug
        gap = 0 if plugged else 30
        self.line(img, [(163, 399), (166, 399), (166, 300), (86.5, 300), (86.5, 266 + gap)], 3.2, cable_color)
        self.box(img, 80, 252 + gap, 93, 268 + gap, 3, (214, 218, 224))
        self.box(img, 82, 252 + gap, 91, 256 + gap, 1.5, (190, 195, 203))
        self.box(img, 83.5, 243 + gap, 89.5, 253 + gap, 1.5, (168, 174, 184))
        # phone
        self.box(img, 30, 6, 143, 238, 20, GUIDE_PHONE, fast=True)
        self.box(img, 143, 72, 145.5, 102, 1, GUIDE_PHONE)
        self.box(img, 27.5, 66, 30, 82, 1, GUIDE_PHONE)
        self.box(img, 27.5, 88, 30, 104, 1, GUIDE_PHONE)
        return img

    def screen(self, img, color):
        self.box(img, 35, 11, 138, 233, 15, color, fast=True)

    def island(self, img):
        self.box(img, 72, 17, 101, 26, 4.5, (10, 10, 12))

    def home_bar(self, img):
        self.box(img, 70, 225, 103, 228, 1.5, WHITE, 0.75)

    def lock_screen(self, img, open_lock=False, alpha=1.0):
        self.screen(img, self.gradient((52, 72, 130), (104, 72, 150), 11, 233))
        self.island(img)
        # padlock
        shackle_y = 30 if open_lock else 33
        self.line(img, [(82.5, 41), (82.5, shackle_y + 3), (86.5, shackle_y - 1), (90.5, shackle_y + 3),
                        (90.5, 41 if not open_lock else 37)], 1.6, WHITE, alpha)
        self.box(img, 80, 40, 93, 50, 2, WHITE, alpha)
        # the time and the date as bars
        self.box(img, 56, 62, 117, 80, 6, WHITE, 0.92 * alpha)
        self.box(img, 66, 86, 107, 91, 2.5, WHITE, 0.55 * alpha)
        self.box(img, 44, 196, 58, 210, 7, WHITE, 0.22 * alpha)
        self.box(img, 115, 196, 129, 210, 7, WHITE, 0.22 * alpha)
        self.home_bar(img)

    def home_screen(self, img, alpha=1.0):
        self.screen(img, self.gradient((98, 160, 234), (150, 120, 220), 11, 233))
        self.island(img)
        for j in range(5):
            for i in range(4):
                x, y = 45 + i * 25, 40 + j * 27
                self.box(img, x, y, x + 17, y + 17, 4.5, GUIDE_APP_COLORS[(i + 3 * j) % len(GUIDE_APP_COLORS)], alpha)
        self.box(img, 40, 194, 133, 220, 11, WHITE, 0.35 * alpha)
        for i in range(4):
            x = 45 + i * 25
            self.box(img, x, 198.5, x + 17, 215.5, 4.5, GUIDE_APP_COLORS[(i * 2 + 1) % len(GUIDE_APP_COLORS)], alpha)
        self.home_bar(img)

    def finger(self, img, x, y, pressed=False):
        r = 10 if pressed else 13
        self.box(img, x - r, y - r, x + r, y + r, r, WHITE, 0.45)
        self.box(img, x - r, y - r, x + r, y + r, r, (30, 34, 42), 0.12)
        S = self.S
        img.shade(S(x - r - 1), S(y - r - 1), S(x + r + 1), S(y + r + 1),
                  ring(rrect_sdf(S(x - r), S(y - r), S(x + r), S(y + r), S(r)), 1.5 * self.s), WHITE, 0.9)

    def trust_alert(self, img, pressed=False):
        self.box(img, 35, 11, 138, 233, 15, (0, 0, 0), 0.38)
        self.box(img, 46, 80, 127, 162, 11, (250, 250, 252), 0.97)
        self.box(img, 60, 90, 113, 96, 3, (40, 44, 52))
        self.box(img, 54, 102, 119, 105.5, 1.75, (150, 155, 163))
        self.box(img, 58, 109, 115, 112.5, 1.75, (150, 155, 163))
        self.box(img, 46, 124, 127, 124.8, 0, (206, 210, 216))
        self.box(img, 86.1, 124, 86.9, 162, 0, (206, 210, 216))
        if pressed:
            self.box(img, 46, 124.8, 86.1, 162, 11, (226, 229, 234))
            self.box(img, 46, 124.8, 86.1, 140, 0, (226, 229, 234))
        self.box(img, 56, 140, 76, 146, 3, ACCENT)
        self.box(img, 94, 140, 120, 146, 3, ACCENT, 0.75)

    def badge(self, img, cx, cy, r, color, symbol):
        self.box(img, cx - r, cy - r, cx + r, cy + r, r, color)
        if symbol == "check":
            self.line(img, [(cx - r * 0.45, cy + r * 0.02), (cx - r * 0.1, cy + r * 0.38),
                            (cx + r * 0.48, cy - r * 0.35)], r * 0.22, WHITE)
        elif symbol == "bolt":
            self.line(img, [(cx + r * 0.15, cy - r * 0.55), (cx - r * 0.25, cy + r * 0.05), (cx + r * 0.25, cy - r * 0.05),
                            (cx - r * 0.15, cy + r * 0.55)], r * 0.16, WHITE)

    def arrow_up(self, img, x, y0, y1):
        self.line(img, [(x, y1), (x, y0)], 2.4, ACCENT)
        self.line(img, [(x - 6, y0 + 6), (x, y0), (x + 6, y0 + 6)], 2.4, ACCENT)


def guide_frames(s):
    """The 16 pictures, one at a time: 1-2 plug in, 3-8 unlock, 9-16 trust the computer."""
    g = GuideScene(s)
    unplugged, plugged = g.base(False), g.base(True)
    img = image_copy(unplugged)
    g.screen(img, (18, 20, 24))
    g.island(img)
    g.arrow_up(img, 112, 246, 284)
    yield img
    img = image_copy(plugged)
    g.lock_screen(img, alpha=0.35)
    g.badge(img, 86.5, 130, 20, GUIDE_GREEN, "bolt")
    yield img
    for i, y in enumerate((214, 188, 160, 132)):  # frames 3-6: swipe up from the bottom
        img = image_copy(plugged)
        g.lock_screen(img, open_lock=i == 3)
        g.line(img, [(86.5, 224), (86.5, y)], 8, WHITE, 0.25)
        g.finger(img, 86.5, y)
        yield img
    img = image_copy(plugged)  # frame 7: the home screen comes in
    g.home_screen(img, alpha=0.5)
    g.finger(img, 86.5, 104)
    yield img
    home = image_copy(plugged)
    g.home_screen(home)
    yield home
    img = image_copy(home)  # frame 9: the trust question
    g.trust_alert(img)
    yield img
    path = [(128, 214), (116, 198), (104, 182), (91, 168), (78, 154), (66, 144)]  # frames 10-15: to "Trust"
    for i, (x, y) in enumerate(path):
        img = image_copy(home)
        g.trust_alert(img, pressed=i == 5)
        g.finger(img, x, y, pressed=i == 5)
        yield img
    img = g.base(True, cable_color=ACCENT, laptop_link=True)  # frame 16: trusted
    g.home_screen(img)
    g.badge(img, 86.5, 118, 22, GUIDE_GREEN, "check")
    yield img


def fast_png(img):
    """Image.png for large pictures: the same bytes, built row by row without per-pixel calls."""
    raw = bytearray()
    w = img.w
    for y in range(img.h):
        raw.append(0)
        row = img.px[y * w:(y + 1) * w]
        raw += bytes([int(v * 255 + 0.5) for p in row for v in (p[0], p[1], p[2], p[3] if p[3] < 1 else 1.0)])

    def chunk(tag, data):
        body = tag + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    ihdr = struct.pack(">IIBBBBB", img.w, img.h, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(bytes(raw), 9)) +
            chunk(b"IEND", b""))


def guide_pictures(out_dir):
    import gc
    collecting = gc.isenabled()
    gc.disable()  # hundreds of thousands of small pixel lists, none of them cyclic
    try:
        for scale, suffix in ((1, ""), (1.5, "_15x")):
            for n, img in enumerate(guide_frames(scale), 1):
                with open(os.path.join(out_dir, "iDeviceWaiting%d%s.png" % (n, suffix)), "wb") as f:
                    f.write(fast_png(img))
    finally:
        if collecting:
            gc.enable()
# ==== end of progress notifier, segmented tab strip, picture step guide =====================================


# ---- main window frame -------------------------------------------------------------------------------------
# The borderless main window draws its own frame from these: a top strip holding the logo, the status area
# and the caption buttons, a bottom strip, one-pixel side edges, and the status area (a light recess with
# rounded ends around the notifier's dark display). Each in the three scale variants (name, name15x, name2x).
FRAME_EDGE = (200, 205, 212)
DISPLAY_TOP, DISPLAY_BOTTOM = (50, 56, 66), (34, 38, 46)


def frame_top(scale):
    w, h = int(round(8 * scale)), int(round(32 * scale))
    img = Image(w, h)
    img.shade(0, 0, w, h, lambda x, y: 1.0, vgradient(WHITE, (248, 249, 251), 0, h))
    img.shade(0, h - 1, w, h, lambda x, y: 1.0, LINE)
    return img


def frame_bottom(scale):
    w, h = int(round(8 * scale)), int(round(10 * scale))
    img = Image(w, h)
    img.shade(0, 0, w, h, lambda x, y: 1.0, vgradient((244, 245, 247), (236, 238, 241), 0, h))
    img.shade(0, h - 1, w, h, lambda x, y: 1.0, FRAME_EDGE)
    return img


def frame_edge(scale):
    img = Image(1, int(round(8 * scale)))
    img.shade(0, 0, 1, img.h, lambda x, y: 1.0, FRAME_EDGE)
    return img


def status_recess(scale, part):
    """The status area's background: 'mid' tiles, 'left' and 'right' are its rounded ends."""
    h = int(round(26 * scale))
    end = int(round(7 * scale))
    w = end if part != "mid" else int(round(8 * scale))
    img = Image(w, h)
    r = 7 * scale
    x0 = 0.5 if part == "left" else -2 * r
    x1 = w - 0.5 if part == "right" else w + 2 * r
    rounded_box(img, x0, 0.5, x1, h - 0.5, r, vgradient((236, 238, 242), (242, 243, 246), 0, h))
    outline_box(img, x0, 0.5, x1, h - 0.5, r, (218, 222, 228))
    return img


def display(scale, part):
    """The notifier's dark display: 'mid' tiles under the text, 'left' and 'right' are its rounded ends."""
    h = int(round(24 * scale))
    w = int(round(13 * scale)) if part != "mid" else int(round(8 * scale))
    img = Image(w, h)
    r = 7 * scale
    x0 = 0.5 if part == "left" else -2 * r
    x1 = w - 0.5 if part == "right" else w + 2 * r
    rounded_box(img, x0, 0.5, x1, h - 0.5, r, vgradient(DISPLAY_TOP, DISPLAY_BOTTOM, 0, h))
    return img


def main_window_skins():
    out = {}
    for suffix, scale in (("", 1), ("15x", 1.5), ("2x", 2)):
        out["frametop" + suffix] = frame_top(scale)
        out["framebottom" + suffix] = frame_bottom(scale)
        out["frameedge" + suffix] = frame_edge(scale)
        for part in ("left", "mid", "right"):
            out["statusrecess" + part + suffix] = status_recess(scale, part)
            out["display" + part + suffix] = display(scale, part)
    return out


def gif(frames, palette, delay_cs):
    """An endlessly looping GIF89a of equal-sized frames of palette indexes (at most 16 colours)."""
    h, w = len(frames[0]), len(frames[0][0])
    table = b"".join(bytes(c) for c in palette) + b"\x00\x00\x00" * (16 - len(palette))
    out = bytearray(b"GIF89a" + struct.pack("<HHBBB", w, h, 0xF3, 0, 0) + table)
    out += b"\x21\xFF\x0BNETSCAPE2.0\x03\x01\x00\x00\x00"
    for frame in frames:
        out += b"\x21\xF9\x04\x00" + struct.pack("<H", delay_cs) + b"\x00\x00"
        out += b"\x2C" + struct.pack("<HHHHB", 0, 0, w, h, 0)
        # LZW at a fixed 5-bit width: a clear code before every run of 12 literal codes keeps the table from
        # growing, which every decoder reads.
        codes, bits, nbits, data = [], 0, 0, bytearray()
        pixels = [p for row in frame for p in row]
        for i in range(0, len(pixels), 12):
            codes.append(16)
            codes.extend(pixels[i:i + 12])
        codes.append(17)
        for c in codes:
            bits |= c << nbits
            nbits += 5
            while nbits >= 8:
                data.append(bits & 0xFF)
                bits >>= 8
                nbits -= 8
        if nbits:
            data.append(bits & 0xFF)
        out += b"\x04"
        for i in range(0, len(data), 255):
            chunk = data[i:i + 255]
            out += bytes([len(chunk)]) + chunk
        out += b"\x00"
    out += b"\x3B"
    return bytes(out)


def loader_gif():
    """The loading panel's spinner: twelve dots round a circle, the lit one turning, on white."""
    s, n = 40, 12
    palette = [mix(WHITE, ACCENT, i / 15) for i in range(16)]
    frames = []
    for f in range(n):
        img = Image(s, s)
        for k in range(n):
            a = 2 * math.pi * k / n
            cx, cy = s / 2 + 13 * math.sin(a), s / 2 - 13 * math.cos(a)
            age = (f - k) % n
            strength = max(0.12, 1.0 - age / 8)
            rounded_box(img, cx - 3, cy - 3, cx + 3, cy + 3, 3, ACCENT, strength)
        rows = []
        for y in range(s):
            row = []
            for x in range(s):
                a = img.px[y * s + x][3]
                row.append(int(round(min(1.0, a) * 15)))
            rows.append(row)
        frames.append(rows)
    return gif(frames, palette, 8)


def write_main_window_files(out_dir):
    with open(os.path.join(out_dir, "skin", "LOADERGIF.gif"), "wb") as f:
        f.write(loader_gif())
    with open(os.path.join(out_dir, "ideviceconnectionarrow.png"), "wb") as f:
        f.write(connection_arrow().png())


# ---- the Mac-formatted iPod guide's warning picture ---------------------------------------------------------
def dont_format_picture():
    """A disk prompt offering to format the iPod: its format button struck out, Cancel chosen, the iPod safe.

    Drawn at twice the size it is shown at 96 DPI (400 x 160), so that it stays sharp when scaled up."""
    s = 2
    img = Image(400 * s, 160 * s)

    def box(x0, y0, x1, y1, r, color, alpha=1.0):
        rounded_box(img, x0 * s, y0 * s, x1 * s, y1 * s, r * s, color, alpha)

    def line(points, width, color, alpha=1.0):
        stroke(img, [(x * s, y * s) for x, y in points], width * s, color, alpha)

    # the prompt: a soft shadow, the card, its title bar
    for i, a in enumerate((0.05, 0.05, 0.04)):
        box(14 - i, 14 + 2 - i, 266 + i, 150 + 3 + i, 12 + i, (20, 30, 50), a)
    box(14, 12, 266, 148, 10, WHITE)
    outline_box(img, 14 * s, 12 * s, 266 * s, 148 * s, 10 * s, LINE, 1.0 * s)
    box(14, 12, 266, 34, 10, FAINT)
    box(14, 26, 266, 34, 0, FAINT)
    img.shade(14 * s, 34 * s - 1, 266 * s, 34 * s, lambda x, y: 1.0, LINE)
    for i, c in enumerate(((255, 95, 87), (255, 189, 46), (40, 200, 64))):
        box(24 + i * 11, 19, 31 + i * 11, 26, 3.5, c)
    # warning sign and the question as lines of text
    fill_polygon(img, [(52 * s, 46 * s), (72 * s, 82 * s), (32 * s, 82 * s)], (232, 163, 23))
    line([(52, 57), (52, 70)], 3.6, WHITE)
    box(50.2, 74, 53.8, 77.6, 1.8, WHITE)
    box(86, 50, 238, 57, 3.5, (70, 76, 88))
    box(86, 64, 250, 69, 2.5, (170, 175, 183))
    box(86, 75, 214, 80, 2.5, (170, 175, 183))
    # "Format disk": struck out
    box(96, 108, 172, 134, 7, FAINT)
    outline_box(img, 96 * s, 108 * s, 172 * s, 134 * s, 7 * s, (206, 210, 216), 1.0 * s)
    box(110, 118, 158, 124, 3, (170, 175, 183))
    line([(100, 131), (168, 111)], 3.2, DANGER)
    # "Cancel": the one to choose, with the pointer on it
    box(182, 108, 254, 134, 7, ACCENT)
    box(196, 118, 240, 124, 3, WHITE, 0.9)
    arrow = [(228, 122), (228, 143), (233, 138.5), (237, 147), (240.5, 145.5), (236.5, 137), (243, 137)]
    fill_polygon(img, [(x * s, y * s) for x, y in arrow], WHITE)
    line(arrow + [arrow[0]], 1.6, INK)
    # the iPod, with its photos kept
    box(300, 24, 372, 146, 12, (232, 235, 240))
    outline_box(img, 300 * s, 24 * s, 372 * s, 146 * s, 12 * s, (196, 201, 209), 1.2 * s)
    box(308, 32, 364, 78, 5, vgradient((98, 160, 234), (150, 120, 220), 32 * s, 78 * s))
    fill_polygon(img, [(314 * s, 72 * s), (328 * s, 54 * s), (338 * s, 66 * s), (346 * s, 58 * s), (358 * s, 72 * s)],
                 WHITE, 0.85)
    box(346, 38, 354, 46, 4, (255, 214, 90))
    img.shade(310 * s, 88 * s, 362 * s, 140 * s,
              ring(lambda x, y: math.hypot(x - 336 * s, y - 114 * s) - 24 * s, 12 * s), (205, 209, 216))
    box(328, 106, 344, 122, 8, (214, 218, 224))
    # the check: nothing lost
    box(352, 120, 384, 152, 16, (52, 199, 89))
    line([(360.5, 136.5), (366, 142), (376, 130)], 3.4, WHITE)
    return img


def write_guide_warning(out_dir):
    with open(os.path.join(out_dir, "dontformatmacformattedipod.png"), "wb") as f:
        f.write(fast_png(dont_format_picture()))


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
    # the guide's tab icons on the checked (blue) segment
    "iphonewhite.svg": ("phone", WHITE), "ipodwhite.svg": ("music-player", WHITE),
    "ipodmacwhite.svg": ("music-player-fill", WHITE),
    "subfolder.svg": ("folder-symlink", INK_SOFT),
    "librarynormal.svg": ("images", (48, 147, 255)), "libraryselect.svg": ("images", WHITE),
    "cameranormal.svg": ("camera", (48, 147, 255)), "cameraselect.svg": ("camera", WHITE),
    "albumnormal.svg": ("collection", (48, 147, 255)), "albumselect.svg": ("collection", WHITE),
    "personnormal.svg": ("person", (48, 147, 255)), "personselect.svg": ("person", WHITE),
    "sharednormal.svg": ("people", (48, 147, 255)), "sharedselect.svg": ("people", WHITE),
    "imagesnormal.svg": ("images", MUTED), "imagesmouseover.svg": ("images", INK_SOFT),
    "imagesmousedown.svg": ("images", ACCENT),
}


# Icons of our own drawing (16 x 16 like the Bootstrap ones), where the package's drawing is not among those
# kept here.
OWN_ICONS = {
    "check-circle.svg":
        '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">'
        '<circle cx="8" cy="8" r="7.5" fill="#2fa84f"/>'
        '<path d="M4.6 8.3 7 10.6l4.4-5" fill="none" stroke="#ffffff" stroke-width="1.6" stroke-linecap="round" '
        'stroke-linejoin="round"/></svg>',
    "question-circle.svg":
        '<svg xmlns="http://www.w3.org/2000/svg" width="16" height="16" viewBox="0 0 16 16">'
        '<circle cx="8" cy="8" r="7" fill="none" stroke="%s" stroke-width="1.2"/>'
        '<path d="M5.9 6.2a2.1 2.1 0 1 1 3 1.9c-.6.3-.9.7-.9 1.3v.4" fill="none" stroke="%s" stroke-width="1.3" '
        'stroke-linecap="round"/><circle cx="8" cy="11.7" r=".85" fill="%s"/></svg>' % ((hexcolor(ACCENT),) * 3),
}


def icons(out_dir):
    for name, text in OWN_ICONS.items():
        with open(os.path.join(out_dir, name), "w", encoding="utf-8") as f:
            f.write(text)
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
    guide_pictures(out_dir)
    write_guide_warning(out_dir)
    write_main_window_files(out_dir)
    with open(os.path.join(HERE, "icons", "bootstrap", "LICENSE"), encoding="utf-8") as f:
        licence = f.read()
    with open(os.path.join(out_dir, "bootstrap-icons-LICENSE.txt"), "w", encoding="utf-8") as f:
        f.write(licence)


if __name__ == "__main__":
    main()
