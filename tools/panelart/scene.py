"""The unit: faceplate, drawer, printing, lamps, keys, switches and the knobs' place.

All geometry is in @1x panel pixels (the drawer continues below the panel from y 278).
`draw_window` fills a Layers window for a given set of control states.
"""

import math
import numpy as np

import layout
import text
from render import S, _hash, value_noise, smoothstep, sd_round_rect, coverage, srgb_to_lin

PANEL_H = layout.PANEL_H
TOTAL_H = layout.PANEL_H + layout.DRAWER_H
W = layout.PANEL_W


def lin(r, g, b):
    return srgb_to_lin([r, g, b])


# ---------------------------------------------------------------- materials and colours

ANOD = lin(25, 26, 29)           # main faceplate: dark graphite anodising
EAR = lin(22, 23, 25)
DRAWER = lin(38, 37, 36)         # drawer tray: warm grey anodising
INK = lin(236, 230, 216)         # legend ink
INK_DIM = lin(150, 146, 138)
STEEL = lin(200, 200, 204)       # screws and polished parts
PLATE = lin(196, 192, 182)       # serial plate
GLASS_DARK = lin(10, 11, 12)
KEYCAP = lin(60, 59, 57)
SEGCAP = lin(38, 38, 40)

AMBER_ON = np.array([1.0, 0.52, 0.12], np.float32)
RED_ON = np.array([1.0, 0.16, 0.06], np.float32)
GREEN_ON = np.array([0.45, 1.0, 0.25], np.float32)
AMBER_OFF = lin(40, 21, 8)
RED_OFF = lin(44, 9, 7)
HONEY_LIT = np.array([1.0, 0.72, 0.36], np.float32)

KNOB_R = {116: 39.0, 64: 22.5, 56: 19.5}     # knob radius by region size
KNOB_TOP = {116: 17.0, 64: 11.0, 56: 9.5}    # knob height


# ---------------------------------------------------------------- knob scales

def _log_pos(v, lo, hi):
    return math.log(v / lo) / math.log(hi / lo)


def _release_pos(v):
    return min(math.log(v / 50.0) / math.log(70.0) * 0.9090909, 0.9090909)


def _schpf_pos(v):
    return 0.03 + 0.97 * math.log(v / 20.0) / math.log(20.0)


SCALES = {
    "input": [(0, "-12"), (0.25, "0"), (0.5, "+12"), (0.75, "+24"), (1, "+36")],
    "attack": [(0, "50\u00b5"), (_log_pos(0.2, 0.05, 40), ".2"), (_log_pos(1, 0.05, 40), "1"),
               (_log_pos(3, 0.05, 40), "3"), (_log_pos(10, 0.05, 40), "10"), (1, "40")],
    "release": [(0, "50"), (_release_pos(100), "100"), (_release_pos(250), "250"),
                (_release_pos(500), "500"), (_release_pos(1000), "1k"), (_release_pos(2000), "2k"),
                (0.9090909, "3.5k"), (1.0, "A")],
    "output": [(0, "-36"), (2 / 9, "-24"), (4 / 9, "-12"), (6 / 9, "0"), (7 / 9, "+6"),
               (8 / 9, "+12"), (1, "+18")],
    "schpf": [(0, "OFF"), (_schpf_pos(50), "50"), (_schpf_pos(100), "100"),
              (_schpf_pos(200), "200"), (1, "400")],
    "mix": [(0.5, "50")],
    "sceqfreq": [(0, "20"), (_log_pos(200, 20, 18000), "200"), (_log_pos(2000, 20, 18000), "2k"),
                 (1, "18k")],
    "sceqgain": [(0, "-18"), (0.5, "0"), (1, "+18")],
    "sceqq": [(0, ".3"), (_log_pos(1, 0.3, 4), "1"), (1, "4")],
    "attackshape": [(0, "SOFT"), (0.5, "0"), (1, "PUNCH")],
    "linkamt": [(0, "0"), (0.5, "50"), (1, "100")],
    "headroom": [(0, "-12"), (0.5, "0"), (1, "+12")],
    "satmix": [(0, "0"), (0.5, "50"), (1, "100")],
    "wetlow": [(0, "-6"), (0.5, "0"), (1, "+6")],
    "wethigh": [(0, "-6"), (0.5, "0"), (1, "+6")],
}


def knob_geom(key):
    r3, rot, travel, still = layout.KNOBS[key]
    x, y, w, h = layout.region1x(r3)
    cx, cy = x + w / 2.0, y + h / 2.0
    return dict(cx=cx, cy=cy, size=w, R=KNOB_R[w], top=KNOB_TOP[w], rot=rot, travel=travel,
                start=-rot / 2.0, still=still, box=(x, y, w, h))


def knob_angle(key, value):
    g = knob_geom(key)
    return math.radians(g["start"] + g["rot"] * value)


def _tick_radii(g):
    """Inner radius and the outer radius of the short ticks around a knob, @1x px."""
    big = g["size"] == 116
    r0 = g["R"] + (2.2 if big else 1.6)
    return r0, r0 + (4.8 if big else 3.2)


def knob_ticks(g):
    """The scale ticks around a knob: (angle in degrees clockwise from 12 o'clock, inner
    radius, outer radius, half width), in @1x px; every fifth and the last are longer."""
    r0, r1 = _tick_radii(g)
    ticks = []
    for k in range(g["travel"] + 1):
        major = (k % 5 == 0) or k == g["travel"]
        ticks.append((g["start"] + g["rot"] * k / g["travel"], r0, r1 + (1.4 if major else 0),
                      0.55 if major else 0.4))
    return ticks


def auto_mark(g):
    """The release knob's Auto mark, a dot past the end of its time scale: (x, y, radius)."""
    r1 = _tick_radii(g)[1]
    a = math.radians(g["start"] + g["rot"])
    return g["cx"] + (r1 - 1.2) * math.sin(a), g["cy"] - (r1 - 1.2) * math.cos(a), 1.5


def knob_caster_height(g, r):
    """Rotation-invariant outline of a knob, used for its shadow and occlusion."""
    R, top = g["R"], g["top"]
    q = r / R
    body = np.where(q < 0.60, top, top - (q - 0.60) * 0.25 * top)
    body = np.where(q < 0.86, body, np.where(q < 0.985, top * 0.30, top * 0.30 * np.clip((1.0 - q) / 0.015, 0, 1)))
    return np.where(q < 1.0, body, 0.0).astype(np.float32)


# ---------------------------------------------------------------- printed legends

LEGENDS = []      # (text, x, y, style, size, tracking, align, ink)


def legend(s, x, y, size=9.0, style=1, tracking=0.10, align="c", ink=None):
    LEGENDS.append((s, x, y, style, size, tracking, align, INK if ink is None else ink))


LINES = []        # printed rules: (x0, y0, x1, y1, width, ink)


def rule(x0, y0, x1, y1, width=0.8, ink=None):
    LINES.append((x0, y0, x1, y1, width, INK_DIM if ink is None else ink))


LABEL_CLEARANCE = 2.5    # @1x px of bare panel between a knob's scale label and its ticks


def _tick_gap(g, key, X, Y):
    """Least distance (@1x px, along the arc and the radius) from the points (X, Y) to the
    ticks of a knob and, on the release knob, to its Auto mark."""
    dx, dy = X - g["cx"], Y - g["cy"]
    r = np.hypot(dx, dy)
    ang = np.degrees(np.arctan2(dx, -dy))
    gap = np.inf
    for a, r0, ln, wdt in knob_ticks(g):
        da = np.radians((ang - a + 180.0) % 360.0 - 180.0) * r
        across = np.maximum(np.abs(da) - wdt, 0.0)
        along = np.maximum(np.maximum(r0 - r, r - ln), 0.0)
        gap = min(gap, float(np.hypot(across, along).min()))
    if key == "release":
        px, py, pr = auto_mark(g)
        gap = min(gap, float((np.hypot(X - px, Y - py) - pr).min()))
    return gap


def clear_of_ticks(key, s, x, y, angle, style, size, tracking):
    """The anchor (x, y) of a centred legend near a knob, moved out along the direction
    `angle` (radians clockwise from 12 o'clock) in 0.1 px steps until its ink keeps
    LABEL_CLEARANCE from every tick: a scale label sits beside its tick, never on it."""
    g = knob_geom(key)
    mx0, my0, arr = text.mask(s, x, y, style, size, tracking, "c")
    ys, xs = np.nonzero(arr > 0.1)
    X = (mx0 + xs + 0.5) / S
    Y = (my0 + ys + 0.5) / S
    ux, uy = math.sin(angle), -math.cos(angle)
    for step in range(121):
        t = 0.1 * step
        if _tick_gap(g, key, X + t * ux, Y + t * uy) >= LABEL_CLEARANCE:
            return x + t * ux, y + t * uy
    return x + 12.0 * ux, y + 12.0 * uy


def crop_box(key):
    return layout.region1x(layout.CROPS[key][0])


def _build_legends():
    # gain-reduction meter numbers over the segments
    for key in ("gr1", "gr2", "gr3", "gr4", "gr6", "gr8", "gr10", "gr12", "gr15", "gr20", "gr25", "gr30"):
        x, y, w, h = crop_box(key)
        legend(key[2:], x + w / 2.0, y - 5.5, size=9.5, style=1, tracking=0.02)
    x, y, w, h = crop_box("clip")
    legend("CLIP", x + w / 2.0, y - 5.5, size=8.5, style=1, tracking=0.06)
    legend("GAIN REDUCTION", 186, 73, size=8.5, tracking=0.22)
    legend("dB", 186 + text.text_width("GAIN REDUCTION", 1, 8.5, 0.22) / 2 + 9, 73, size=8.5,
           tracking=0.1, ink=INK_DIM)
    # ALL-IN
    x, y, w, h = crop_box("allin")
    legend("ALL-IN", x + w + 2, y + h / 2.0 + 3.2, size=9.5, style=2, tracking=0.08, align="l")
    # ratio names
    names = ["1:1", "2:1", "3:1", "4:1", "6:1", "10:1", "20:1", "SLAM"]
    for key, nm in zip(("r1", "r2", "r3", "r4", "r6", "r10", "r20", "rslam"), names):
        x, y, w, h = crop_box(key)
        legend(nm, x + w / 2.0, y - 4.0, size=9.5, style=2, tracking=0.04)
    # step keys
    for key, cap in (("k_ratio", "RATIO"), ("k_sc", "SIDECHAIN"), ("k_col", "COLOUR")):
        x, y, w, h = crop_box(key)
        legend(cap, x + w / 2.0, y + h + 11.0, size=8.5, tracking=0.16)
    # sidechain and colour lamps, captions to the left
    for key, cap in (("sc_band", "BAND"), ("sc_link", "LINK"), ("col_clean", "CLEAN"),
                     ("col_h2", "H2"), ("col_h3", "H3"), ("col_hot", "HOT")):
        x, y, w, h = crop_box(key)
        legend(cap, x - 3, y + h / 2.0 + 3.2, size=9.0, style=2, tracking=0.08, align="r")
    # knob captions and scales
    caps = {"input": "INPUT", "attack": "ATTACK", "release": "RELEASE", "output": "OUTPUT"}
    for key, cap in caps.items():
        g = knob_geom(key)
        legend(cap, g["cx"], 40.0, size=11.5, style=2, tracking=0.18)
    g = knob_geom("attack")
    legend("ms", g["cx"], 49.0, size=7.5, tracking=0.1, ink=INK_DIM)
    g = knob_geom("release")
    legend("ms", g["cx"], 49.0, size=7.5, tracking=0.1, ink=INK_DIM)
    for key in ("input", "output"):
        g = knob_geom(key)
        legend("dB", g["cx"], 49.0, size=7.5, tracking=0.1, ink=INK_DIM)
    g = knob_geom("schpf")
    legend("SC HPF", g["box"][0] - 10, g["cy"] + 3.5, size=9.5, style=2, tracking=0.12, align="r")
    legend("Hz", g["box"][0] - 10, g["cy"] + 13.5, size=7.5, tracking=0.1, align="r", ink=INK_DIM)
    g = knob_geom("mix")
    legend("MIX", g["cx"], g["box"][1] - 3.0, size=9.5, style=2, tracking=0.14)
    for s, x, pos in (("DRY", 604.5, 0.0), ("WET", 655.5, 1.0)):
        a = math.radians(g["start"] + g["rot"] * pos)
        legend(s, *clear_of_ticks("mix", s, x, 270.0, a, 2, 8.0, 0.08), size=8.0, style=2, tracking=0.08)
    for key, marks in SCALES.items():
        g = knob_geom(key)
        big = g["size"] == 116
        rl = g["R"] + (13.0 if big else 8.5)
        for pos, s in marks:
            if key == "mix":
                continue
            a = math.radians(g["start"] + g["rot"] * pos)
            tx = g["cx"] + rl * math.sin(a)
            ty = g["cy"] - rl * math.cos(a)
            size = 8.0 if big else 7.0
            if s in ("SOFT", "PUNCH", "OFF"):
                size = 6.5
            tx, ty = clear_of_ticks(key, s, tx, ty + size * 0.36, a, 1, size, 0.02)
            legend(s, tx, ty, size=size, style=1, tracking=0.02)
    # power and advanced
    x, y, w, h = crop_box("power")
    legend("POWER", x + w / 2.0, y + h + 11.0, size=8.5, tracking=0.16)
    # product marks
    legend("BRAX TX9", 708, 238, size=34.0, style=3, tracking=0.04, align="l")
    legend("CHARACTER COMPRESSOR", 710, 256, size=9.5, style=1, tracking=0.30, align="l")
    legend("Ulmo DSP", 1098, 50, size=12.5, style=6, tracking=0.02, ink=INK)
    # drawer sections
    D = PANEL_H
    titles = [("DETECTOR", 30, 398), ("ENVELOPE", 430, 790), ("STEREO", 840, 1165),
              ("COLOUR", 30, 190), ("OUTPUT", 205, 310), ("WET TONE", 420, 590),
              ("QUALITY", 700, 1060)]
    for i, (t, x0, x1) in enumerate(titles):
        y = D + 17 if i < 3 else D + 133
        legend(t, (x0 + x1) / 2.0, y, size=9.0, style=2, tracking=0.3)
        tw = text.text_width(t, 2, 9.0, 0.3)
        mid = (x0 + x1) / 2.0
        rule(x0, y - 3.2, mid - tw / 2 - 6, y - 3.2)
        rule(mid + tw / 2 + 6, y - 3.2, x1, y - 3.2)
    # drawer control captions
    for key, cap in (("seg_source", "SOURCE"), ("seg_knee", "KNEE"), ("seg_lookahead", "LOOKAHEAD"),
                     ("seg_mode", "MODE"), ("seg_link", "LINK"), ("seg_os", "OVERSAMPLING")):
        x, y, w, h = crop_box(key)
        legend(cap, x - 6, y + h / 2.0 + 3.2, size=8.5, style=1, tracking=0.12, align="r")
    for key, cap in (("sceqfreq", "EQ FREQ"), ("sceqgain", "EQ GAIN"), ("sceqq", "EQ Q"),
                     ("attackshape", "ATTACK SHAPE"), ("linkamt", "LINK %"),
                     ("headroom", "HEADROOM"), ("satmix", "COLOUR MIX"),
                     ("wetlow", "LOW"), ("wethigh", "HIGH")):
        g = knob_geom(key)
        legend(cap, g["cx"], g["box"][1] + g["box"][3] + 12.0, size=8.5, style=1, tracking=0.12)


_build_legends()


def printed_text_boxes():
    """The ink box of every legend printed on the panel and the drawer (not the legends
    inside segment switches and lamp pills) as @3x regions [x, y, w, h], rounded outwards:
    what an overlay drawn over the panel has to keep clear of."""
    boxes = []
    for s, x, y, style, size, tracking, align, _ in LEGENDS:
        mx0, my0, arr = text.mask(s, x, y, style, size, tracking, align)
        rows = np.nonzero(arr.max(axis=1) > 0.02)[0]
        cols = np.nonzero(arr.max(axis=0) > 0.02)[0]
        if len(rows) == 0 or len(cols) == 0:
            continue
        half = S // 3  # master pixels per @3x pixel
        x0 = (mx0 + int(cols[0])) // half
        y0 = (my0 + int(rows[0])) // half
        x1 = -(-(mx0 + int(cols[-1]) + 1) // half)
        y1 = -(-(my0 + int(rows[-1]) + 1) // half)
        boxes.append((x0, y0, x1 - x0, y1 - y0))
    return boxes

# Text inside controls (segment and pill legends), per crop key
SEG_LABELS = {
    "seg_source": ["INT", "EXT"],
    "seg_knee": ["HARD", "SOFT"],
    "seg_lookahead": ["OFF", "1 ms", "2 ms", "5 ms"],
    "seg_mode": ["STEREO", "DUAL", "M/S"],
    "seg_link": ["OFF", "CLASSIC", "IMAGE"],
    "seg_os": ["1x", "2x", "4x", "8x"],
}
PILL_LABELS = {
    "lp_sclisten": "SC LISTEN", "lp_hotlink": "HOT LINK", "lp_autogain": "AUTO GAIN",
    "lp_lowcut": "LOW CUT 80 Hz", "lp_softclip": "SOFT CLIP", "lp_delta": "DELTA",
}


# ---------------------------------------------------------------- static parts

SCREWS = [(14, 26), (14, 252), (1186, 26), (1186, 252)]              # in the rack slots
DRAWER_SCREWS = [(13, 300), (13, 492), (1187, 300), (1187, 492),
                 (44, 13), (44, 265), (1156, 13), (1156, 265)]   # and the faceplate's own
SERIAL_PLATE = (23.0, 88.0, 26.0, 86.0)     # physical plate around the print area


def draw_faceplate(L):
    sub = L.sub(0, 0, W, TOTAL_H)
    if sub is None:
        return
    sy, sx, X, Y = sub
    mx = L.mx[sx]
    my = L.my[sy]
    # brushing: long horizontal streaks in several octaves, plus fine grain
    streak = (value_noise(mx, my, 1400, 1.5, 11) * 0.5 + value_noise(mx, my, 420, 2.5, 12) * 0.3
              + value_noise(mx, my, 90, 1.0, 13) * 0.2)
    grain = value_noise(mx, my, 2.2, 2.2, 14) - 0.5
    mottle = value_noise(mx, my, 900, 700, 15) - 0.5
    panel = (Y < PANEL_H).astype(np.float32)
    ear = ((X < 28) | (X > W - 28)).astype(np.float32) * panel
    for c in range(3):
        a = ANOD[c] * (1 - ear) + EAR[c] * ear
        a = a * panel + DRAWER[c] * (1 - panel)
        L.alb[c, sy, sx] = a * (0.96 + 0.10 * grain + 0.10 * mottle + 0.03 * (streak - 0.5))
    L.metal[sy, sx] = 0.35
    sheen = value_noise(mx, my, 2600, 1300, 16)
    L.ks[sy, sx] = (0.20 + 0.35 * streak) * (0.85 + 0.3 * (1 - panel)) * (0.75 + 0.5 * sheen)
    L.gloss[sy, sx] = 34 + 20 * (1 - panel)
    L.env[sy, sx] = 0.18 + 0.12 * streak
    # edges: panel bottom lip over the drawer, rounded front edges, ear seams
    H = np.zeros_like(X)
    dtop = Y                                 # distance from the panel top edge
    dbot = PANEL_H - Y                       # from the panel bottom edge (inside panel)
    edge = np.minimum(np.minimum(dtop, dbot), np.minimum(X, W - X))
    H += np.where(panel > 0, 3.0 * np.sqrt(np.clip(edge / 2.5, 0, 1)) * (2 - np.clip(edge / 2.5, 0, 1)) / 1.0, 0)
    H = np.where(panel > 0, np.minimum(H, 3.0), 0.0)
    # drawer sits 3 px back; its own front edges round off too
    dd = np.minimum(np.minimum(Y - PANEL_H, TOTAL_H - Y), np.minimum(X, W - X))
    H = np.where(panel > 0, H, 1.6 * np.clip(dd / 2.0, 0, 1) - 0.2)
    # seams between ears and faceplate
    for sxp in (28.0, W - 28.0):
        d = np.abs(X - sxp)
        H -= np.where(panel > 0, 0.8 * np.clip(1 - d / 0.6, 0, 1), 0)
    L.H[sy, sx] = H + 0.004 * grain
    # a little dust: sparse pale specks, one chance per @1x pixel
    # (hashed per @1x cell; the window is on the @1x grid)
    cxs = np.arange(L.mx[sx][0] // S, L.mx[sx][-1] // S + 1)
    cys = np.arange(L.my[sy][0] // S, L.my[sy][-1] // S + 1)
    CX, CY = np.meshgrid(cxs, cys)
    pick = _hash(CX, CY, 17) > 0.9991
    if pick.any():
        ox = np.repeat(np.repeat(0.2 + 0.6 * _hash(CX, CY, 18), S, 0), S, 1)
        oy = np.repeat(np.repeat(0.2 + 0.6 * _hash(CX, CY, 19), S, 0), S, 1)
        pk = np.repeat(np.repeat(pick, S, 0), S, 1)
        spx = X - np.floor(X) - ox
        spy = Y - np.floor(Y) - oy
        dust = coverage(np.hypot(spx, spy) - 0.28) * pk * 0.55
        L.put(sy, sx, dust, alb=lin(120, 117, 110), ks=0.05, env=0.0, metal=0.0)


def draw_screw(L, cx, cy, slot=True):
    """A cross-head screw, in an oval rack slot or countersunk in the drawer."""
    sub = L.sub(cx - 10, cy - 8, cx + 10, cy + 8)
    if sub is None:
        return
    sy, sx, X, Y = sub
    r = np.hypot(X - cx, Y - cy)
    if slot:
        ds = sd_round_rect(X, Y, cx, cy, 8.2, 5.8, 5.8)
        L.put(sy, sx, coverage(ds), H=-4.0 + 0 * X, alb=lin(6, 6, 7), ks=0.05, gloss=8, env=0.0, metal=0.0)
        rr = 5.4
    else:
        cs = coverage(r - 4.6)
        L.put(sy, sx, cs, H=-1.2 + 0 * X, alb=lin(10, 10, 11), ks=0.05, gloss=8, env=0.0, metal=0.0)
        rr = 3.9
    a = coverage(r - rr)
    base, rise = (0.8, 1.9) if slot else (-0.5, 0.8)
    dome = base + rise * np.sqrt(np.clip(1 - (r / rr) ** 2, 0, 1))
    ang = math.radians((cx * 7 + cy * 13) % 70 - 35)
    u = (X - cx) * math.cos(ang) + (Y - cy) * math.sin(ang)
    v = -(X - cx) * math.sin(ang) + (Y - cy) * math.cos(ang)
    arm = rr * 0.6
    cross = np.minimum(np.maximum(np.abs(u) - 0.6, np.abs(v) - arm), np.maximum(np.abs(v) - 0.6, np.abs(u) - arm))
    cm = coverage(cross)
    dome = dome - 1.6 * cm
    L.put(sy, sx, a, H=dome, alb=STEEL, metal=1.0, ks=0.9, gloss=90, env=0.9)
    L.put(sy, sx, cm * a, alb=lin(40, 40, 42), ks=0.2, env=0.1)


def draw_serial_plate(L):
    x, y, w, h = SERIAL_PLATE
    sub = L.sub(x - 1, y - 1, x + w + 1, y + h + 1)
    if sub is None:
        return
    sy, sx, X, Y = sub
    d = sd_round_rect(X, Y, x + w / 2, y + h / 2, w / 2, h / 2, 1.5)
    a = coverage(d)
    my = L.my[sy]
    mx = L.mx[sx]
    streak = value_noise(mx, my, 3000, 1.2, 21) * 0.6 + value_noise(mx, my, 300, 2.0, 22) * 0.4
    Hp = 0.9 * np.clip(-d / 0.6, 0, 1)
    alb = [PLATE[c] * (0.90 + 0.14 * streak) for c in range(3)]
    L.put(sy, sx, a, H=Hp, alb=alb, metal=0.85, ks=0.35 + 0.3 * streak, gloss=60, env=0.35)
    # two rivets
    for ry in (y + 5.0, y + h - 5.0):
        r = np.hypot(X - (x + w / 2), Y - ry)
        ra = coverage(r - 1.8)
        L.put(sy, sx, ra, H=0.9 + 0.9 * np.sqrt(np.clip(1 - (r / 1.8) ** 2, 0, 1)), alb=STEEL,
              metal=1.0, ks=0.8, gloss=80, env=0.8)
    # the printed serial number of the default unit
    m = text.serial_mask("No. 008-0412", 30.0, 98.0)
    part = text.mask_in(L, m)
    if part is not None:
        psy, psx, arr = part
        L.put(psy, psx, arr, alb=lin(0x3b, 0x3a, 0x37) * 0.5, metal=0.0, ks=0.02, gloss=8, env=0.0)


def draw_meter_window(L):
    x0, y0, x1, y1 = 68.0, 31.0, 344.0, 59.0
    sub = L.sub(x0 - 2, y0 - 2, x1 + 2, y1 + 2)
    if sub is None:
        return
    sy, sx, X, Y = sub
    d = sd_round_rect(X, Y, (x0 + x1) / 2, (y0 + y1) / 2, (x1 - x0) / 2, (y1 - y0) / 2, 2.5)
    a = coverage(d)
    L.put(sy, sx, a, H=-1.5 + 0 * X, alb=GLASS_DARK, metal=0.0, ks=0.6, gloss=300, env=0.55)
    # the glass catches the soft box: a faint diagonal sheen
    u = (X - x0) + (Y - y0) * 2.2
    sheen = smoothstep(40, 110, u) * (1 - smoothstep(110, 200, u)) * 0.022 + 0.006
    for c in range(3):
        L.emis[c, sy, sx] += a * sheen * (1.0, 0.97, 0.92)[c]
    # a fine bright bevel around the window (chamfered bezel)
    ring = coverage(np.abs(d + 0.0) - 0.7)
    L.put(sy, sx, ring, alb=lin(120, 120, 124), metal=1.0, ks=0.5, gloss=60, env=0.6)


def draw_rules(L):
    for (x0, y0, x1, y1, wdt, ink) in LINES:
        sub = L.sub(min(x0, x1) - 2, min(y0, y1) - 2, max(x0, x1) + 2, max(y0, y1) + 2)
        if sub is None:
            continue
        sy, sx, X, Y = sub
        # segment distance
        vx, vy = x1 - x0, y1 - y0
        ll = vx * vx + vy * vy
        t = np.clip(((X - x0) * vx + (Y - y0) * vy) / ll, 0, 1)
        d = np.hypot(X - (x0 + t * vx), Y - (y0 + t * vy)) - wdt / 2
        a = coverage(d) * 0.85
        L.put(sy, sx, a, alb=ink, metal=0.0, ks=0.06, gloss=10, env=0.02)


def draw_legends(L):
    for (s, x, y, style, size, tracking, align, ink) in LEGENDS:
        m = text.mask(s, x, y, style, size, tracking, align)
        part = text.mask_in(L, m)
        if part is None:
            continue
        sy, sx, arr = part
        L.put(sy, sx, arr * 0.96, alb=ink, metal=0.0, ks=0.07, gloss=14, env=0.03)
        L.H[sy, sx] += arr * 0.03


def draw_knob_marks(L):
    """Scale ticks around every knob, and the knobs' shadow outline."""
    for key in layout.KNOBS:
        g = knob_geom(key)
        reach = g["R"] + 20
        sub = L.sub(g["cx"] - reach, g["cy"] - reach, g["cx"] + reach, g["cy"] + reach)
        if sub is None:
            continue
        sy, sx, X, Y = sub
        dx, dy = X - g["cx"], Y - g["cy"]
        r = np.hypot(dx, dy)
        ang = np.degrees(np.arctan2(dx, -dy))       # clockwise from 12 o'clock
        ticks = np.zeros_like(X)
        for a, r0, ln, wdt in knob_ticks(g):
            da = np.radians(ang - a) * r            # distance along the arc to the tick, in px
            t = coverage(np.maximum(np.abs(da) - wdt, np.maximum(r0 - r, r - ln)))
            ticks = np.maximum(ticks, t)
        if key == "release":
            px, py, pr = auto_mark(g)
            ticks = np.maximum(ticks, coverage(np.hypot(X - px, Y - py) - pr))
        L.put(sy, sx, ticks * 0.95, alb=INK, metal=0.0, ks=0.07, gloss=14, env=0.03)
        # the knob stands on the panel: shadow outline
        L.Hc[sy, sx] = np.maximum(L.Hc[sy, sx], knob_caster_height(g, r))


# ---------------------------------------------------------------- controls

def lamp_colour(key):
    if key in ("clip", "allin", "col_hot", "power"):
        return RED_ON, RED_OFF
    return AMBER_ON, AMBER_OFF


def glow_fade(X, Y, box, margin=1.5):
    """1 inside the crop, falling to 0 at its edges: keeps every glow inside the picture."""
    x, y, w, h = box
    d = np.minimum(np.minimum(X - x, x + w - X), np.minimum(Y - y, y + h - Y))
    return smoothstep(0.0, margin, d)


def draw_jewel(L, key, cx, cy, rl, on, box, bezel=2.2):
    sub = L.sub(*(np.array(box[:2]) - 0), box[0] + box[2], box[1] + box[3])
    if sub is None:
        return
    sy, sx, X, Y = sub
    on_col, off_col = lamp_colour(key)
    r = np.hypot(X - cx, Y - cy)
    rb = rl + bezel
    # chrome bezel ring, raised, with the lamp's hole
    a = coverage(r - rb)
    prof = 1.5 + 0.9 * np.sin(np.clip((rb - r) / bezel, 0, 1) * math.pi)
    L.put(sy, sx, a, H=prof, alb=lin(170, 170, 174), metal=1.0, ks=0.9, gloss=120, env=0.95)
    # glass dome
    a = coverage(r - rl)
    dome = 1.6 + 1.6 * np.sqrt(np.clip(1 - (r / rl) ** 2, 0, 1))
    # faceted jewel: a brighter reflector ring seen through the glass
    facet = 1.0 + 0.9 * np.exp(-((r / rl - 0.62) / 0.12) ** 2)
    glass = [off_col[c] * (1.0 if not on else 1.6) * facet for c in range(3)]
    L.put(sy, sx, a, H=dome, alb=glass, metal=0.0, ks=1.0, gloss=400, env=0.9)
    if on:
        q = np.clip(r / rl, 0, 1)
        core = (1 - q * q) ** 0.7
        col = on_col
        for c in range(3):
            hot = col[c] * (0.9 + 1.6 * core) + (1.0 - col[c]) * 0.6 * core ** 3
            L.emis[c, sy, sx] += a * hot * 1.4
        # glow on the bezel and the panel around it, kept inside the crop
        gl = np.exp(-np.clip(r - rl, 0, None) / (rl * 0.42)) * (1 - a) * glow_fade(X, Y, box, 3.0)
        for c in range(3):
            L.emis[c, sy, sx] += gl * col[c] * 0.35


def draw_meter_lamp(L, key, on):
    x, y, w, h = crop_box(key)
    sub = L.sub(x, y, x + w, y + h)
    if sub is None:
        return
    sy, sx, X, Y = sub
    cx, cy = x + w / 2.0, y + h / 2.0
    on_col, off_col = lamp_colour(key)
    d = sd_round_rect(X, Y, cx, cy, 6.5, 4.5, 1.4)
    a = coverage(d)
    # segment lens behind the meter glass (below the glass surface)
    L.put(sy, sx, a, alb=off_col * 0.8, ks=0.3, gloss=60, env=0.15)
    L.H[sy, sx] -= a * 0.4
    if on:
        core = np.clip(-d / 3.0, 0, 1)
        for c in range(3):
            L.emis[c, sy, sx] += a * (on_col[c] * (1.0 + 1.2 * core) + (1 - on_col[c]) * 0.35 * core ** 2) * 1.3
        gl = np.exp(-np.clip(d, 0, None) / 1.3) * (1 - a) * glow_fade(X, Y, (x, y, w, h), 3.0)
        for c in range(3):
            L.emis[c, sy, sx] += gl * on_col[c] * 0.55


def draw_key(L, box, down, inset=3.0, cap=KEYCAP):
    """A key cap in a recessed well; a key that is down sits below the faceplate, in the
    shadow of the well's rim."""
    x, y, w, h = box
    sub = L.sub(x, y, x + w, y + h)
    if sub is None:
        return None
    sy, sx, X, Y = sub
    cx, cy = x + w / 2.0, y + h / 2.0
    floor = -5.0
    dw = sd_round_rect(X, Y, cx, cy, w / 2 - inset + 1.5, h / 2 - inset + 1.5, 2.8)
    a = coverage(dw)
    L.put(sy, sx, a, H=floor + 0 * X, alb=lin(6, 6, 7), metal=0.0, ks=0.05, gloss=8, env=0.0)
    # a fine chamfer on the rim of the well
    rim = coverage(np.abs(dw + 0.35) - 0.35)
    L.put(sy, sx, rim * 0.8, alb=lin(90, 90, 94), metal=1.0, ks=0.5, gloss=60, env=0.5)
    dk = sd_round_rect(X, Y, cx, cy, w / 2 - inset, h / 2 - inset, 2.4)
    a = coverage(dk)
    top = -2.2 if down else 2.4
    e = np.clip(-dk / 3.0, 0, 1)
    prof = np.sin(e * (math.pi / 2))
    u = (X - cx) / (w / 2 - inset)
    v = (Y - cy) / (h / 2 - inset)
    crown = 0.5 * (1 - np.clip(u * u, 0, 1)) * (1 - np.clip(v * v, 0, 1))
    Hk = floor + (top - floor) * prof + crown * prof
    mx, my = L.mx[sx], L.my[sy]
    tex = value_noise(mx, my, 3, 3, 31) - 0.5
    alb = [cap[c] * (0.97 + 0.08 * tex) * (0.85 if down else 1.0) for c in range(3)]
    L.put(sy, sx, a, H=Hk, alb=alb, metal=0.0, ks=0.28, gloss=36, env=0.16)
    return sy, sx, X, Y, a


def draw_power(L, down):
    x, y, w, h = crop_box("power")
    # pilot lamp on top, key below
    draw_jewel(L, "power", x + w / 2.0, y + 12.0, 5.0, not down, (x, y, w, h), bezel=2.0)
    draw_key(L, (x + 3, y + 24, w - 6, h - 26), down, inset=2.0)
    # power symbol printed on the key cap
    cx, cy = x + w / 2.0, y + 24 + (h - 26) / 2.0
    sub = L.sub(cx - 9, cy - 9, cx + 9, cy + 9)
    if sub is None:
        return
    sy, sx, X, Y = sub
    r = np.hypot(X - cx, Y - cy)
    ang = np.degrees(np.arctan2(X - cx, -(Y - cy)))
    ring = np.where(np.abs(ang) < 35, 10.0, np.abs(r - 6.0) - 0.75)    # open at the top
    bar = sd_round_rect(X, Y, cx, cy - 4.5, 0.75, 4.0, 0.7)
    m = coverage(np.minimum(ring, bar))
    L.put(sy, sx, m * 0.9, alb=INK, ks=0.05, gloss=10, env=0.0, metal=0.0)


def adv_label():
    x, y, w, h = crop_box("adv")
    return ("ADVANCED", x + 24.0, y + h / 2.0 + 3.6, 2, 10.5, 0.22, "l")


def seg_label(key, i):
    x, y, w, h = crop_box(key)
    labels = SEG_LABELS[key]
    m = len(labels)
    iw = (w - 2 * 2.0) / m
    scx = x + 2.0 + i * iw + iw / 2.0
    return (labels[i], scx, y + h / 2.0 + 6.4, 2, 9.0 if w / m > 40 else 8.5, 0.08, "c")


def pill_label(key):
    x, y, w, h = crop_box(key)
    return (PILL_LABELS[key], x + h - 0.5, y + h / 2.0 + 3.2, 2, 8.5, 0.08, "l")


def draw_adv(L, on):
    x, y, w, h = crop_box("adv")
    res = draw_key(L, (x, y, w, h), on, inset=2.5, cap=SEGCAP)
    if res is None:
        return
    sy, sx, X, Y, a = res
    # a small lamp at the left and the legend
    lx, ly = x + 14.0, y + h / 2.0
    r = np.hypot(X - lx, Y - ly)
    la = coverage(r - 2.6)
    L.put(sy, sx, la, alb=AMBER_OFF * (1.5 if on else 1.0), ks=0.9, gloss=300, env=0.6)
    L.H[sy, sx] += la * 0.6 * np.sqrt(np.clip(1 - (r / 2.6) ** 2, 0, 1))
    m = text.mask(*adv_label())
    part = text.mask_in(L, m)
    if part is not None:
        psy, psx, arr = part
        L.put(psy, psx, arr, alb=INK if not on else HONEY_LIT * 0.8, ks=0.05, gloss=10, env=0.0, metal=0.0)
        if on:
            for c in range(3):
                L.emis[c, psy, psx] += arr * HONEY_LIT[c] * 0.55
    if on:
        for c in range(3):
            L.emis[c, sy, sx] += la * AMBER_ON[c] * 2.4
        gl = np.exp(-np.clip(r - 2.6, 0, None) / 3.0) * (1 - la) * a
        for c in range(3):
            L.emis[c, sy, sx] += gl * AMBER_ON[c] * 0.35
    # chevron at the right
    cx, cy = x + w - 14.0, y + h / 2.0 + 0.5
    tri = coverage(np.maximum(np.abs(X - cx) * 0.8 + (Y - cy) - 1.8, -(Y - cy) - 2.4))
    L.put(sy, sx, tri * a * 0.9, alb=INK if not on else HONEY_LIT * 0.8, ks=0.05, gloss=10, env=0.0, metal=0.0)
    if on:
        for c in range(3):
            L.emis[c, sy, sx] += tri * a * HONEY_LIT[c] * 0.55


def draw_segmented(L, key, index):
    x, y, w, h = crop_box(key)
    sub = L.sub(x, y, x + w, y + h)
    if sub is None:
        return
    sy, sx, X, Y = sub
    labels = SEG_LABELS[key]
    m = len(labels)
    inset = 2.0
    cx, cy = x + w / 2.0, y + h / 2.0
    dch = sd_round_rect(X, Y, cx, cy, w / 2 - inset + 1.2, h / 2 - inset + 1.2, 2.8)
    L.put(sy, sx, coverage(dch), H=-2.6 + 0 * X, alb=lin(7, 7, 8), ks=0.05, gloss=8, env=0.0, metal=0.0)
    # a bright rim around the channel
    L.put(sy, sx, coverage(np.abs(dch) - 0.45) * 0.8, alb=lin(110, 110, 114), metal=1.0, ks=0.6, gloss=80, env=0.6)
    iw = (w - 2 * inset) / m
    mx, my = L.mx[sx], L.my[sy]
    tex = value_noise(mx, my, 3, 3, 41) - 0.5
    for i, lab in enumerate(labels):
        sx0 = x + inset + i * iw
        scx = sx0 + iw / 2.0
        ds = sd_round_rect(X, Y, scx, cy, iw / 2 - 0.7, h / 2 - inset - 0.3, 1.8)
        a = coverage(ds)
        engaged = i == index
        top = 0.2 if engaged else 1.5
        edge = np.clip(-ds / 1.2, 0, 1)
        Hs = -2.6 + (top + 2.6) * np.sqrt(edge)
        alb = [SEGCAP[c] * (0.96 + 0.08 * tex) for c in range(3)]
        L.put(sy, sx, a, H=Hs, alb=alb, metal=0.0, ks=0.25, gloss=28, env=0.08)
        # indicator strip along the top of each segment
        dl = sd_round_rect(X, Y, scx, y + inset + 4.2, iw / 2 - 6.0, 1.0, 0.9)
        la = coverage(dl)
        L.put(sy, sx, la, alb=AMBER_OFF * 0.9, ks=0.8, gloss=200, env=0.4)
        if engaged:
            for c in range(3):
                L.emis[c, sy, sx] += la * AMBER_ON[c] * 2.2
            gl = np.exp(-np.clip(dl, 0, None) / 1.8) * (1 - la) * a
            for c in range(3):
                L.emis[c, sy, sx] += gl * AMBER_ON[c] * 0.4
        put_key_label(L, text.mask(*seg_label(key, i)), engaged, glow=0.75, ink=0.75)


def put_key_label(L, tm, lit, glow, ink):
    """A key's printed label: lit honey that glows when the key is engaged, dark ink otherwise."""
    part = text.mask_in(L, tm)
    if part is None:
        return
    psy, psx, arr = part
    if lit:
        L.put(psy, psx, arr, alb=HONEY_LIT * 0.7, ks=0.05, gloss=10, env=0.0, metal=0.0)
        for c in range(3):
            L.emis[c, psy, psx] += arr * HONEY_LIT[c] * glow
    else:
        L.put(psy, psx, arr * 0.9, alb=INK * ink, ks=0.05, gloss=10, env=0.0, metal=0.0)


def draw_pill(L, key, on):
    x, y, w, h = crop_box(key)
    sub = L.sub(x, y, x + w, y + h)
    if sub is None:
        return
    sy, sx, X, Y = sub
    cx, cy = x + w / 2.0, y + h / 2.0
    d = sd_round_rect(X, Y, cx, cy, w / 2 - 1.0, h / 2 - 1.0, h / 2 - 1.0)
    a = coverage(d)
    edge = np.clip(-d / 1.4, 0, 1)
    L.put(sy, sx, a, H=0.2 + 1.2 * np.sqrt(edge), alb=lin(12, 12, 13), metal=0.0, ks=0.8, gloss=220, env=0.45)
    L.put(sy, sx, coverage(np.abs(d) - 0.4) * 0.7, alb=lin(120, 120, 124), metal=1.0, ks=0.5, gloss=60, env=0.5)
    lx, ly = x + h / 2.0 + 1.0, cy
    r = np.hypot(X - lx, Y - ly)
    rl = 2.8
    la = coverage(r - rl)
    on_col = AMBER_ON
    L.put(sy, sx, la, alb=AMBER_OFF * 1.4, ks=1.0, gloss=400, env=0.7)
    L.H[sy, sx] += la * 0.8 * np.sqrt(np.clip(1 - (r / rl) ** 2, 0, 1))
    put_key_label(L, text.mask(*pill_label(key)), on, glow=0.7, ink=0.8)
    if on:
        q = np.clip(r / rl, 0, 1)
        for c in range(3):
            L.emis[c, sy, sx] += la * (on_col[c] * (1.2 + 1.5 * (1 - q * q)) + (1 - on_col[c]) * 0.4 * (1 - q))
        gl = np.exp(-np.clip(r - rl, 0, None) / 2.5) * (1 - la) * a
        for c in range(3):
            L.emis[c, sy, sx] += gl * on_col[c] * 0.45


def draw_control(L, key, state):
    states = layout.CROPS[key][1]
    idx = states.index(state)
    box = crop_box(key)
    x, y, w, h = box
    if key.startswith("gr") or key == "clip":
        draw_meter_lamp(L, key, idx == 1)
    elif key.startswith("k_"):
        draw_key(L, box, idx == 1)
    elif key == "power":
        draw_power(L, idx == 1)
    elif key == "adv":
        draw_adv(L, idx == 1)
    elif key.startswith("seg_"):
        draw_segmented(L, key, idx)
    elif key.startswith("lp_"):
        draw_pill(L, key, idx == 1)
    else:
        # round jewel lamps: ratio, ALL-IN, sidechain and colour
        rl = 5.2 if w >= 28 else 4.6
        draw_jewel(L, key, x + w / 2.0, y + h / 2.0, rl, idx == 1, box)


def warm_up():
    """Rasterise every legend once (before the worker processes fork)."""
    for (s, x, y, style, size, tracking, align, ink) in LEGENDS:
        text.mask(s, x, y, style, size, tracking, align)
    text.mask(*adv_label())
    for key, labels in SEG_LABELS.items():
        for i in range(len(labels)):
            text.mask(*seg_label(key, i))
    for key in PILL_LABELS:
        text.mask(*pill_label(key))
    text.serial_mask("No. 008-0412", 30.0, 98.0)


def still_states():
    st = {k: v[2] for k, v in layout.CROPS.items()}
    return st


def draw_window(L, states):
    """Fill a Layers window with the whole unit, controls in the given states."""
    draw_faceplate(L)
    for (cx, cy) in SCREWS:
        draw_screw(L, cx, cy)
    for (cx, cy) in DRAWER_SCREWS:
        draw_screw(L, cx, cy, slot=False)
    draw_serial_plate(L)
    draw_meter_window(L)
    draw_rules(L)
    draw_legends(L)
    draw_knob_marks(L)
    for key in layout.CROPS:
        x, y, w, h = crop_box(key)
        if L.sub(x, y, x + w, y + h) is None:
            continue
        draw_control(L, key, states[key])
