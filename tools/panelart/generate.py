#!/usr/bin/env python3
"""Renders the panel artwork: stills, knob film strips, state crops and layout.json.

    generate.py --list                       print every file written, one per line
    generate.py --out DIR [--jobs N]         render everything into DIR
    generate.py --out DIR --preview FILE     ... and a @2x preview of the whole unit

Output is deterministic: fixed seeds, no time stamps, fixed encoder settings.
"""

import argparse
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
sys.dont_write_bytecode = True      # keep the source folder clean

import layout  # noqa: E402  (plain tables, no numpy: keeps --list instant)


def _prepare_numpy():
    """Use the system interpreter when this one lacks numpy, and keep numpy on the same
    vector code paths on every x86-64 machine so that the pictures come out identical."""
    try:
        with open("/proc/cpuinfo") as f:
            flags = f.read()
    except OSError:
        flags = ""
    if " avx512f" in flags:
        os.environ.setdefault("NPY_DISABLE_CPU_FEATURES",
                              "AVX512F AVX512CD AVX512_SKX AVX512_CLX AVX512_CNL AVX512_ICL")
    try:
        import numpy  # noqa: F401  (only checking that they are there)
        import scipy  # noqa: F401
        import PIL  # noqa: F401
    except ImportError:
        system = "/usr/bin/python3"
        if os.path.exists(system) and os.path.realpath(sys.executable) != os.path.realpath(system):
            os.execv(system, [system] + sys.argv)
        raise


def _keep_freed_memory():
    """The renderer allocates and frees large arrays all the time; glibc hands big blocks
    back to the system on every free, and taking them again costs a page fault per page
    (about a third of the render's CPU time). Keep them in the process instead. Only
    the allocator's bookkeeping changes, never a result."""
    try:
        import ctypes
        libc = ctypes.CDLL(None)
        M_TRIM_THRESHOLD, M_MMAP_THRESHOLD = -1, -3
        libc.mallopt(M_MMAP_THRESHOLD, 32 << 20)      # the largest glibc allows
        libc.mallopt(M_TRIM_THRESHOLD, 1 << 30)
    except (OSError, AttributeError):
        pass


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--list", action="store_true", help="print the files written and exit")
    ap.add_argument("--out", help="output folder (created)")
    ap.add_argument("--jobs", type=int, default=0, help="worker processes (default: CPU count)")
    ap.add_argument("--preview", help="also write a @2x preview PNG of the unit to this file")
    args = ap.parse_args()
    if args.list:
        sys.stdout.write("".join(f + "\n" for f in layout.file_list()))
        return 0
    if not args.out:
        ap.error("--out is required")
    _prepare_numpy()
    _keep_freed_memory()
    import pipeline
    jobs = args.jobs if args.jobs > 0 else (os.cpu_count() or 1)
    pipeline.render_all(args.out, jobs)
    if args.preview:
        import preview
        preview.write_preview(args.out, args.preview)
    return 0


if __name__ == "__main__":
    sys.exit(main())
