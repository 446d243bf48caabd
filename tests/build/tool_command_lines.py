"""The tools' command lines, run as the README writes them and as people mistype them.

Every tool refuses an option, value or name it does not know with the reason and its usage
and exit status 2, and names an input it cannot find; a module given by its bare name is
found where hosts look for it.

    tool_command_lines.py --tool NAME=PATH ... --module PATH --sample-feed PATH
"""

import argparse
import os
import subprocess
import sys
import tempfile

MODULE = "BRAX TX9.vst3"


def cases(tools, module, sample_feed, work):
    """(title, tool, arguments, folder to run in, HOME, exit status, texts the output holds)."""
    empty_home = os.path.join(work, "empty-home")
    home = os.path.join(work, "home")
    os.makedirs(empty_home)
    os.makedirs(os.path.join(home, ".vst3"))
    os.symlink(module, os.path.join(home, ".vst3", MODULE))
    here = os.path.join(work, "here")
    os.makedirs(here)
    usage = {name: "usage: " + os.path.basename(path) for name, path in tools.items()}

    table = [
        ("engine: unknown setting", "engine", ["--setting", "heavvy"], 2,
         ["--setting heavvy: not one of default, heavy, silence, settled or mono", usage["engine"]]),
        ("engine: factor it does not have", "engine", ["--factor", "3"], 2, ["--factor 3: not one of 1, 2, 4 or 8"]),
        ("engine: empty block", "engine", ["--block", "0"], 2, ["--block 0"]),
        ("engine: option without its value", "engine", ["--seconds"], 2, ["--seconds needs a value"]),
        ("engine: unknown option", "engine", ["--fast"], 2, ["unknown option --fast", usage["engine"]]),
        ("engine: help", "engine", ["--help"], 0, [usage["engine"]]),
        ("vst3: the engine's own setting", "vst3", ["--setting", "settled"], 2,
         ["--setting settled: not one of default, heavy, silence or mono", usage["vst3"]]),
        ("vst3: bare name, installed nowhere", "vst3", ["--module", MODULE], 1,
         ['no module "%s" in the current folder, %s/.vst3' % (MODULE, empty_home), "scripts/build.sh"]),
        ("vst3: bare name, installed for the user", "vst3",
         ["--module", MODULE, "--seconds", "1", "--setting", "default", "--factor", "1", "--block", "4800"],
         0, ["default"], home),
        ("vst3: path to nothing", "vst3", ["--module", "old/" + MODULE], 1,
         ["no module at %s/old/%s" % (here, MODULE)]),
        ("idle: the first module not made yet", "idle", ["before/" + MODULE, module], 1,
         ["no module at %s/before/%s" % (here, MODULE), "What an idle editor costs"]),
        ("idle: one module", "idle", [module], 2, ["two modules", usage["idle"]]),
        ("idle: no rounds", "idle", [module, module, "--rounds", "0"], 2, ["--rounds 0"]),
        ("ui: unknown name", "ui", [os.path.join(work, "ui"), "heavvy"], 2,
         ["unknown name heavvy", "[mainmenu] [about] [alert]"]),
        ("ui: unknown option", "ui", [os.path.join(work, "ui"), "--scale", "2"], 2, ["unknown option --scale"]),
        ("ui: no folder", "ui", [], 2, ["no output folder", usage["ui"]]),
        ("screenshot: unknown option", "screenshot", ["--menu-only"], 2,
         ["unknown option --menu-only", usage["screenshot"]]),
        ("screenshot: path to nothing", "screenshot", ["--module", "old/" + MODULE], 1,
         ["no module at %s/old/%s" % (here, MODULE)]),
        ("feed: unknown option", "feed", ["--key", "k.pem"], 2, ["unknown option --key", usage["feed"]]),
        ("feed: no feed", "feed", ["feed.json", "key.pem"], 1, ["no feed file %s/feed.json" % here]),
        ("feed: no key", "feed", [sample_feed, "key.pem"], 1, ["no private key file %s/key.pem" % here]),
    ]
    for row in table:
        title, tool, args, status, texts = row[:5]
        yield title, tools[tool], args, here, row[5] if len(row) > 5 else empty_home, status, texts


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--tool", action="append", default=[], help="NAME=PATH")
    ap.add_argument("--module", required=True)
    ap.add_argument("--sample-feed", required=True)
    a = ap.parse_args()
    tools = dict(t.split("=", 1) for t in a.tool)

    failures = 0
    with tempfile.TemporaryDirectory(prefix="brax-tool-lines-") as work:
        for title, tool, args, cwd, home, status, texts in cases(tools, a.module, a.sample_feed, work):
            if title.startswith("vst3: bare name, installed nowhere") and any(
                    os.path.exists(os.path.join(d, MODULE)) for d in ("/usr/lib/vst3", "/usr/local/lib/vst3")):
                continue   # installed for everyone on this machine
            env = dict(os.environ, HOME=home)
            env.pop("XDG_CONFIG_HOME", None)
            run = subprocess.run([tool] + args, cwd=cwd, env=env, capture_output=True, text=True, timeout=300)
            said = run.stdout + run.stderr
            missing = [t for t in texts if t not in said]
            if run.returncode != status or missing:
                failures += 1
                print("FAIL %s: exit status %d (wanted %d), missing %r in:\n%s" % (title, run.returncode, status,
                                                                                  missing, said))
        if os.path.exists(os.path.join(work, "ui")):
            failures += 1
            print("FAIL ui: a refused command line made its folder")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
