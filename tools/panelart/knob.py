"""Machined knobs: domed spun cap, polished chamfer, knurled body, skirt with pointer.

A knob is rendered on its own square of the master grid, turned to the frame's angle
while the studio light stays where it is, and laid over the panel rendered without it.
"""

import math
import numpy as np

from render import (S, KEY_DIR, _hash, shade_surface, normals_from_height, coverage, smoothstep,
                    light_mult)
from scene import knob_geom, lin, INK

CAP = lin(78, 78, 81)
CHAMFER = lin(222, 222, 226)
BODY = lin(16, 16, 17)
SKIRT = lin(20, 20, 21)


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


def render_knob(key, value):
    """Linear RGB (3, n, n) and coverage (n, n) of a knob over its region (master grid)."""
    g = knob_geom(key)
    x, y, w, h = g["box"]
    n = w * S
    # only the knob's own square is computed; the rest of the region stays uncovered
    R = g["R"]
    i0 = max(int(np.floor((w / 2.0 - R - 0.5) * S)), 0)
    i1 = n - i0
    xs = x + (np.arange(i0, i1, dtype=np.float32) + 0.5) / S
    ys = y + (np.arange(i0, i1, dtype=np.float32) + 0.5) / S
    X, Y = np.meshgrid(xs, ys)
    dx, dy = X - g["cx"], Y - g["cy"]
    r = np.hypot(dx, dy)
    R, top = g["R"], g["top"]
    q = r / R
    phi = math.radians(g["start"] + g["rot"] * value)
    theta = np.arctan2(dx, -dy) - phi
    theta = (theta + math.pi) % (2 * math.pi) - math.pi          # -pi..pi, 0 at the pointer
    big = w == 116
    nk = 54 if big else (36 if w == 64 else 32)

    q_cap, q_ch, q_body = 0.56, 0.63, 0.86
    drop_ch = R * (q_ch - q_cap) * 0.75
    h_body0 = top - drop_ch
    h_body1 = h_body0 - 0.07 * R
    h_skirt = 0.30 * top

    # knurl: narrow V grooves between flat lands
    phase = theta * nk / (2 * math.pi)
    tri = np.abs(2 * (phase - np.floor(phase)) - 1)               # 0 at a land centre, 1 at a groove
    groove = np.clip((tri - 0.45) / 0.55, 0, 1)
    groove = groove * groove

    H = np.zeros_like(X)
    cap = q < q_cap
    H = np.where(cap, top + 0.045 * R * (1 - (q / q_cap) ** 2), H)
    ch = (q >= q_cap) & (q < q_ch)
    H = np.where(ch, top - (q - q_cap) / (q_ch - q_cap) * drop_ch, H)
    body = (q >= q_ch) & (q < q_body)
    kd = (0.9 if big else 0.6) * smoothstep(q_ch, q_ch + 0.03, q)
    H = np.where(body, h_body0 + (h_body1 - h_body0) * (q - q_ch) / (q_body - q_ch) - kd * groove, H)
    sk = (q >= q_body) & (q < 1.0)
    edge = np.clip((1.0 - q) / 0.07, 0, 1)
    H = np.where(sk, h_skirt * np.sqrt(edge * (2 - edge)), H)
    # pointer: an engraved line on the cap and a notch on the skirt
    arc = np.abs(theta) * r
    pw = 0.85 if big else 0.6
    ptr_cap = coverage(np.maximum(arc - pw, np.maximum(0.16 * R - r, r - (q_cap - 0.06) * R)))
    ptr_cap = ptr_cap * (np.abs(theta) < 1.2)
    ptr_sk = coverage(np.maximum(arc - pw, np.maximum((q_body + 0.025) * R - r, r - 0.975 * R)))
    ptr_sk = ptr_sk * (np.abs(theta) < 1.2)
    H = H - 0.25 * ptr_cap - 0.15 * ptr_sk

    zero = np.zeros_like(X)
    rings = _ring_noise(r, 51 + nk)
    alb = []
    for c in range(3):
        a = np.where(cap, CAP[c] * (0.85 + 0.3 * rings), zero)
        a = np.where(ch, CHAMFER[c], a)
        a = np.where(body, BODY[c], a)
        a = np.where(sk, SKIRT[c], a)
        inkm = np.maximum(ptr_cap, ptr_sk)
        a = a + (INK[c] * 0.95 - a) * inkm
        alb.append(a.astype(np.float32))
    inkm = np.maximum(ptr_cap, ptr_sk)
    metal = np.where(cap | ch, 1.0, np.where(body, 0.55, 0.35)).astype(np.float32) * (1 - inkm)
    ks = np.where(cap, 0.55 + 0.4 * rings, np.where(ch, 1.0, np.where(body, 0.55, 0.35))).astype(np.float32)
    ks = ks * (1 - inkm) + 0.06 * inkm
    gloss = np.where(cap, 70.0, np.where(ch, 260.0, np.where(body, 45.0, 30.0))).astype(np.float32)
    env = np.where(cap, 0.55, np.where(ch, 1.0, np.where(body, 0.4, 0.22))).astype(np.float32) * (1 - inkm)

    Nx, Ny, Nz = normals_from_height(H)
    # the body shades the skirt on the side away from the light
    lx, ly = KEY_DIR[0], KEY_DIR[1]
    lxy = math.hypot(lx, ly)
    ux, uy = lx / lxy, ly / lxy
    tan_e = KEY_DIR[2] / lxy
    along = -(dx * ux + dy * uy)                  # distance towards the centre along the light
    perp = np.abs(dx * uy - dy * ux)
    rb = q_body * R
    t = along - np.sqrt(np.clip(rb * rb - perp * perp, 0, None))
    hit = (along > 0) & (perp < rb)
    occ = np.where(hit, smoothstep(-0.6, 0.8, (h_body1 - H) - t * tan_e), 0.0)
    shadow = np.where(sk, occ, 0.0).astype(np.float32)
    ao = np.ones_like(X)
    ao = np.where(sk, 0.45 + 0.55 * smoothstep(q_body, q_body + 0.09, q), ao)
    ao = np.where(body, 1.0 - 0.45 * groove - 0.25 * (1 - smoothstep(q_ch, q_ch + 0.06, q)), ao)
    ao = ao.astype(np.float32)
    lm = light_mult(X, Y).astype(np.float32)
    rgb = shade_surface(Nx, Ny, Nz, alb, metal, ks, gloss, env, shadow, ao, lm)
    alpha = coverage(r - R).astype(np.float32)
    full = np.zeros((3, n, n), np.float32)
    full[:, i0:i1, i0:i1] = rgb
    fa = np.zeros((n, n), np.float32)
    fa[i0:i1, i0:i1] = alpha
    return full, fa
