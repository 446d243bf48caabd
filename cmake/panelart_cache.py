#!/usr/bin/env python3
"""Runs the panel artwork generator through a cache shared by every build folder.

    panelart_cache.py --generator G --out DIR --jobs N --inputs LIST [--cache DIR]

The key is a hash of everything the pictures are made from: the contents of the files
named in LIST (the generator's sources and the fonts it draws legends with), the Python
version and the versions of numpy, scipy and Pillow. On a hit the pictures are copied
from the cache (each checked against the SHA-256 its entry recorded); on a miss the
generator renders them into DIR and they are stored for the next build. Without --cache
(or with an empty one) this is the plain generator run.
"""

import argparse
import hashlib
import json
import os
import platform
import shutil
import subprocess
import sys
import tempfile

FORMAT = b"brax-panelart-cache 1\n"
MANIFEST = "manifest.json"
KEEP = 4          # entries kept in the cache (the newest used)


def _sha256_file(path):
    h = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1 << 20), b""):
            h.update(block)
    return h.hexdigest()


def _version(dist):
    try:
        from importlib import metadata
        return metadata.version(dist)
    except Exception:  # noqa: BLE001  (absent: the generator itself reports it)
        return "none"


def cache_key(inputs):
    h = hashlib.sha256(FORMAT)
    h.update(("python %s %s\n" % (platform.python_version(), platform.machine())).encode())
    for dist in ("numpy", "scipy", "Pillow"):
        h.update(("%s %s\n" % (dist, _version(dist))).encode())
    for name, digest in sorted((os.path.basename(p), _sha256_file(p)) for p in inputs):
        h.update(("%s %s\n" % (name, digest)).encode())
    return h.hexdigest()


def file_list(generator):
    out = subprocess.run([sys.executable, generator, "--list"], check=True,
                         stdout=subprocess.PIPE, universal_newlines=True).stdout
    return [line.strip() for line in out.splitlines() if line.strip()]


def restore(entry, files, out_dir):
    """Copies a complete, intact cache entry into out_dir; False when it is not one."""
    try:
        with open(os.path.join(entry, MANIFEST), encoding="utf-8") as f:
            manifest = json.load(f)
    except (OSError, ValueError):
        return False
    if not isinstance(manifest, dict) or sorted(manifest) != sorted(files):
        return False
    os.makedirs(out_dir, exist_ok=True)
    for rel in files:
        src = os.path.join(entry, rel)
        dst = os.path.join(out_dir, rel)
        try:
            if _sha256_file(src) != manifest[rel]:
                return False
        except OSError:
            return False
        os.makedirs(os.path.dirname(dst), exist_ok=True)
        shutil.copyfile(src, dst)
    os.utime(entry)
    return True


def store(cache, key, files, out_dir):
    """Publishes the rendered files as entry `key` (atomically: a rename of a full folder)."""
    os.makedirs(cache, exist_ok=True)
    tmp = tempfile.mkdtemp(prefix=".tmp-", dir=cache)
    try:
        manifest = {}
        for rel in files:
            src = os.path.join(out_dir, rel)
            dst = os.path.join(tmp, rel)
            os.makedirs(os.path.dirname(dst), exist_ok=True)
            shutil.copyfile(src, dst)
            manifest[rel] = _sha256_file(dst)
        with open(os.path.join(tmp, MANIFEST), "w", encoding="utf-8") as f:
            json.dump(manifest, f, indent=0, sort_keys=True)
        entry = os.path.join(cache, key)
        if os.path.isdir(entry):
            shutil.rmtree(entry, ignore_errors=True)   # a damaged entry: replaced
        os.rename(tmp, entry)
    except OSError:
        pass                                           # another build published it first
    finally:
        if os.path.isdir(tmp):
            shutil.rmtree(tmp, ignore_errors=True)
    prune(cache)


def prune(cache):
    entries = []
    for name in os.listdir(cache):
        path = os.path.join(cache, name)
        if len(name) == 64 and os.path.isdir(path):
            entries.append((os.path.getmtime(path), path))
    for _, path in sorted(entries, reverse=True)[KEEP:]:
        shutil.rmtree(path, ignore_errors=True)


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--generator", required=True)
    ap.add_argument("--out", required=True)
    ap.add_argument("--jobs", type=int, default=0)
    ap.add_argument("--inputs", required=True, help="file naming the render's inputs, one per line")
    ap.add_argument("--cache", default="", help="cache folder (empty: no cache)")
    args = ap.parse_args()

    render = [sys.executable, args.generator, "--out", args.out, "--jobs", str(args.jobs)]
    if not args.cache:
        return subprocess.call(render)

    with open(args.inputs, encoding="utf-8") as f:
        inputs = [line.strip() for line in f if line.strip()]
    key = cache_key(inputs)
    files = file_list(args.generator)
    entry = os.path.join(args.cache, key)
    if os.path.isdir(entry) and restore(entry, files, args.out):
        print("panelart: %d files from the cache (%s)" % (len(files), key[:12]))
        return 0

    result = subprocess.call(render)
    if result != 0:
        return result
    missing = [rel for rel in files if not os.path.isfile(os.path.join(args.out, rel))]
    if missing:
        print("panelart: the generator did not write %s" % ", ".join(missing[:5]), file=sys.stderr)
        return 1
    try:
        store(args.cache, key, files, args.out)
    except OSError as e:                # an unwritable cache never fails the build
        print("panelart: cache not written (%s)" % e, file=sys.stderr)
    return 0


if __name__ == "__main__":
    sys.exit(main())
