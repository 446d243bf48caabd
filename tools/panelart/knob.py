"""Machined knobs: domed spun cap, polished chamfer, knurled body, skirt with pointer.

A knob is rendered on its own square of the master grid, turned to the frame's angle
while the studio light stays where it is, and laid over the panel rendered without it.
"""

import math
import numpy as np

from render import (S, KEY_DIR, KEY_COL, _hash, shade_surface, normals_from_height, coverage, smoothstep,
                    light_mult)
from scene import knob_geom, lin, INK

CAP = lin(92, 92, 95)
CHAMFER = lin(222, 222, 226)
BODY = lin(16, 16, 17)
SKIRT = lin(20, 20, 21)

Q_CAP, Q_CH, Q_BODY = 0.56, 0.63, 0.86

_cache = {}


def _ring_noise(r, seed):
    """Concentric turning marks: smooth noise along the radius only."""
    g = r * S * 1.3
    i = np.floor(g).astype(np.int64)
    f = (g - i).astype(np.float32)
    f = f * f * (3 - 2 * f)
    z = np.zeros_like(i)
    a = _hash(i, z, seed)
    b = _hash(i + 1, z, seed)
    return a + (b - a) * f


def _fixed(key):
    """Everything about a knob that does not turn with it."""
    if key in _cache:
        return _cache[key]
    g = knob_geom(key)
    x, y, w, h = g["box"]
    R, top = g["R"], g["top"]
    off = max(int(np.floor(w / 2.0 - R - 0.5)), 0)          # @1x px, on the @1x grid
    m = (w - 2 * off) * S
    xs = x + off + (np.arange(m, dtype=np.float32) + 0.5) / S
    ys = y + off + (np.arange(m, dtype=np.float32) + 0.5) / S
    X, Y = np.meshgrid(xs, ys)
    dx, dy = X - g["cx"], Y - g["cy"]
    r = np.hypot(dx, dy)
    q = r / R
    big = w == 116
    drop_ch = R * (Q_CH - Q_CAP) * 0.75
    h_body0 = top - drop_ch
    h_body1 = h_body0 - 0.07 * R
    h_skirt = 0.30 * top
    cap = q < Q_CAP
    ch = (q >= Q_CAP) & (q < Q_CH)
    body = (q >= Q_CH) & (q < Q_BODY)
    sk = (q >= Q_BODY) & (q < 1.0)
    H = np.zeros_like(X)
    H = np.where(cap, top + 0.045 * R * (1 - (q / Q_CAP) ** 2), H)
    H = np.where(ch, top - (q - Q_CAP) / (Q_CH - Q_CAP) * drop_ch, H)
    H = np.where(body, h_body0 + (h_body1 - h_body0) * (q - Q_CH) / (Q_BODY - Q_CH), H)
    edge = np.clip((1.0 - q) / 0.07, 0, 1)
    H = np.where(sk, h_skirt * np.sqrt(edge * (2 - edge)), H)
    kd = np.where(body, (0.9 if big else 0.6) * smoothstep(Q_CH, Q_CH + 0.03, q), 0.0)
    rings = _ring_noise(r, 51 + w)
    zero = np.zeros_like(X)
    alb = []
    for c in range(3):
        a = np.where(cap, CAP[c] * (0.85 + 0.3 * rings), zero)
        a = np.where(ch, CHAMFER[c], a)
        a = np.where(body, BODY[c], a)
        a = np.where(sk, SKIRT[c], a)
        alb.append(a.astype(np.float32))
    metal = np.where(cap | ch, 1.0, np.where(body, 0.55, 0.35)).astype(np.float32)
    ks = np.where(cap, 0.45 + 0.3 * rings, np.where(ch, 1.0, np.where(body, 0.4, 0.35))).astype(np.float32)
    gloss = np.where(cap, 70.0, np.where(ch, 260.0, np.where(body, 45.0, 30.0))).astype(np.float32)
    env = np.where(cap, 0.5, np.where(ch, 1.0, np.where(body, 0.28, 0.22))).astype(np.float32)
    # the body shades the skirt on the side away from the light
    lx, ly = KEY_DIR[0], KEY_DIR[1]
    lxy = math.hypot(lx, ly)
    ux, uy = lx / lxy, ly / lxy
    tan_e = KEY_DIR[2] / lxy
    along = -(dx * ux + dy * uy)
    perp = np.abs(dx * uy - dy * ux)
    rb = Q_BODY * R
    t = along - np.sqrt(np.clip(rb * rb - perp * perp, 0, None))
    hit = (along > 0) & (perp < rb)
    occ = np.where(hit, smoothstep(-0.6, 0.8, (h_body1 - H) - t * tan_e), 0.0)
    shadow = np.where(sk, occ, 0.0).astype(np.float32)
    ao = np.ones_like(X)
    ao = np.where(sk, 0.45 + 0.55 * smoothstep(Q_BODY, Q_BODY + 0.09, q), ao)
    ao = np.where(body, 1.0 - 0.25 * (1 - smoothstep(Q_CH, Q_CH + 0.06, q)), ao).astype(np.float32)
    # spun finish on the cap: the anisotropic streak points at the light, both ways
    az = np.arctan2(dx, -dy)
    laz = math.atan2(KEY_DIR[0], -KEY_DIR[1])
    d1 = np.abs((az - laz + math.pi / 2) % math.pi - math.pi / 2)
    streak = np.exp(-(d1 / 0.22) ** 2) * (0.6 + 0.8 * rings) * smoothstep(0.1, 0.35, q)
    streak = np.where(cap, streak, 0.0) * (1 - smoothstep(Q_CAP - 0.05, Q_CAP, q))
    fwd = np.where(np.abs((az - laz + math.pi) % (2 * math.pi) - math.pi) < math.pi / 2, 1.0, 0.55)
    spun = [(streak * fwd * KEY_COL[c] * CAP[c] * 0.75).astype(np.float32) for c in range(3)]
    f = dict(g=g, off=off, spun=spun, X=X, Y=Y, dx=dx, dy=dy, r=r, q=q, body=body, H=H.astype(np.float32),
             kd=kd.astype(np.float32), alb=alb, metal=metal, ks=ks, gloss=gloss, env=env,
             shadow=shadow, ao=ao, lm=light_mult(X, Y).astype(np.float32),
             theta0=np.arctan2(dx, -dy), alpha=coverage(r - R).astype(np.float32),
             nk=54 if big else (36 if w == 64 else 32), pw=0.85 if big else 0.6)
    _cache[key] = f
    return f


def render_knob(key, value):
    """Linear RGB (3, m, m) and coverage (m, m) of a knob at value, and the @1x offset of
    that square inside the knob's region (the square is on the @1x grid)."""
    f = _fixed(key)
    g = f["g"]
    R = g["R"]
    r = f["r"]
    phi = math.radians(g["start"] + g["rot"] * value)
    theta = (f["theta0"] - phi + math.pi) % (2 * math.pi) - math.pi     # 0 at the pointer
    # knurl: narrow V grooves between flat lands
    phase = theta * (f["nk"] / (2 * math.pi))
    tri = np.abs(2 * (phase - np.floor(phase)) - 1)
    groove = np.clip((tri - 0.45) / 0.55, 0, 1)
    groove = groove * groove
    # pointer: an engraved line on the cap and a notch on the skirt
    arc = np.abs(theta) * r
    near = np.abs(theta) < 1.2
    pw = f["pw"]
    ptr_cap = coverage(np.maximum(arc - pw, np.maximum(0.16 * R - r, r - (Q_CAP - 0.06) * R))) * near
    ptr_sk = coverage(np.maximum(arc - pw, np.maximum((Q_BODY + 0.025) * R - r, r - 0.975 * R))) * near
    inkm = np.maximum(ptr_cap, ptr_sk).astype(np.float32)
    H = f["H"] - f["kd"] * groove - 0.25 * ptr_cap - 0.15 * ptr_sk
    # each knurl land was cut a little differently
    land = _hash(np.floor(phase).astype(np.int64) % f["nk"], np.zeros(phase.shape, np.int64), 77 + f["nk"])
    lv = np.where(f["body"], 0.8 + 0.4 * land, 1.0).astype(np.float32)
    alb = [(a * lv) + (INK[c] * 0.95 - a * lv) * inkm for c, a in enumerate(f["alb"])]
    metal = f["metal"] * (1 - inkm)
    ks = f["ks"] * lv * (1 - inkm) + 0.06 * inkm
    env = f["env"] * (1 - inkm)
    ao = f["ao"] * np.where(f["body"], 1.0 - 0.45 * groove, 1.0).astype(np.float32)
    Nx, Ny, Nz = normals_from_height(H)
    rgb = shade_surface(Nx, Ny, Nz, alb, metal, ks, f["gloss"], env, f["shadow"], ao, f["lm"])
    for c in range(3):
        rgb[c] += f["spun"][c] * (1 - inkm)
    return rgb, f["alpha"], f["off"]
