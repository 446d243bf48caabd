"""Height-field renderer: material layers, one fixed studio light, shadows, AO.

Everything is computed on "windows": rectangles of the master grid (S master pixels per
@1x pixel) in absolute panel coordinates. Every texture is a function of the absolute
position and every non-local step (shadows, occlusion, blur) reaches at most PAD @1x
pixels, so a pixel comes out the same whichever window rendered it. That is what makes
the still photos, the state crops and the knob frames agree.
"""

import numpy as np
from scipy import ndimage

S = 6            # master pixels per @1x pixel
F = 3            # master pixels per low-resolution pixel (shadows, occlusion)
PAD = 24         # @1x pixels of context around a window

# Studio light: directions point towards the light (x right, y down, z out of the panel).
def _unit(v):
    v = np.asarray(v, dtype=np.float64)
    return v / np.sqrt((v * v).sum())

KEY_DIR = _unit((-0.52, -0.78, 0.80))
KEY_COL = np.array([1.00, 0.90, 0.76]) * 2.35
FILL_DIR = _unit((0.75, 0.20, 0.55))
FILL_COL = np.array([0.52, 0.62, 0.82]) * 0.50
AMB_COL = np.array([0.50, 0.52, 0.57]) * 0.28
SHADOW_LEN = 22.0   # @1x px: longest cast shadow followed


# ---------------------------------------------------------------------------- noise

def _hash(ix, iy, seed):
    h = (ix.astype(np.uint32) * np.uint32(0x8DA6B343)) ^ (iy.astype(np.uint32) * np.uint32(0xD8163841))
    h ^= np.uint32((seed * 0x9E3779B1) & 0xFFFFFFFF)
    h ^= h >> np.uint32(15)
    h *= np.uint32(0x2C1B3C6D)
    h ^= h >> np.uint32(12)
    h *= np.uint32(0x297A2D39)
    h ^= h >> np.uint32(15)
    return (h >> np.uint32(8)).astype(np.float32) * np.float32(1.0 / 16777216.0)


def value_noise(mx, my, cx, cy, seed):
    """Smooth noise in 0..1 over master pixel coordinates, cell size cx x cy master px.
    mx: 1-D int array of columns, my: 1-D int array of rows (absolute)."""
    gx = (mx.astype(np.float64) + 0.5) / cx
    gy = (my.astype(np.float64) + 0.5) / cy
    ix = np.floor(gx).astype(np.int64)
    iy = np.floor(gy).astype(np.int64)
    fx = (gx - ix).astype(np.float32)
    fy = (gy - iy).astype(np.float32)
    fx = fx * fx * (3 - 2 * fx)
    fy = fy * fy * (3 - 2 * fy)
    # hash the lattice once, then interpolate by indexing
    lx = np.arange(ix[0], ix[-1] + 2)
    ly = np.arange(iy[0], iy[-1] + 2)
    LX, LY = np.meshgrid(lx, ly)
    lat = _hash(LX, LY, seed)
    jx = ix - ix[0]
    jy = iy - iy[0]
    rows0 = lat[jy]
    rows1 = lat[jy + 1]
    a = rows0[:, jx]
    b = rows0[:, jx + 1]
    c = rows1[:, jx]
    d = rows1[:, jx + 1]
    FX = fx[None, :]
    FY = fy[:, None]
    top = a + (b - a) * FX
    bot = c + (d - c) * FX
    return top + (bot - top) * FY


# ---------------------------------------------------------------------------- helpers

def smoothstep(e0, e1, x):
    t = np.clip((x - e0) / (e1 - e0), 0.0, 1.0)
    return t * t * (3 - 2 * t)


def sd_round_rect(X, Y, cx, cy, hw, hh, r):
    qx = np.abs(X - cx) - (hw - r)
    qy = np.abs(Y - cy) - (hh - r)
    ox = np.maximum(qx, 0)
    oy = np.maximum(qy, 0)
    return np.sqrt(ox * ox + oy * oy) + np.minimum(np.maximum(qx, qy), 0) - r


def coverage(d):
    """Anti-aliased inside-coverage of a signed distance in @1x px."""
    return np.clip(0.5 - d * S, 0.0, 1.0)


class Layers:
    """Material layers of one window; all arrays are (rows, cols) float32."""

    def __init__(self, x0, y0, w, h):
        # x0, y0, w, h in master pixels (absolute)
        self.x0, self.y0, self.w, self.h = x0, y0, w, h
        z = lambda: np.zeros((h, w), np.float32)
        self.H = z()           # surface height, @1x px
        self.Hc = z() - 1e3    # height of shadow casters that are not surface (knobs)
        self.alb = np.zeros((3, h, w), np.float32)
        self.metal = z()       # 0 dielectric .. 1 metal
        self.ks = z()          # specular strength
        self.gloss = z()       # Blinn exponent
        self.env = z()         # strength of the environment reflection
        self.emis = np.zeros((3, h, w), np.float32)
        self.mx = np.arange(x0, x0 + w)
        self.my = np.arange(y0, y0 + h)

    def sub(self, bx0, by0, bx1, by1):
        """Window part covering the @1x box; returns (sy, sx, X, Y) or None.
        X, Y are @1x coordinates of the master pixel centres."""
        ax0 = max(int(np.floor(bx0 * S)), self.x0)
        ay0 = max(int(np.floor(by0 * S)), self.y0)
        ax1 = min(int(np.ceil(bx1 * S)), self.x0 + self.w)
        ay1 = min(int(np.ceil(by1 * S)), self.y0 + self.h)
        if ax1 <= ax0 or ay1 <= ay0:
            return None
        sx = slice(ax0 - self.x0, ax1 - self.x0)
        sy = slice(ay0 - self.y0, ay1 - self.y0)
        xs = (np.arange(ax0, ax1, dtype=np.float32) + 0.5) / S
        ys = (np.arange(ay0, ay1, dtype=np.float32) + 0.5) / S
        X, Y = np.meshgrid(xs, ys)
        return sy, sx, X, Y

    def put(self, sy, sx, a, H=None, alb=None, metal=None, ks=None, gloss=None, env=None, emis=None,
            Hmode="set"):
        """Blend a material into the window part with coverage a (array or scalar)."""
        if H is not None:
            cur = self.H[sy, sx]
            if Hmode == "set":
                self.H[sy, sx] = cur + (H - cur) * a
            elif Hmode == "add":
                self.H[sy, sx] = cur + H * a
            elif Hmode == "max":
                self.H[sy, sx] = cur + (np.maximum(cur, H) - cur) * a
        if alb is not None:
            for c in range(3):
                cur = self.alb[c, sy, sx]
                v = alb[c]
                self.alb[c, sy, sx] = cur + (v - cur) * a
        for name, v in (("metal", metal), ("ks", ks), ("gloss", gloss), ("env", env)):
            if v is not None:
                arr = getattr(self, name)
                cur = arr[sy, sx]
                arr[sy, sx] = cur + (v - cur) * a
        if emis is not None:
            for c in range(3):
                self.emis[c, sy, sx] += emis[c] * a


# ---------------------------------------------------------------------------- resampling

def block_reduce(img, f):
    """Average f x f blocks of the last two axes, summing in a fixed order."""
    h, w = img.shape[-2:]
    acc = None
    for dy in range(f):
        for dx in range(f):
            part = img[..., dy::f, dx::f][..., : h // f, : w // f]
            acc = part.astype(np.float32) if acc is None else acc + part
    return acc * np.float32(1.0 / (f * f))


def upsample(a, f):
    """Bilinear upsampling by f of a window-aligned array (pixel centres aligned)."""
    def axis_up(arr, axis):
        n = arr.shape[axis]
        padded = np.concatenate([np.take(arr, [0], axis), arr, np.take(arr, [n - 1], axis)], axis)
        outs = []
        for r in range(f):
            pos = (r + 0.5) / f - 0.5          # offset from the low-res pixel centre
            if pos < 0:
                lo, wgt = -1, 1 + pos          # between j-1 and j
            else:
                lo, wgt = 0, pos               # between j and j+1
            a0 = np.take(padded, np.arange(1 + lo, 1 + lo + n), axis)
            a1 = np.take(padded, np.arange(2 + lo, 2 + lo + n), axis)
            w1 = np.float32(wgt if pos >= 0 else 1 + pos)
            outs.append(a0 * (1 - w1) + a1 * w1)
        st = np.stack(outs, axis + 1)
        shape = list(arr.shape)
        shape[axis] = n * f
        return st.reshape(shape)
    return axis_up(axis_up(a, 0), 1)


# ---------------------------------------------------------------------------- lighting

def environment(Rx, Ry, Rz, blur):
    """Studio surroundings seen in reflections: a large warm soft box up-left, a cool
    strip right, a dim ceiling; blur 0 (mirror) .. 1 (very rough)."""
    kd = Rx * KEY_DIR[0] + Ry * KEY_DIR[1] + Rz * KEY_DIR[2]
    fd = Rx * FILL_DIR[0] + Ry * FILL_DIR[1] + Rz * FILL_DIR[2]
    w0 = 0.06 + 0.5 * blur
    key = smoothstep(0.93 - w0, 0.97 - w0 * 0.3, kd)
    fill = smoothstep(0.80 - w0, 0.93 - w0 * 0.3, fd)
    ceil = np.clip(-Ry, 0, 1) * 0.12 + 0.025
    out = []
    for c in range(3):
        out.append(key * (KEY_COL[c] * 0.55) + fill * (FILL_COL[c] * 0.9) + ceil * (0.8 + 0.1 * c))
    return out


def shadow_and_ao(Hs_low, Hsurf_low):
    """Soft key-light shadow and ambient occlusion on a low-resolution grid (F master px)."""
    step_px = F / S                     # @1x px per low-res pixel
    lx, ly = KEY_DIR[0], KEY_DIR[1]
    lxy = np.hypot(lx, ly)
    dx, dy = lx / lxy, ly / lxy
    tan_e = KEY_DIR[2] / lxy
    h, w = Hs_low.shape
    occ = np.zeros((h, w), np.float32)
    nsteps = int(SHADOW_LEN / step_px)
    for k in range(1, nsteps + 1):
        t = k * step_px
        ox = int(round(k * dx))
        oy = int(round(k * dy))
        src = np.zeros((h, w), np.float32) - 1e3
        ys0, ys1 = max(0, -oy), min(h, h - oy)
        xs0, xs1 = max(0, -ox), min(w, w - ox)
        src[ys0:ys1, xs0:xs1] = Hs_low[ys0 + oy:ys1 + oy, xs0 + ox:xs1 + ox]
        pen = 0.35 + 0.10 * t
        v = (src - Hsurf_low - t * tan_e) / pen
        np.maximum(occ, v, out=occ)
    shadow = np.clip(occ, 0, 1)
    shadow = shadow * shadow * (3 - 2 * shadow)
    # ambient occlusion from the height around each point
    ao = np.ones_like(Hs_low)
    for sigma, k in ((1.2, 0.16), (3.5, 0.07), (7.0, 0.04)):
        bl = ndimage.gaussian_filter(Hs_low, sigma * S / F, mode="nearest", truncate=3.0)
        ao -= k * np.clip(bl - Hsurf_low, 0, None)
    ao = np.clip(ao, 0.25, 1.0)
    return shadow, ao


def light_mult(X, Y):
    """Slow fall-off of the key light over the panel (@1x coordinates)."""
    dx = (X - 430.0) / 900.0
    dy = (Y - 40.0) / 520.0
    return 1.10 - 0.38 * np.clip(dx * dx + dy * dy, 0, 1.5)


def shade_surface(Nx, Ny, Nz, alb, metal, ks, gloss, envs, shadow, ao, lm):
    """Linear RGB of a surface with the given normals and materials."""
    ndl_k = np.clip(Nx * KEY_DIR[0] + Ny * KEY_DIR[1] + Nz * KEY_DIR[2], 0, None)
    ndl_f = np.clip(Nx * FILL_DIR[0] + Ny * FILL_DIR[1] + Nz * FILL_DIR[2], 0, None)
    hk = _unit(KEY_DIR + np.array([0, 0, 1.0]))
    hf = _unit(FILL_DIR + np.array([0, 0, 1.0]))
    ndh_k = np.clip(Nx * hk[0] + Ny * hk[1] + Nz * hk[2], 0, 1)
    ndh_f = np.clip(Nx * hf[0] + Ny * hf[1] + Nz * hf[2], 0, 1)
    lit = (1 - shadow) * lm
    g = np.maximum(gloss, 1.0)
    norm = (g + 8) / 25.0
    sk = ks * norm * np.power(ndh_k, g) * lit
    sf = ks * norm * np.power(ndh_f, g) * 0.5
    # reflection vector for V = (0, 0, 1)
    Rx, Ry, Rz = 2 * Nz * Nx, 2 * Nz * Ny, 2 * Nz * Nz - 1
    blur = np.clip(1.0 - g / 400.0, 0, 1)
    env = environment(Rx, Ry, Rz, blur)
    fres = 0.04 + 0.96 * np.power(np.clip(1 - Nz, 0, 1), 5)
    out = np.empty((3,) + Nx.shape, np.float32)
    for c in range(3):
        a = alb[c]
        diff = a * (1 - metal) * (KEY_COL[c] * ndl_k * lit + FILL_COL[c] * ndl_f * ao
                                  + AMB_COL[c] * ao)
        spec_col = metal * a + (1 - metal) * 1.0
        spec = spec_col * (sk * KEY_COL[c] + sf * FILL_COL[c])
        refl_strength = envs * (metal * a + (1 - metal) * fres)
        out[c] = diff + spec + refl_strength * env[c] * (0.35 + 0.65 * ao)
    return out


def normals_from_height(H):
    """Unit normals of a height field in @1x px sampled on the master grid."""
    gx = np.zeros_like(H)
    gy = np.zeros_like(H)
    gx[:, 1:-1] = (H[:, 2:] - H[:, :-2]) * (S / 2.0)
    gy[1:-1, :] = (H[2:, :] - H[:-2, :]) * (S / 2.0)
    inv = 1.0 / np.sqrt(gx * gx + gy * gy + 1.0)
    return -gx * inv, -gy * inv, inv


def shade_layers(L, core=None):
    """Shade a Layers window; returns linear RGB (3, h, w) of the core (y0, y1, x0, x1 in
    window master pixels; default the whole window)."""
    if core is None:
        core = (0, L.h, 0, L.w)
    cy0, cy1, cx0, cx1 = core
    Hs = np.maximum(L.H, L.Hc)
    Hs_low = block_reduce(Hs, F)
    Hsurf_low = block_reduce(L.H, F)
    shadow, ao = shadow_and_ao(Hs_low, Hsurf_low)
    # upsample only the low-res rows/columns around the core
    ly0, ly1 = cy0 // F - 1, cy1 // F + 1
    lx0, lx1 = cx0 // F - 1, cx1 // F + 1
    shadow = upsample(shadow[ly0:ly1, lx0:lx1], F)[F:-F, F:-F]
    ao = upsample(ao[ly0:ly1, lx0:lx1], F)[F:-F, F:-F]
    sy = slice(cy0, cy1)
    sx = slice(cx0, cx1)
    Hc = L.H[cy0 - 1:cy1 + 1, cx0 - 1:cx1 + 1]
    Nx, Ny, Nz = normals_from_height(Hc)
    Nx, Ny, Nz = Nx[1:-1, 1:-1], Ny[1:-1, 1:-1], Nz[1:-1, 1:-1]
    xs = (L.mx[sx].astype(np.float32) + 0.5) / S
    ys = (L.my[sy].astype(np.float32) + 0.5) / S
    lm = light_mult(xs[None, :], ys[:, None]).astype(np.float32)
    rgb = shade_surface(Nx, Ny, Nz, L.alb[:, sy, sx], L.metal[sy, sx], L.ks[sy, sx], L.gloss[sy, sx],
                        L.env[sy, sx], shadow, ao, lm)
    rgb += L.emis[:, sy, sx]
    return rgb


# ---------------------------------------------------------------------------- output

def to_srgb8(lin):
    """Tone-map linear RGB (3, h, w) to 8-bit sRGB (h, w, 3)."""
    x = np.maximum(lin, 0).astype(np.float32)
    # gentle shoulder above 0.8 so lamps and highlights roll off instead of clipping
    knee = 0.8
    over = np.maximum(x - knee, 0)
    x = np.minimum(x, knee) + over / (1 + over / (1.0 - knee + 0.25))
    x = np.clip(x, 0, 1)
    s = np.where(x <= 0.0031308, 12.92 * x, 1.055 * np.power(x, 1 / 2.4) - 0.055)
    s = s * (1 - 0.22 * (1 - s) ** 4)          # a photographic toe: deeper blacks
    return np.clip(np.floor(s * 255 + 0.5), 0, 255).astype(np.uint8).transpose(1, 2, 0).copy()


def srgb_to_lin(c):
    c = np.asarray(c, dtype=np.float32) / 255.0
    return np.where(c <= 0.04045, c / 12.92, np.power((c + 0.055) / 1.055, 2.4)).astype(np.float32)
