"""A @2x picture of the whole unit with the drawer open, composed the way the plug-in
draws it: the stills, then a few lit state crops and knob frames at other values."""

import io
import os
import struct

from PIL import Image

import layout

PREVIEW_STATES = {
    "gr1": "on", "gr2": "on", "gr3": "on", "gr4": "on", "gr6": "on",
    "r6": "on", "sc_link": "on", "col_h2": "on", "col_hot": "on", "adv": "on",
    "seg_source": "int", "seg_lookahead": "2ms", "seg_link": "image", "seg_os": "2x",
    "lp_autogain": "on", "lp_softclip": "on",
}
PREVIEW_KNOBS = {
    "input": 0.55, "attack": 0.30, "release": 1.0, "output": 0.62, "schpf": 0.0, "mix": 0.8,
    "sceqfreq": 0.35, "sceqgain": 0.62, "sceqq": 0.45, "attackshape": 0.70, "linkamt": 0.75,
    "headroom": 0.30, "satmix": 0.60, "wetlow": 0.40, "wethigh": 0.62,
}
N = 2


def read_frame(path, index):
    data = open(path, "rb").read()
    if data[:4] != b"QKS1":
        raise ValueError("not a QKS1 container: " + path)
    count, w, h, _ = struct.unpack("<IIII", data[4:20])
    offsets = struct.unpack("<%dI" % (count + 1), data[20:20 + 4 * (count + 1)])
    base = 20 + 4 * (count + 1)
    i = min(max(index, 0), count - 1)
    return Image.open(io.BytesIO(data[base + offsets[i]:base + offsets[i + 1]])).convert("RGB")


def write_preview(out_dir, path):
    panel = Image.open(os.path.join(out_dir, "panel@%dx.jpg" % N)).convert("RGB")
    drawer = Image.open(os.path.join(out_dir, "drawer@%dx.jpg" % N)).convert("RGB")
    img = Image.new("RGB", (panel.width, panel.height + drawer.height))
    img.paste(panel, (0, 0))
    img.paste(drawer, (0, panel.height))
    for key, state in PREVIEW_STATES.items():
        x, y, w, h = layout.region1x(layout.CROPS[key][0])
        crop = Image.open(os.path.join(out_dir, "%s_%s@%dx.png" % (key, state, N))).convert("RGB")
        img.paste(crop, (x * N, y * N))
    for key, value in PREVIEW_KNOBS.items():
        x, y, w, h = layout.region1x(layout.KNOBS[key][0])
        frame = read_frame(os.path.join(out_dir, "%s@%dx.qks" % (key, N)), round((layout.FRAMES - 1) * value))
        img.paste(frame, (x * N, y * N))
    d = os.path.dirname(os.path.abspath(path))
    os.makedirs(d, exist_ok=True)
    img.save(path, "PNG", compress_level=6)
