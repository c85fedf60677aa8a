#!/usr/bin/env python3
"""Writes the sample catalog of Quillmore Power Systems: AC.csv and DC.csv beside this script.

The CSV files are committed; the build turns them into AC.DAT/DC.DAT with kxcat. Run this
only to change the sample. The output is the canonical CSV that `kxcat dump` writes, so a
build followed by a dump gives these files back byte for byte. Comments are word-wrapped
at 49 columns (the detail view's memo box), one CSV line per memo line.

Before writing, the models are checked against what the sample says about them elsewhere
(see check_sample): the series pages of ../help/*.help and the handbook references. With
--check nothing is written: the check runs, and the committed CSV files must be the ones
this script writes (a test runs that).
"""
import csv
import io
import os
import random
import re
import sys
import textwrap

R = random.Random(1987)
HERE = os.path.dirname(os.path.abspath(__file__))
HELP_DIR = os.path.join(HERE, os.pardir, "help")
WIDTH, LINES = 49, 11


def amps(watts, volts):
    return "%.2f" % (watts / volts)


def dim(x):
    return "%.2f" % x


def wrap(*paragraphs):
    lines = []
    for p in paragraphs:
        if lines:
            lines.append("")
        lines.extend(textwrap.wrap(p, WIDTH))
    assert len(lines) <= LINES, lines
    return "\n".join(lines)


def marks(u, c, v, t):
    return ["Y" if m else "N" for m in (u, c, v, t)]


def pol(v):
    return ("+", str(v)) if v > 0 else ("-", str(-v))


def vtext(v):
    return ("+%d" % v) if v > 0 else ("-%d" % -v)


# ---------------------------------------------------------------- AC/DC

AC_HEADER = (["MODEL"] + sum([["POLARITY%d" % i, "VOLTS%d" % i, "RATING%d" % i] for i in range(1, 6)], [])
             + ["OUTS", "MARK_U", "MARK_C", "MARK_V", "MARK_T", "PAGE", "RATING_UNIT", "TECH", "LENGTH",
                "WIDTH", "HEIGHT", "HANDBOOK", "WATTS", "COMMENTS"])


def ac_row(model, outputs, watts, tech, mk, page, size, handbook, comments):
    """outputs: list of (signed volts, amps text)."""
    row = [model]
    for i in range(5):
        if i < len(outputs):
            p, v = pol(outputs[i][0])
            row += [p, v, outputs[i][1]]
        else:
            row += ["", "", ""]
    row += [str(len(outputs))] + mk + [str(page), "A", tech] + [dim(s) for s in size]
    row += [handbook, str(watts), comments]
    return row


def split(watts, volts, shares):
    """Amps for each output so that the outputs share the power."""
    return [(v, amps(watts * s, abs(v))) for v, s in zip(volts, shares)]


def switcher_size(watts, covered):
    length = 3.0 + watts / 30.0
    width = 2.0 + min(watts, 300) / 100.0
    height = 1.1 + (0.45 if covered else 0.0) + (0.8 if watts >= 200 else 0.0)
    return (min(length, 16.0), width, height)


def linear_size(amps_total, outputs):
    return (4.0 + amps_total * 0.9 + outputs * 0.6, 4.0 + outputs * 0.25, 2.5 + amps_total * 0.12)


def ac_rows():
    rows = []
    # QSA: single-output open-frame switchers, with a covered "C" version of each.
    for watts in (15, 25, 40, 50, 75, 100, 150):
        volts_list = [5, 12, 15, 18, 24, 28, 48] + ([-5, -12, -15, -24, -48] if watts in (25, 50, 100) else [])
        for v in volts_list:
            for covered in (False, True):
                model = "QSA-%d-%s%d%s" % (watts, "N" if v < 0 else "", abs(v), "C" if covered else "")
                new = covered and watts == 150
                page = 0 if new else 8 + (watts // 25)
                text = wrap(
                    "%d W single output %s VDC switcher. Universal input 85-264 VAC, 47-63 Hz, active inrush "
                    "limiting." % (watts, vtext(v)),
                    ("Enclosed with a perforated steel cover; screw terminals." if covered else
                     "Open frame on a U-channel chassis; Molex-style connectors.") +
                    " Output adjustable \u00b15%, overvoltage crowbar, short circuit protected.",
                    "Operating 0 to 50 \u00b0C, derate 2.5% per \u00b0C to 70 \u00b0C.")
                rows.append(ac_row(model, [(v, amps(watts, abs(v)))], watts, "S",
                                   marks(True, True, watts >= 40, watts >= 40), page,
                                   switcher_size(watts, covered), "QSASER", text if R.random() < 0.8 else ""))
    # QSH: enclosed high-power singles.
    for watts in (200, 300, 500, 750, 1000):
        for v in (5, 12, 15, 24, 28, 48):
            model = "QSH-%d-%d" % (watts, v)
            new = watts == 1000
            text = wrap(
                "%d W enclosed single output switcher, %s VDC at %s A. Power factor corrected input, "
                "90-264 VAC." % (watts, vtext(v), amps(watts, v)),
                "Fan cooled, remote sense, remote inhibit, power good signal. Parallel operation with "
                "current sharing up to 4 units." if watts >= 500 else
                "Convection cooled to 200 W, remote sense, power good signal.")
            rows.append(ac_row(model, [(v, amps(watts, v))], watts, "S", marks(True, True, True, not new),
                               0 if new else 30 + watts // 100, switcher_size(watts, True),
                               "" if new and v == 48 else "QSHSER", text))
    # QSD: dual-output switchers.
    duals = {"512": (5, 12), "515": (5, 15), "D12": (12, -12), "D15": (15, -15), "D5": (5, -5), "524": (5, 24),
             "1224": (12, 24)}
    for code, volts in duals.items():
        for watts in (25, 40, 60, 100, 150):
            for covered in (False, True):
                if covered and watts < 40:
                    continue
                model = "QSD-%d-%s%s" % (watts, code, "C" if covered else "")
                shares = (0.5, 0.5) if volts[1] < 0 else (0.6, 0.4)
                text = wrap(
                    "Dual output %s / %s VDC switcher, %d W total. Each output regulated separately; "
                    "cross regulation \u00b12%% with 25%% to 100%% load." % (vtext(volts[0]), vtext(volts[1]), watts),
                    "Minimum load on output 1: 10%. Ripple and noise 1% peak to peak, 20 MHz bandwidth.")
                rows.append(ac_row(model, split(watts, volts, shares), watts, "S",
                                   marks(True, True, covered or watts >= 60, covered), 14 + watts // 50,
                                   switcher_size(watts, covered), "QSDSER", text if R.random() < 0.7 else ""))
    # QST: triple-output switchers.
    triples = {"5D12": (5, 12, -12), "5D15": (5, 15, -15), "512N5": (5, 12, -5), "524N12": (5, 24, -12)}
    for code, volts in triples.items():
        for watts in (40, 65, 100, 150, 250):
            for covered in (False, True):
                if covered and watts < 100:
                    continue
                model = "QST-%d-%s%s" % (watts, code, "C" if covered else "")
                text = wrap(
                    "Triple output switcher for logic and analogue loads: %s at %s A, %s and %s VDC. "
                    "Total %d W, peak %d W for 30 s." % (vtext(volts[0]), amps(watts * 0.5, 5), vtext(volts[1]),
                                                         vtext(volts[2]), watts, watts * 5 // 4),
                    "The \"C\" versions have a cover and a fused, filtered IEC inlet." if covered else
                    "Needs a minimum load of 1 A on the +5 output for the auxiliaries to stay in regulation.")
                rows.append(ac_row(model, split(watts, volts, (0.5, 0.3, 0.2)), watts, "S",
                                   marks(True, True, True, watts >= 100), 0 if watts == 250 else 20 + watts // 50,
                                   switcher_size(watts, covered), "QSTSER", text))
    # QSM: four- and five-output switchers.
    multis = {"A": (5, 12, -12, -5), "B": (5, 12, 24, -12), "C": (5, 15, -15, 24), "D": (5, 12, -12, 24, -5),
              "E": (5, 12, -12, 12, -5)}
    for code, volts in multis.items():
        for watts in (100, 150, 250, 400):
            model = "QSM-%d-%s" % (watts, code)
            shares = (0.4,) + tuple(0.6 / (len(volts) - 1) for _ in volts[1:])
            text = wrap(
                "%d-output switcher for computer and terminal loads, %d W. Outputs: %s." %
                (len(volts), watts, ", ".join(vtext(v) for v in volts)),
                "Power fail warning 5 ms before the outputs drop; hold-up time 20 ms at full load. "
                "Standard chassis footprint.")
            rows.append(ac_row(model, split(watts, volts, shares), watts, "S", marks(True, True, True, True),
                               26 + watts // 100, switcher_size(watts, True), "QSMSER",
                               text if R.random() < 0.85 else ""))
    # QSP: PC-board mounting miniature switchers.
    for watts in (5, 10, 20, 30):
        for volts in ((5,), (12,), (15,), (24,), (12, -12), (15, -15), (5, 12, -12), (5, 15, -15)):
            if len(volts) == 3 and watts < 20:
                continue
            code = "".join(("%d" % v) if v > 0 else ("N%d" % -v) for v in volts)
            model = "QSP%02d-%s" % (watts, code)
            shares = tuple(1.0 / len(volts) for _ in volts)
            text = wrap(
                "Encapsulated %d W switcher for printed circuit boards, %s. Pins on a 0.1 in grid, "
                "3000 VAC isolation." % (watts, ", ".join(vtext(v) + " V" for v in volts)),
                "Needs no external components; class B emissions with the recommended layout.")
            rows.append(ac_row(model, split(watts, volts, shares), watts, "S", marks(True, False, True, True),
                               0 if watts == 30 else 40 + watts // 10, (2.0 + watts / 20.0, 1.5 + watts / 40.0, 0.85),
                               "QSPSER", text if R.random() < 0.6 else ""))
    # QLS: single-output linears (handbook pages).
    for v in (5, 12, 15, 18, 24, 28, 48):
        for a in ((1.0, 2.0, 3.0, 6.0, 9.0, 12.0, 18.0, 25.0) if v <= 15 else (0.5, 1.0, 2.0, 4.0, 6.0, 10.0)):
            watts = round(v * a)
            model = "QLS-%d-%s" % (v, ("%g" % a).replace(".", "R"))
            text = wrap(
                "Linear single output %s VDC at %.2f A. Regulation \u00b10.05%% line and load, ripple 1.5 mV "
                "rms." % (vtext(v), a),
                "Input 105-125 or 210-250 VAC, selected by jumper. Foldback current limit, overvoltage "
                "protection on the 5 V models.")
            # The engineering handbook describes the model on the page its row shows.
            page = 50 + int(a)
            rows.append(ac_row(model, [(v, "%.2f" % a)], watts, "L", marks(True, True, False, False),
                               page, linear_size(a, 1), str(page), text if R.random() < 0.75 else ""))
    # QLD: dual-output linears (handbook pages).
    for volts in ((12, -12), (15, -15), (5, 12), (5, 15)):
        for a in (0.25, 0.5, 1.0, 2.0):
            model = "QLD-%s-%s" % ("".join(str(abs(v)) for v in volts), ("%g" % a).replace(".", "R"))
            out = [(volts[0], "%.2f" % (a * (4 if volts[0] == 5 else 1))), (volts[1], "%.2f" % a)]
            watts = round(sum(abs(v) * float(x) for v, x in out))
            text = wrap("Dual linear supply, %s and %s VDC, tracking within 1%%. Ideal for operational "
                        "amplifiers, data converters and bridge sensors." % (vtext(volts[0]), vtext(volts[1])))
            page = 58 + int(a * 2)
            rows.append(ac_row(model, out, watts, "L", marks(True, True, False, False), page,
                               linear_size(a * 2, 2), str(page), text if R.random() < 0.75 else ""))
    # QLT: triple-output linears.
    for volts in ((5, 12, -12), (5, 15, -15), (5, 24, -12)):
        for a in (1.0, 2.0, 3.0, 5.0):
            model = "QLT-%s-%g" % ("".join(str(abs(v)) for v in volts), a)
            out = [(volts[0], "%.2f" % a), (volts[1], "%.2f" % (a / 4)), (volts[2], "%.2f" % (a / 4))]
            watts = round(sum(abs(v) * float(x) for v, x in out))
            text = wrap("Triple linear supply: %s V at %.2f A, %s V and %s V at %.2f A each. Low noise for "
                        "instrument and medical designs." % (vtext(volts[0]), a, vtext(volts[1]), vtext(volts[2]),
                                                             a / 4))
            rows.append(ac_row(model, out, watts, "L", marks(True, True, True, False), 62 + int(a),
                               linear_size(a * 1.5, 3), "QLTSER", text))
    # QLM: modular multi-output linears.
    for volts in ((5, 12, -12, -5), (5, 15, -15, 24), (5, 12, -12, 24, -5)):
        for a in (2.0, 4.0, 6.0):
            model = "QLM-%d-%g" % (len(volts), a) + ("D" if 24 in volts else "")
            out = [(volts[0], "%.2f" % a)] + [(v, "%.2f" % (a / 5)) for v in volts[1:]]
            watts = round(sum(abs(v) * float(x) for v, x in out))
            text = wrap("Modular linear with %d outputs on one chassis: %s. Each module can be ordered "
                        "separately as a spare." % (len(volts), ", ".join(vtext(v) for v in volts)))
            rows.append(ac_row(model, out, watts, "L", marks(True, True, False, False), 0 if a == 6.0 else 66,
                               linear_size(a * 1.5, len(volts)), "QLMSER", text))
    return rows


# ---------------------------------------------------------------- DC/DC

DC_HEADER = (["MODEL", "INPUT", "INPUT_RANGE"] +
             sum([["POLARITY%d" % i, "VOLTS%d" % i, "RATING%d" % i] for i in range(1, 4)], []) +
             ["OUTS", "PAGE", "EFFICIENCY", "REGULATED", "RATING_UNIT", "INFO1", "INFO2", "WATTS", "COMMENTS"])


def dc_row(model, vin, vrange, outputs, watts, page, eff, reg, info1, info2, comments):
    row = [model, str(vin), vrange]
    for i in range(3):
        if i < len(outputs):
            p, v = pol(outputs[i][0])
            row += [p, v, outputs[i][1]]
        else:
            row += ["", "", ""]
    row += [str(len(outputs)), str(page), str(eff), reg, "A", info1, info2, str(watts), comments]
    return row


def efficiency(watts, base):
    return min(91, base + int(watts ** 0.5 * 2))


def dc_rows():
    rows = []
    # QDS: single output, fixed input.
    for vin in (5, 12, 24, 48):
        for vout in (5, 12, 15, 24):
            for watts in (1, 3, 6, 10, 20):
                model = "QDS%02d-%02dS%02d" % (watts, vin, vout)
                text = wrap("Regulated %d W converter, %d V input \u00b110%%, %s V output at %s A." %
                            (watts, vin, vtext(vout), amps(watts, vout)),
                            "Isolation 500 VDC; six-sided shielded metal case, %s." %
                            ("DIP-24 pins" if watts <= 3 else "2 x 2 in footprint"))
                rows.append(dc_row(model, vin, "", [(vout, amps(watts, vout))], watts,
                                   0 if watts == 20 and vin == 5 else 70 + watts // 3, efficiency(watts, 70), "Y",
                                   "QDSSER", "ISOLATN", text if R.random() < 0.6 else ""))
    for vin in (15, 18, 28):
        for vout in (5, 12, 15):
            model = "QDS06-%02dS%02d" % (vin, vout)
            rows.append(dc_row(model, vin, "", [(vout, amps(6, vout))], 6, 74, efficiency(6, 70), "Y", "QDSSER",
                               "ISOLATN", ""))
    # QDW: single output, wide input range.
    for vin, vrange in ((12, "9-18"), (24, "18-36"), (48, "36-72"), (24, "9-36"), (48, "18-72")):
        for vout in (5, 12, 15, 24):
            for watts in (10, 20):
                wide4 = vrange in ("9-36", "18-72")
                model = "QDW%02d-%02d%sS%02d" % (watts, vin, "W" if wide4 else "", vout)
                text = wrap("%d W converter with a %s input range of %s V; %s V at %s A." %
                            (watts, "4:1" if wide4 else "2:1", vrange, vtext(vout), amps(watts, vout)),
                            "Undervoltage lockout, remote on/off, trim \u00b110%. Suits battery, "
                            "telecom and vehicle supplies.")
                rows.append(dc_row(model, vin, vrange, [(vout, amps(watts, vout))], watts,
                                   0 if wide4 and watts == 20 else 80 + watts // 10, efficiency(watts, 72), "Y",
                                   "QDWSER", "WIDEIN", text if R.random() < 0.7 else ""))
    # QDD: dual +V / -V outputs.
    for vin in (5, 12, 15, 24, 48):
        for vout in (5, 12, 15):
            for watts in (1, 2, 3, 5):
                model = "QDD%02d-%02dD%02d" % (watts, vin, vout)
                half = amps(watts / 2.0, vout)
                text = wrap("Dual \u00b1%d V converter, %d W, for analogue circuits from a %d V rail." %
                            (vout, watts, vin),
                            "Both outputs track; load them evenly within 25% for the stated regulation.")
                rows.append(dc_row(model, vin, "", [(vout, half), (-vout, half)], watts, 86 + watts,
                                   efficiency(watts, 68), "Y", "QDDSER", "DERATE",
                                   text if R.random() < 0.55 else ""))
    for vin, vrange in ((12, "9-18"), (24, "18-36"), (48, "36-72")):
        for vout in (5, 12, 15):
            for watts in (6, 10, 20):
                model = "QDD%02d-%02dWD%02d" % (watts, vin, vout)
                half = amps(watts / 2.0, vout)
                text = wrap("Dual \u00b1%d V, %d W converter with a 2:1 input range (%s V)." % (vout, watts, vrange),
                            "Remote on/off pin; input filter built in, \"pi\" type.")
                rows.append(dc_row(model, vin, vrange, [(vout, half), (-vout, half)], watts,
                                   0 if watts == 20 else 90 + watts // 5, efficiency(watts, 72), "Y", "QDDSER",
                                   "WIDEIN", text if R.random() < 0.6 else ""))
    # QDT: triple outputs.
    for vin, vrange in ((12, ""), (24, ""), (48, ""), (12, "9-18"), (24, "18-36"), (48, "36-72")):
        for vout in (12, 15):
            for watts in (15, 30):
                model = "QDT%02d-%02d%sT%02d" % (watts, vin, "W" if vrange else "", vout)
                main = amps(watts * 0.5, 5)
                aux = amps(watts * 0.25, vout)
                text = wrap("Triple output converter, +5 V at %s A and \u00b1%d V at %s A, %d W in all." %
                            (main, vout, aux, watts),
                            "The auxiliary outputs are post-regulated; the +5 V needs a 10% minimum load.")
                rows.append(dc_row(model, vin, vrange, [(5, main), (vout, aux), (-vout, aux)], watts,
                                   96 + watts // 15, efficiency(watts, 70), "Y", "QDTSER", "ISOLATN", text))
    # QDU: unregulated, low cost.
    for vin in (5, 12, 15, 24):
        for outs in ((5,), (12,), (15,), (12, -12), (15, -15)):
            for watts in (1, 2):
                code = ("S%02d" % outs[0]) if len(outs) == 1 else ("D%02d" % outs[0])
                model = "QDU%d-%02d%s" % (watts, vin, code)
                each = amps(watts / len(outs), abs(outs[0]))
                text = wrap("Unregulated %d W converter, output follows the input; %s." %
                            (watts, "single %s V" % vtext(outs[0]) if len(outs) == 1 else "dual \u00b1%d V" % outs[0]),
                            "Keep at least 10% load, or the output rises by up to 20%.")
                rows.append(dc_row(model, vin, "", [(v, each) for v in outs], watts, 100 + watts,
                                   70 + 5 * watts + R.randint(0, 3), "N", "QDUSER", "UNREG",
                                   text if R.random() < 0.5 else ""))
    return rows


# ---------------------------------------------------------------- consistency

MARKS = "UCVT"


def help_topics():
    """{topic name: its source lines} of every help source."""
    topics = {}
    for name in sorted(os.listdir(HELP_DIR)):
        if not name.endswith(".help"):
            continue
        with open(os.path.join(HELP_DIR, name), encoding="utf-8") as f:
            current = None
            for line in f.read().splitlines():
                m = re.match(r"topic (\S+)$", line)
                if m:
                    current = topics.setdefault(m.group(1), [])
                elif line == "end":
                    current = None
                elif current is not None:
                    current.append(line)
    return topics


def series_of(topic, models):
    """The models a series page describes: those whose number starts with its first three letters."""
    return [m for m in models if m["MODEL"].startswith(topic[:3])]


def condition(phrase):
    """The test of a model for a phrase of an approvals claim, or None for a phrase not understood."""
    m = re.fullmatch(r"on C versions and from (\d+) W", phrase)
    if m:
        return lambda r, n=int(m.group(1)): r["MODEL"].endswith("C") or int(r["WATTS"]) >= n
    m = re.fullmatch(r"from (\d+) W", phrase)
    if m:
        return lambda r, n=int(m.group(1)): int(r["WATTS"]) >= n
    m = re.fullmatch(r"up to (\d+) W", phrase)
    if m:
        return lambda r, n=int(m.group(1)): int(r["WATTS"]) <= n
    return {"on all models": lambda r: True, "on C versions": lambda r: r["MODEL"].endswith("C")}.get(phrase)


def check_approvals(topic, text, models, problems):
    """An approvals claim is clauses "LETTERS CONDITION" joined by "; " (no condition: every
    model): each letter named is marked exactly on the models the condition holds for; a
    letter not named is on none."""
    named = set()
    for clause in text.split("; "):
        m = re.fullmatch(r"([UCVT](?: [UCVT])*)(?: (.+))?", clause)
        letters = m.group(1).split() if m else []
        phrase = (m.group(2) or "on all models") if m else ""
        test = condition(phrase) if m else None
        if not letters or test is None:
            problems.append("%s: approvals clause '%s' is not 'LETTERS' or 'LETTERS on all models' (every "
                            "model), 'LETTERS from N W', 'LETTERS up to N W' or 'LETTERS on C versions [and from "
                            "N W]'" % (topic, clause))
            return
        for letter in letters:
            named.add(letter)
            for r in models:
                if (r["MARK_" + letter] == "Y") != test(r):
                    problems.append("%s says '%s %s' but %s has %s = %s" % (topic, letter, phrase, r["MODEL"],
                                                                         "MARK_" + letter, r["MARK_" + letter]))
    for letter in MARKS:
        if letter not in named:
            for r in models:
                if r["MARK_" + letter] == "Y":
                    problems.append("%s does not name %s but %s has it" % (topic, letter, r["MODEL"]))


def check_sample(ac, dc):
    """What the sample says in one place holds in the others:
    - a model whose HANDBOOK is a page number shows that page in its list row (PAGE), so the
      detail view's "Refer to page N" and the row agree;
    - a series page's title range "N to M W" is the lowest and highest WATTS of the series;
    - a series page's "Approvals" line agrees with every model's U C V T marks;
    - every topic that HANDBOOK, INFO1 or INFO2 names is in the help files.
    Returns the problems found, one line each."""
    problems = []
    topics = help_topics()
    for r in ac:
        hb = r["HANDBOOK"].strip()
        if hb.isdigit() and int(hb) > 0 and int(hb) != int(r["PAGE"]):
            problems.append("%s: list row page %s, detail \"Refer to page %s\"" % (r["MODEL"], r["PAGE"], hb))
    named = {r["HANDBOOK"] for r in ac} | {r["INFO1"] for r in dc} | {r["INFO2"] for r in dc}
    for name in sorted(n for n in named if n.strip() and not n.strip().isdigit()):
        if name not in topics:
            problems.append("topic %s is named by a model but is in no help file" % name)
    for topic, lines in sorted(topics.items()):
        models = series_of(topic, ac) if topic.startswith("QS") or topic.startswith("QL") else series_of(topic, dc)
        if not topic.endswith("SER"):
            continue
        if not models:
            problems.append("%s: a series page without models" % topic)
            continue
        for line in lines:
            m = re.search(r"·  ([\d.]+) to ([\d.]+) W\"$", line)
            if m and line.startswith("centre "):
                low = min(float(r["WATTS"]) for r in models)
                high = max(float(r["WATTS"]) for r in models)
                if (float(m.group(1)), float(m.group(2))) != (low, high):
                    problems.append("%s: title says %s to %s W, the models have %g to %g W" %
                                    (topic, m.group(1), m.group(2), low, high))
            m = re.match(r"\{1F\}Approvals\{17\} +(.*)$", line)
            if m:
                if topic.startswith("QD"):
                    problems.append("%s: DC/DC models have no approval marks" % topic)
                else:
                    check_approvals(topic, m.group(1), models, problems)
    return problems


def as_records(header, rows):
    return [dict(zip(header, row)) for row in rows]


def csv_text(header, rows):
    buf = io.StringIO()
    w = csv.writer(buf, lineterminator="\n")
    w.writerow(header)
    w.writerows(rows)
    return buf.getvalue()


def main(argv):
    check_only = argv[1:] == ["--check"]
    if argv[1:] and not check_only:
        print("usage: make_sample.py [--check]", file=sys.stderr)
        return 2
    ac, dc = ac_rows(), dc_rows()
    problems = check_sample(as_records(AC_HEADER, ac), as_records(DC_HEADER, dc))
    for p in problems[:50]:
        print("make_sample: " + p, file=sys.stderr)
    if len(problems) > 50:
        print("make_sample: and %d more" % (len(problems) - 50), file=sys.stderr)
    if problems:
        return 1
    status = 0
    for name, header, rows in (("AC.csv", AC_HEADER, ac), ("DC.csv", DC_HEADER, dc)):
        text = csv_text(header, rows)
        path = os.path.join(HERE, name)
        if check_only:
            with open(path, encoding="utf-8", newline="") as f:
                if f.read() != text:
                    print("make_sample: %s is not what make_sample.py writes: run it again" % name, file=sys.stderr)
                    status = 1
        else:
            with open(path, "w", encoding="utf-8", newline="") as f:
                f.write(text)
            print(name, len(rows), "models")
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
