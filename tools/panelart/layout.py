"""Where everything sits on the panel: knob strips and state crops in @3x pixels.

These tables are also written out verbatim as layout.json, which the plug-in reads.
Coordinates are pixels of the @3x panel render; the drawer continues below the
panel from y 834.
"""

from collections import OrderedDict

PANEL_W, PANEL_H = 1200, 278      # @1x
DRAWER_H = 233                    # @1x, below the panel
FRAMES = 128

# key: (region_3x, rotation end, travel units, still value)
KNOBS = OrderedDict([
    ("input",       ((1695, 165, 348, 348), 280, 10, 0.25)),
    ("attack",      ((2055, 165, 348, 348), 280, 10, 0.475)),
    ("release",     ((2415, 165, 348, 348), 308, 11, 0.5)),
    ("output",      ((2778, 165, 348, 348), 280, 10, 0.667)),
    ("schpf",       ((507, 627, 192, 192), 280, 10, 0.35)),
    ("mix",         ((1794, 627, 192, 192), 280, 10, 1.0)),
    ("sceqfreq",    ((615, 930, 168, 168), 280, 10, 0.5)),
    ("sceqgain",    ((810, 930, 168, 168), 280, 10, 0.5)),
    ("sceqq",       ((1005, 930, 168, 168), 280, 10, 0.5)),
    ("attackshape", ((1311, 930, 168, 168), 280, 10, 0.5)),
    ("linkamt",     ((3285, 930, 168, 168), 280, 10, 1.0)),
    ("headroom",    ((126, 1287, 168, 168), 280, 10, 0.5)),
    ("satmix",      ((357, 1287, 168, 168), 280, 10, 1.0)),
    ("wetlow",      ((1311, 1287, 168, 168), 280, 10, 0.5)),
    ("wethigh",     ((1542, 1287, 168, 168), 280, 10, 0.5)),
])

# key: (region_3x, states in value order, still state)
OFF_ON = ("off", "on")
UP_DOWN = ("up", "down")
CROPS = OrderedDict([
    ("gr1",  ((222, 105, 63, 60), OFF_ON, "off")),
    ("gr2",  ((282, 105, 63, 60), OFF_ON, "off")),
    ("gr3",  ((345, 105, 60, 60), OFF_ON, "off")),
    ("gr4",  ((405, 105, 63, 60), OFF_ON, "off")),
    ("gr6",  ((465, 105, 63, 60), OFF_ON, "off")),
    ("gr8",  ((528, 105, 60, 60), OFF_ON, "off")),
    ("gr10", ((588, 105, 63, 60), OFF_ON, "off")),
    ("gr12", ((648, 105, 63, 60), OFF_ON, "off")),
    ("gr15", ((711, 105, 60, 60), OFF_ON, "off")),
    ("gr20", ((771, 105, 60, 60), OFF_ON, "off")),
    ("gr25", ((831, 105, 63, 60), OFF_ON, "off")),
    ("gr30", ((894, 105, 60, 60), OFF_ON, "off")),
    ("clip", ((954, 105, 60, 60), OFF_ON, "off")),
    ("k_allin", ((705, 264, 135, 78), UP_DOWN, "up")),
    ("allin",   ((855, 267, 69, 69), OFF_ON, "off")),
    ("r1",   ((210, 462, 84, 84), OFF_ON, "off")),
    ("r2",   ((306, 462, 84, 84), OFF_ON, "off")),
    ("r3",   ((399, 462, 87, 84), OFF_ON, "off")),
    ("r4",   ((495, 462, 84, 84), OFF_ON, "off")),
    ("r6",   ((591, 462, 84, 84), OFF_ON, "off")),
    ("r10",  ((684, 462, 84, 84), OFF_ON, "off")),
    ("r20",  ((780, 462, 84, 84), OFF_ON, "off")),
    ("rslam", ((876, 462, 84, 84), OFF_ON, "off")),
    ("k_ratio", ((972, 465, 123, 78), UP_DOWN, "up")),
    ("sc_band", ((1242, 123, 66, 66), OFF_ON, "off")),
    ("sc_link", ((1242, 189, 66, 66), OFF_ON, "off")),
    ("k_sc",    ((1170, 417, 123, 78), UP_DOWN, "up")),
    ("col_clean", ((1521, 87, 66, 66), OFF_ON, "off")),
    ("col_h2",    ((1521, 156, 66, 66), OFF_ON, "off")),
    ("col_h3",    ((1521, 225, 66, 66), OFF_ON, "off")),
    ("col_hot",   ((1521, 318, 66, 66), OFF_ON, "off")),
    ("k_col",     ((1440, 417, 123, 78), UP_DOWN, "up")),
    ("power", ((3213, 222, 162, 210), UP_DOWN, "up")),
    ("adv",   ((3003, 672, 348, 99), OFF_ON, "off")),
    ("seg_source",    ((255, 936, 339, 90), ("int", "ext"), "int")),
    ("lp_sclisten",   ((102, 1044, 201, 57), OFF_ON, "off")),
    ("seg_knee",      ((1785, 936, 387, 90), ("hard", "soft"), "hard")),
    ("seg_lookahead", ((1785, 1026, 543, 93), ("off", "1ms", "2ms", "5ms"), "off")),
    ("seg_mode",      ((2589, 936, 453, 90), ("stereo", "dual", "ms"), "stereo")),
    ("seg_link",      ((2589, 1026, 453, 93), ("off", "classic", "image"), "classic")),
    ("lp_hotlink",    ((3045, 1044, 186, 57), OFF_ON, "off")),
    ("lp_autogain",   ((651, 1275, 204, 57), OFF_ON, "off")),
    ("lp_lowcut",     ((651, 1347, 255, 57), OFF_ON, "off")),
    ("lp_softclip",   ((651, 1419, 198, 57), OFF_ON, "off")),
    ("seg_os",        ((2451, 1287, 696, 93), ("1x", "2x", "4x", "8x"), "4x")),
    ("lp_delta",      ((2637, 1398, 153, 57), OFF_ON, "off")),
])

UNITS_NOTE = ("px @3x, origin = top-left of the panel render "
              "(window y minus the 51 px @1x toolbar)")
STILL_NOTE = ("The panel and drawer stills show every knob at its still_value and every "
              "state crop in its still state; drawing each crop's current state over the "
              "stills gives the live panel.")


def region1x(r3):
    """@1x rectangle (x, y, w, h) of an @3x region (all regions are multiples of 3)."""
    return tuple(v // 3 for v in r3)


def layout_json(printed_text=()):
    """layout.json text: fixed key order, two-space indent, regions on one line.
    printed_text: the ink boxes of the printed legends, @3x regions, in drawing order."""
    def arr(values):
        return "[" + ", ".join(fmt(v) for v in values) + "]"

    def fmt(v):
        if isinstance(v, str):
            return '"' + v + '"'
        if isinstance(v, float):
            return repr(v)
        return str(v)

    lines = ["{", '  "units": ' + fmt(UNITS_NOTE) + ",", '  "knob_strips": {']
    for i, (key, (r3, rot, travel, still)) in enumerate(KNOBS.items()):
        lines.append('    "%s": {' % key)
        lines.append('      "region_3x": %s,' % arr(r3))
        lines.append('      "frames": %d,' % FRAMES)
        lines.append('      "rotation_deg": %s,' % arr((0, rot)))
        lines.append('      "travel_units": %d,' % travel)
        lines.append('      "still_value": %s' % fmt(float(still)))
        lines.append("    }" + ("," if i + 1 < len(KNOBS) else ""))
    lines.append("  },")
    lines.append('  "state_crops": {')
    for i, (key, (r3, states, still)) in enumerate(CROPS.items()):
        lines.append('    "%s": {' % key)
        lines.append('      "region_3x": %s,' % arr(r3))
        lines.append('      "states": %s,' % arr(states))
        lines.append('      "still": %s' % fmt(still))
        lines.append("    }" + ("," if i + 1 < len(CROPS) else ""))
    lines.append("  },")
    lines.append('  "printed_text_3x": [')
    for i, r3 in enumerate(printed_text):
        lines.append("    " + arr(r3) + ("," if i + 1 < len(printed_text) else ""))
    lines.append("  ],")
    lines.append('  "still_panel": ' + fmt(STILL_NOTE))
    lines.append("}")
    return "\n".join(lines) + "\n"


def file_list():
    """Every file the generator writes, relative to the output folder, in a fixed order."""
    files = ["layout.json"]
    for still in ("panel", "drawer"):
        files += ["%s@%dx.jpg" % (still, n) for n in (1, 2, 3)]
    for key in KNOBS:
        files += ["%s@%dx.qks" % (key, n) for n in (1, 2, 3)]
    for key, (_, states, _) in CROPS.items():
        for s in states:
            files += ["%s_%s@%dx.png" % (key, s, n) for n in (1, 2, 3)]
    return files
