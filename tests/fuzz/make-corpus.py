#!/usr/bin/env python3
"""Makes the committed seed corpora of the fuzz targets from real files.

    tests/fuzz/make-corpus.py <build folder> [<seed folder from BRAX_FUZZ_WRITE_SEEDS runs>]

- brax_fuzz_film_strip: real "QKS1" containers from the rendered panel art, cut down to
  their first frames (the offset table rewritten) so the seeds stay small;
- brax_fuzz_font_facts: the embedded fonts reduced to the tables the reader uses
  (head, hhea, cmap, kern), the symbol subset whole;
- brax_fuzz_clap: state streams (the processor's own chunks) and event lists;
- brax_fuzz_host_state, brax_fuzz_preset_file: the chunks and preset files the product
  itself wrote (run the two fuzzers once with BRAX_FUZZ_WRITE_SEEDS=<folder> -runs=0).
"""
import os
import shutil
import struct
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
CORPUS = os.path.join(HERE, "corpus")


def out(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def film_strips(build):
    art = os.path.join(build, "resources", "panelart")
    for name, frames in (("sceqq@1x.qks", 2), ("mix@1x.qks", 1), ("input@1x.qks", 3)):
        data = open(os.path.join(art, name), "rb").read()
        magic, count, width, height, reserved = struct.unpack_from("<4sIIII", data, 0)
        assert magic == b"QKS1"
        table = struct.unpack_from("<%dI" % (count + 1), data, 20)
        payload = data[20 + 4 * (count + 1):]
        keep = payload[: table[frames]]
        header = struct.pack("<4sIIII", b"QKS1", frames, width, height, 0)
        out("brax_fuzz_film_strip", name.replace("@", "-"),
            header + struct.pack("<%dI" % (frames + 1), *table[: frames + 1]) + keep)


def reduced_font(path, tags=(b"cmap", b"head", b"hhea", b"kern")):
    data = open(path, "rb").read()
    version, num = struct.unpack_from(">IH", data, 0)
    tables = {}
    for i in range(num):
        tag, checksum, offset, length = struct.unpack_from(">4sIII", data, 12 + 16 * i)
        if tag in tags:
            tables[tag] = data[offset: offset + length]
    keys = sorted(tables)
    header = struct.pack(">IHHHH", version, len(keys), 0, 0, 0)
    offset = 12 + 16 * len(keys)
    directory, body = b"", b""
    for tag in keys:
        t = tables[tag]
        directory += struct.pack(">4sIII", tag, 0, offset + len(body), len(t))
        body += t + b"\0" * (-len(t) % 4)
    return header + directory + body


def fonts():
    fonts_dir = os.path.join(ROOT, "resources", "fonts")
    out("brax_fuzz_font_facts", "BarlowCondensed-Bold.tables", reduced_font(os.path.join(fonts_dir, "BarlowCondensed-Bold.ttf")))
    out("brax_fuzz_font_facts", "Barlow-Regular.tables", reduced_font(os.path.join(fonts_dir, "Barlow-Regular.ttf")))
    out("brax_fuzz_font_facts", "DejaVuSans-Symbols.ttf", open(os.path.join(fonts_dir, "symbols", "DejaVuSans-Symbols.ttf"), "rb").read())


def clap(seeds):
    # State streams: the processor's own chunks, read in pieces of 1 + 13 x byte 0.
    for name, piece in (("default.chunk", 3), ("preset-ratio.chunk", 60)):
        path = os.path.join(seeds, name) if seeds else None
        if path and os.path.exists(path):
            out("brax_fuzz_clap", "state-" + name, bytes([piece]) + open(path, "rb").read())

    def block(op, frames, level, events):
        data = bytes([op]) + struct.pack("<HB", frames, level)
        for kind, time, a, value in events:
            data += struct.pack("<BHB", kind, time, a) + value
        return data

    d = lambda v: struct.pack("<d", v)
    midi = lambda s, d1, d2: bytes([s, d1, d2]) + b"\0" * 5
    # Parameter indices follow the layout: 0 input, 1 output, 4 ratio, 24 mix, 27 lookahead, 30 oversampling.
    out("brax_fuzz_clap", "events-params", block(64, 480, 100, [(0, 0, 0, d(6.0)), (0, 200, 1, d(-12.0)), (0, 300, 4, d(7.0))]))
    out("brax_fuzz_clap", "events-midi", block(64, 256, 60, [(2, 10, 0, midi(0xB0, 7, 100)), (2, 100, 0, midi(0x90, 60, 64))]))
    out("brax_fuzz_clap", "events-long-block", block(64, 512, 120, [(0, 10, 1, d(-3.0)), (0, 300, 24, d(50.0)), (2, 400, 0, midi(0xB0, 1, 64))]))
    out("brax_fuzz_clap", "events-reconfigure", block(65, 512, 127, [(0, 0, 30, d(3.0)), (0, 0, 27, d(3.0)), (3, 5, 1, d(0.0))]))
    out("brax_fuzz_clap", "events-flush", block(66, 0, 0, [(0, 0, 4, d(2.0)), (1, 0, 9, d(0.0))]))
    out("brax_fuzz_clap", "events-foreign", block(68, 128, 90, [(4, 300, 7, d(1.0)), (5, 20, 200, d(2.0)), (0, 60, 2, d(float("nan")))]))


def product_seeds(seeds):
    if not seeds:
        return
    for target, names in (("brax_fuzz_host_state", ("default.chunk", "preset-ratio.chunk")),
                          ("brax_fuzz_preset_file", ("default.brax8", "factory-with-meta.brax8"))):
        os.makedirs(os.path.join(CORPUS, target), exist_ok=True)
        for name in names:
            shutil.copy(os.path.join(seeds, name), os.path.join(CORPUS, target, name))


if __name__ == "__main__":
    build = sys.argv[1]
    seeds = sys.argv[2] if len(sys.argv) > 2 else None
    film_strips(build)
    fonts()
    product_seeds(seeds)
    clap(seeds)
