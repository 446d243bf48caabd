"""Printed legends: Barlow glyph masks rasterised on the master grid."""

import os
import numpy as np
from PIL import Image, ImageDraw, ImageFont

from render import S

HERE = os.path.dirname(os.path.abspath(__file__))
FONT_DIR = os.path.normpath(os.path.join(HERE, "..", "..", "resources", "fonts"))
STYLE_FILES = {
    0: "BarlowCondensed-Regular.ttf",
    1: "BarlowCondensed-SemiBold.ttf",
    2: "BarlowCondensed-Bold.ttf",
    3: "BarlowCondensed-Black.ttf",
    4: "Barlow-Regular.ttf",
    5: "Barlow-SemiBold.ttf",
    6: "Barlow-Bold.ttf",
}
SYMBOL_FILE = os.path.join(FONT_DIR, "symbols", "DejaVuSans-Symbols.ttf")

_fonts = {}
_masks = {}


def font(style, px):
    key = (style, px)
    if key not in _fonts:
        path = os.path.join(FONT_DIR, STYLE_FILES[style])
        _fonts[key] = ImageFont.truetype(path, px)
    return _fonts[key]


def text_width(s, style, size, tracking=0.0):
    """Width in @1x px of a legend (tracking in em, added after every glyph but the last)."""
    f = font(style, int(round(size * S)))
    return (f.getlength(s) + tracking * size * S * max(len(s) - 1, 0)) / S


def mask(s, x, y, style, size, tracking=0.0, align="c"):
    """Coverage mask of a legend whose baseline starts (align l), is centred (c) or ends (r)
    at (x, y) in @1x px. Returns (mx0, my0, array) on the master grid."""
    key = (s, x, y, style, size, tracking, align)
    if key in _masks:
        return _masks[key]
    px = int(round(size * S))
    f = font(style, px)
    track = tracking * size * S
    width = f.getlength(s) + track * max(len(s) - 1, 0)
    if align == "c":
        ox = x * S - width / 2
    elif align == "r":
        ox = x * S - width
    else:
        ox = x * S
    mx0 = int(np.floor(ox)) - 4
    ascent, descent = f.getmetrics()
    my0 = int(round(y * S)) - ascent - 4
    w = int(np.ceil(width)) + 12
    h = ascent + descent + 8
    img = Image.new("L", (w, h), 0)
    d = ImageDraw.Draw(img)
    pen = ox - mx0
    base = int(round(y * S)) - my0
    if track == 0:
        d.text((int(round(pen)), base), s, font=f, fill=255, anchor="ls")
    else:
        for i, ch in enumerate(s):
            d.text((int(round(pen)), base), ch, font=f, fill=255, anchor="ls")
            adv = f.getlength(ch)
            if i + 1 < len(s):
                adv = f.getlength(s[i:i + 2]) - f.getlength(s[i + 1])
            pen += adv + track
    arr = np.asarray(img, dtype=np.float32) / 255.0
    _masks[key] = (mx0, my0, arr)
    return _masks[key]


def mask_in(L, m):
    """The part of a mask inside a Layers window: (sy, sx, array) or None."""
    mx0, my0, arr = m
    h, w = arr.shape
    ax0, ay0 = max(mx0, L.x0), max(my0, L.y0)
    ax1, ay1 = min(mx0 + w, L.x0 + L.w), min(my0 + h, L.y0 + L.h)
    if ax1 <= ax0 or ay1 <= ay0:
        return None
    return (slice(ay0 - L.y0, ay1 - L.y0), slice(ax0 - L.x0, ax1 - L.x0),
            arr[ay0 - my0:ay1 - my0, ax0 - mx0:ax1 - mx0])


def serial_mask(text, x0, y0, size=12.0, tracking=0.06):
    """The serial number as printed on the plate: one line of Barlow Condensed Bold,
    squeezed to 64 px when longer, running upwards with its baseline at x0 + 10.4 from
    y0 + 65 (x0, y0: top-left of the 12 x 66 print area)."""
    key = ("serial", text, x0, y0, size, tracking)
    if key in _masks:
        return _masks[key]
    px = int(round(size * S))
    f = font(2, px)
    track = tracking * size * S
    pen = 0.0
    for i, ch in enumerate(text):
        pen += f.getlength(ch) + track
    tw = pen / S
    k = min(64.0 / tw, 1.0)
    ascent, descent = f.getmetrics()
    W = int(np.ceil(pen)) + 8
    Hh = ascent + descent + 8
    img = Image.new("L", (W, Hh), 0)
    d = ImageDraw.Draw(img)
    pen = 4.0
    for ch in text:
        d.text((int(round(pen)), ascent + 4), ch, font=f, fill=255, anchor="ls")
        pen += f.getlength(ch) + track
    if k < 1.0:
        img = img.resize((max(1, int(round(W * k))), Hh), Image.LANCZOS)
    img = img.transpose(Image.ROTATE_90)            # text now runs bottom to top
    arr = np.asarray(img, dtype=np.float32) / 255.0
    # after the rotation the baseline is the column (ascent + 4) from the right edge
    # ... the top-left of the unrotated image maps to the bottom-left.
    bx = x0 + 10.4
    by = y0 + 65.0
    h, w = arr.shape
    mx0 = int(round(bx * S)) - (ascent + 4)
    my0 = int(round(by * S)) - h + int(round(4 * k))
    _masks[key] = (mx0, my0, arr)
    return _masks[key]
