"""Splits the render into jobs, runs them on worker processes and writes the files."""

import io
import multiprocessing as mp
import os
import struct
import sys

import numpy as np
from PIL import Image

import layout
import scene
from render import S, PAD, Layers, shade_layers, block_reduce, to_srgb8
from knob import render_knob

SCALES = (1, 2, 3)
# Baseline JFIF. The @1x pictures carry the most detail per pixel and get a finer quantiser;
# the knob frames at @2x / @3x (nearly colourless) use 4:2:0 to keep the strips small.
STILL_QUALITY = {1: 95, 2: 92, 3: 90}
FRAME_QUALITY = {1: 93, 2: 88, 3: 88}


def jpeg_opts(n, frame=False):
    if frame:
        return dict(quality=FRAME_QUALITY[n], subsampling=0 if n == 1 else 2, optimize=False,
                    progressive=False)
    return dict(quality=STILL_QUALITY[n], subsampling=0, optimize=False, progressive=False)

# Tile splits (@1x x) chosen between knobs, so that no knob straddles two tiles.
PANEL_SPLITS = [0, 150, 300, 450, 560, 683, 803, 923, 1044, 1200]
DRAWER_SPLITS = [0, 110, 200, 266, 331, 420, 500, 650, 800, 950, 1080, 1200]
SHEETS = {"panel": (0, layout.PANEL_H, PANEL_SPLITS),
          "drawer": (layout.PANEL_H, layout.PANEL_H + layout.DRAWER_H, DRAWER_SPLITS)}


def render_window(x0, y0, x1, y1, states):
    """Linear RGB of the @1x box on the master grid, knobs not yet laid on."""
    L = Layers((x0 - PAD) * S, (y0 - PAD) * S, (x1 - x0 + 2 * PAD) * S, (y1 - y0 + 2 * PAD) * S)
    scene.draw_window(L, states)
    p = PAD * S
    return shade_layers(L, (p, p + (y1 - y0) * S, p, p + (x1 - x0) * S))


def lay_knob(rgb, x0, y0, key, value):
    """Composite a knob at value over a master-grid picture whose top-left is (x0, y0) @1x."""
    k, a, off = render_knob(key, value)
    x, y, w, h = scene.knob_geom(key)["box"]
    n = k.shape[-1]
    sy = slice((y + off - y0) * S, (y + off - y0) * S + n)
    sx = slice((x + off - x0) * S, (x + off - x0) * S + n)
    bg = rgb[:, sy, sx]
    rgb[:, sy, sx] = bg + (k - bg) * a


def reduce_all(rgb):
    return {n: block_reduce(rgb, S // n) for n in SCALES}


def _jpeg(arr8, opts):
    buf = io.BytesIO()
    Image.fromarray(arr8, "RGB").save(buf, "JPEG", **opts)
    return buf.getvalue()


def _png(arr8):
    buf = io.BytesIO()
    Image.fromarray(arr8, "RGB").save(buf, "PNG", compress_level=9, optimize=False)
    return buf.getvalue()


# ---------------------------------------------------------------- jobs

def job_tile(sheet, x0, x1):
    y0, y1, _ = SHEETS[sheet]
    rgb = render_window(x0, y0, x1, y1, scene.still_states())
    for key, (r3, rot, travel, still) in layout.KNOBS.items():
        x, y, w, h = layout.region1x(r3)
        if x >= x0 and x + w <= x1 and y >= y0 and y + h <= y1:
            lay_knob(rgb, x0, y0, key, still)
    return reduce_all(rgb)


def job_crop(key):
    x, y, w, h = layout.region1x(layout.CROPS[key][0])
    out = {}
    for s in layout.CROPS[key][1]:
        states = scene.still_states()
        states[key] = s
        rgb = render_window(x, y, x + w, y + h, states)
        for n, red in reduce_all(rgb).items():
            out[(s, n)] = _png(to_srgb8(red))
    return out


def job_knob(key, f0, f1):
    x, y, w, h = scene.knob_geom(key)["box"]
    bg = render_window(x, y, x + w, y + h, scene.still_states())
    bg_red = reduce_all(bg)
    out = {n: [] for n in SCALES}
    for i in range(f0, f1):
        k, a, off = render_knob(key, i / (layout.FRAMES - 1))
        m = k.shape[-1] // S
        sq = slice(off * S, off * S + k.shape[-1])
        part = bg[:, sq, sq]
        part = part + (k - part) * a
        for n, red in reduce_all(part).items():
            full = bg_red[n].copy()
            full[:, off * n:(off + m) * n, off * n:(off + m) * n] = red
            out[n].append(_jpeg(to_srgb8(full), jpeg_opts(n, frame=True)))
    return out


def _run(job):
    kind = job[0]
    if kind == "tile":
        return job, job_tile(*job[1:])
    if kind == "crop":
        return job, job_crop(*job[1:])
    return job, job_knob(*job[1:])


def _worker_pool(jobs):
    """A pool of worker processes, or None where the system gives none: the pool's locks are
    POSIX semaphores in /dev/shm, which some containers do not let a process write."""
    try:
        return mp.get_context("fork").Pool(jobs)
    except (OSError, ImportError) as e:
        print("panelart: no worker processes here (%s); rendering in one process" % e, file=sys.stderr)
        return None


def run_jobs(run, todo, jobs):
    """Yields run(job) for every job, on `jobs` worker processes when there can be some."""
    pool = _worker_pool(jobs) if jobs > 1 else None
    if pool is None:
        yield from map(run, todo)
        return
    with pool:
        yield from pool.imap_unordered(run, todo)


def qks(frames, w, h):
    """A "QKS1" container: header, offset table, JPEG frames back to back."""
    offsets = [0]
    for f in frames:
        offsets.append(offsets[-1] + len(f))
    head = b"QKS1" + struct.pack("<IIII", len(frames), w, h, 0)
    table = struct.pack("<%dI" % len(offsets), *offsets)
    return head + table + b"".join(frames)


def job_list():
    jobs = []
    # big knobs first: they are the longest jobs
    chunk = {116: 32, 64: 64, 56: 64}
    for key, (r3, *_rest) in layout.KNOBS.items():
        w = r3[2] // 3
        step = chunk[w]
        for f0 in range(0, layout.FRAMES, step):
            jobs.append(("knob", key, f0, min(layout.FRAMES, f0 + step)))
    jobs.sort(key=lambda j: -layout.KNOBS[j[1]][0][2])
    for sheet, (_, _, splits) in SHEETS.items():
        for a, b in zip(splits[:-1], splits[1:]):
            jobs.append(("tile", sheet, a, b))
    for key in layout.CROPS:
        jobs.append(("crop", key))
    return jobs


def render_all(out_dir, jobs):
    os.makedirs(out_dir, exist_ok=True)
    with open(os.path.join(out_dir, "layout.json"), "w", encoding="utf-8", newline="\n") as f:
        f.write(layout.layout_json(scene.printed_text_boxes()))
    todo = job_list()
    scene.warm_up()
    results = dict(run_jobs(_run, todo, jobs))
    # stills
    for sheet, (y0, y1, splits) in SHEETS.items():
        for n in SCALES:
            parts = [results[("tile", sheet, a, b)][n] for a, b in zip(splits[:-1], splits[1:])]
            img = to_srgb8(np.concatenate(parts, axis=2))
            with open(os.path.join(out_dir, "%s@%dx.jpg" % (sheet, n)), "wb") as f:
                f.write(_jpeg(img, jpeg_opts(n)))
    # film strips
    for key, (r3, *_rest) in layout.KNOBS.items():
        parts = sorted((j for j in results if j[0] == "knob" and j[1] == key), key=lambda j: j[2])
        w = r3[2] // 3
        for n in SCALES:
            frames = []
            for j in parts:
                frames += results[j][n]
            with open(os.path.join(out_dir, "%s@%dx.qks" % (key, n)), "wb") as f:
                f.write(qks(frames, w * n, w * n))
    # state images
    for key, (r3, states, still) in layout.CROPS.items():
        res = results[("crop", key)]
        for s in states:
            for n in SCALES:
                with open(os.path.join(out_dir, "%s_%s@%dx.png" % (key, s, n)), "wb") as f:
                    f.write(res[(s, n)])
