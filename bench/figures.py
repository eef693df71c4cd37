#!/usr/bin/env python3
"""The figures of one benchmark run, kept in a tab-separated file (see timing.sh), and
their report: each command's mean ± σ, and ratios and differences of means with their
spread propagated from the two σ (independent runs assumed).

Lines of the file (the last line of a kind and label counts):
  time  LABEL MEAN SD USER SYSTEM RUNS   seconds; SD is "nan" after a single run
  peak  LABEL KIB WALL USER SYSTEM       one run under /usr/bin/time -v
  note  LABEL TEXT                       shown after the command's row

Usage: figures.py FILE COMMAND ARGS...
  add-hyper JSON                 the results of one hyperfine run (-n names as labels)
  add-peak LABEL TIMELOG         a /usr/bin/time -v log; prints its wall seconds
  add-single LABEL               the peak run taken as the only timed run
  note LABEL TEXT
  table [LABEL...]               every command measured (or those named), in order
  ratio A B [TEXT]               "A / B = r ± σ"
  cpu-ratio A B [TEXT]           the ratio of the CPU times (user + system; hyperfine
                                 gives their means only, so no spread)
  minus A B [TEXT]               "A − B = d ± σ ms"
  idle A [TEXT]                  A's wall time against its CPU time (user + system)
  per A COUNT WHAT [TEXT]        A's mean per item ("µs per file")
  ratio-per A NA B NB [TEXT]     (A / NA) / (B / NB): the ratio of the means per item
  merge NAME:FILE...             the time lines of other files, labels as "NAME: LABEL"
"""
import json
import math
import re
import sys


def load(path):
    times, peaks, notes, order = {}, {}, {}, []
    try:
        lines = open(path, encoding="utf-8").read().splitlines()
    except FileNotFoundError:
        lines = []
    for line in lines:
        f = line.split("\t")
        if len(f) < 3:
            continue
        kind, label = f[0], f[1]
        if label not in order:
            order.append(label)
        if kind == "time" and len(f) >= 7:
            times[label] = dict(mean=float(f[2]), sd=float(f[3]), user=float(f[4]),
                                system=float(f[5]), runs=int(f[6]))
        elif kind == "peak" and len(f) >= 6:
            peaks[label] = dict(kib=int(f[2]), wall=float(f[3]), user=float(f[4]), system=float(f[5]))
        elif kind == "note":
            notes[label] = f[2]
    return times, peaks, notes, order


def append(path, *fields):
    with open(path, "a", encoding="utf-8") as h:
        h.write("\t".join(str(x) for x in fields) + "\n")


def clean(label):
    return label.replace("\t", " ").replace("\n", " ")


def add_hyper(path, json_path):
    for r in json.load(open(json_path))["results"]:
        sd = r.get("stddev")
        sd = float("nan") if sd is None else sd
        append(path, "time", clean(r["command"]), r["mean"], sd, r["user"], r["system"], len(r["times"]))


def wall_seconds(text):
    # "h:mm:ss" or "m:ss.cc"
    return sum(float(x) * 60 ** i for i, x in enumerate(reversed(text.strip().split(":"))))


def add_peak(path, label, log):
    v = {}
    for line in open(log, encoding="utf-8", errors="replace"):
        m = re.match(r"^\s*(.+?): (.*)$", line)
        if m:
            v[m.group(1)] = m.group(2)
    wall = wall_seconds(v["Elapsed (wall clock) time (h:mm:ss or m:ss)"])
    append(path, "peak", clean(label), int(v["Maximum resident set size (kbytes)"]), wall,
           float(v["User time (seconds)"]), float(v["System time (seconds)"]))
    print("%.2f" % wall)


def need(times, label):
    if label not in times:
        sys.exit("figures.py: no time measured for " + label)
    return times[label]


def pm(value, sd):
    """"value ± sd": two decimals, more (up to five) while the spread's first digit or
    the value's second significant digit would not show."""
    places = 2
    while places < 5 and (
        (math.isfinite(sd) and 0 < sd < 0.5 * 10 ** -places)
        or (value != 0 and abs(value) < 10 ** (1 - places))
    ):
        places += 1
    if not math.isfinite(sd):
        return "%.*f (1 run: spread unknown)" % (places, value)
    return "%.*f ± %.*f" % (places, value, places, sd)


def table(path, labels):
    times, peaks, notes, order = load(path)
    labels = labels or [l for l in order if l in times or l in peaks]
    width = max([len(l) for l in labels] + [34])
    print("%-*s %9s %8s %8s %9s %6s" % (width, "", "mean s", "± σ s", "CPU s", "peak MiB", "runs"))
    for l in labels:
        t, p = times.get(l), peaks.get(l)
        cells = ["%9.4f" % t["mean"] if t else "%9s" % "-",
                 ("%8.4f" % t["sd"] if math.isfinite(t["sd"]) else "%8s" % "-") if t else "%8s" % "-",
                 "%8.4f" % (t["user"] + t["system"]) if t else "%8s" % "-",
                 "%9.1f" % (p["kib"] / 1024) if p else "%9s" % "-",
                 "%6d" % t["runs"] if t else "%6s" % "-"]
        note = "   " + notes[l] if l in notes else ""
        print("%-*s %s%s" % (width, l, " ".join(cells), note))


def ratio(path, a, b, text, na=1, nb=1):
    times = load(path)[0]
    ta, tb = need(times, a), need(times, b)
    r = (ta["mean"] / na) / (tb["mean"] / nb)
    rel = math.hypot(ta["sd"] / ta["mean"], tb["sd"] / tb["mean"])
    text = "   " + text if text else ""
    if na == 1 and nb == 1:
        print("%s / %s = %s%s" % (a, b, pm(r, r * rel), text))
    else:
        print("per item, (%s / %d) / (%s / %d) = %s%s" % (a, na, b, nb, pm(r, r * rel), text))


def cpu_ratio(path, a, b, text):
    times = load(path)[0]
    ta, tb = need(times, a), need(times, b)
    ca, cb = ta["user"] + ta["system"], tb["user"] + tb["system"]
    print("CPU: %s / %s = %.2f (%.1f ms / %.1f ms)%s"
          % (a, b, ca / cb, ca * 1000, cb * 1000, "   " + text if text else ""))


def merge(path, sources):
    for source in sources:
        name, _, other = source.partition(":")
        for label, t in load(other)[0].items():
            append(path, "time", "%s: %s" % (name, label), t["mean"], t["sd"], t["user"],
                   t["system"], t["runs"])


def minus(path, a, b, text):
    times = load(path)[0]
    ta, tb = need(times, a), need(times, b)
    d = (ta["mean"] - tb["mean"]) * 1000
    sd = math.hypot(ta["sd"], tb["sd"]) * 1000
    print("%s − %s = %s ms%s" % (a, b, pm(d, sd), "   " + text if text else ""))


def idle(path, a, text):
    t = need(load(path)[0], a)
    cpu = t["user"] + t["system"]
    sd = "± %.1f" % (t["sd"] * 1000) if math.isfinite(t["sd"]) else "(1 run)"
    print("%s: wall %.1f %s ms, CPU (user + system) %.1f ms, wall − CPU = %.1f ms%s"
          % (a, t["mean"] * 1000, sd, cpu * 1000, (t["mean"] - cpu) * 1000, "   " + text if text else ""))


def per(path, a, count, what, text):
    t = need(load(path)[0], a)
    n = int(count)
    if n <= 0:
        print("%s: no %s" % (a, what))
        return
    sd = "± %.1f" % (t["sd"] / n * 1e6) if math.isfinite(t["sd"]) else "(1 run)"
    print("%s: %.1f %s µs per %s (%d)%s" % (a, t["mean"] / n * 1e6, sd, what, n, "   " + text if text else ""))


def main():
    if len(sys.argv) < 3:
        sys.exit(__doc__)
    path, cmd, args = sys.argv[1], sys.argv[2], sys.argv[3:]
    opt = lambda i: args[i] if len(args) > i else ""
    if cmd == "add-hyper":
        add_hyper(path, args[0])
    elif cmd == "add-peak":
        add_peak(path, args[0], args[1])
    elif cmd == "add-single":
        p = load(path)[1].get(args[0])
        if not p:
            sys.exit("figures.py: no run of " + args[0])
        append(path, "time", clean(args[0]), p["wall"], "nan", p["user"], p["system"], 1)
    elif cmd == "note":
        append(path, "note", clean(args[0]), clean(args[1]))
    elif cmd == "table":
        table(path, args)
    elif cmd == "ratio":
        ratio(path, args[0], args[1], opt(2))
    elif cmd == "cpu-ratio":
        cpu_ratio(path, args[0], args[1], opt(2))
    elif cmd == "ratio-per":
        ratio(path, args[0], args[2], opt(4), int(args[1]), int(args[3]))
    elif cmd == "merge":
        merge(path, args)
    elif cmd == "minus":
        minus(path, args[0], args[1], opt(2))
    elif cmd == "idle":
        idle(path, args[0], opt(1))
    elif cmd == "per":
        per(path, args[0], args[1], args[2], opt(3))
    else:
        sys.exit(__doc__)


if __name__ == "__main__":
    main()
