"""Tavro from Python: fly a design, run a Monte Carlo, read, summarise and
tune, with the very code of Tavro's commands.

    import tavro
    f = tavro.fly("examples/builtin.toml", until=900)
    f.log["altitude_m"]                 # numpy array, the values of the log
    f.summary["orbit_at_burnout"]       # tavro-batch fly --summary's dict
    runs = tavro.mc("D.toml", runs=500, seed=1)   # the run file's lines, as dicts
    tavro.summary(runs)["sensitivity"]  # tavro-batch summary --json's dict
    tavro.dataframe(runs)               # pandas: a row per flight, a column per figure

Every function takes a design file's path (str or os.PathLike). What the
commands refuse raises tavro.Error with the command's message
("FILE:LINE: message"); a wrong argument raises ValueError with the
command line's message. Ctrl-C interrupts a flight or a run
(KeyboardInterrupt). A flight runs in the calling process (the model's
state is program-wide: one flight at a time); a Monte Carlo run and a
tuning solve use worker processes, as the commands do, and give the same
results as the commands for any number of them.
"""

import csv
import json
import os
import tempfile

import numpy

from . import _tavro

__all__ = ["Error", "Flight", "Runs", "LOG_COLUMNS", "fly", "mc", "read_runs", "summary", "dataframe", "check",
           "tune", "__version__"]

__version__ = _tavro.VERSION

Error = _tavro.Error
Error.__doc__ = """Bad data that a Tavro command refuses, with its message ("FILE:LINE: message")."""
Error.__module__ = "tavro"

#: The flight log's columns, each named with its unit, in the log's order.
LOG_COLUMNS = tuple(_tavro.LOG_COLUMNS)


class Flight:
    """One flight of tavro.fly.

    columns  -- the log's column names, with units (LOG_COLUMNS)
    log      -- dict: column name -> numpy float64 array, a value a step,
                each the number the log prints (one decimal)
    summary  -- dict: what tavro-batch fly --summary writes (burnout, the
                orbit at burnout, the maxima, the dropped stages, the end
                reason); its "log" is None (the log is in memory)

    A flight of an engineering design (model = "engineering") has the
    columns of its CSV log, each value the double its text reads as, and
    "event" as a list of text.
    """

    def __init__(self, columns, log, summary):
        self.columns = list(columns)
        self.log = log
        self.summary = summary

    def __len__(self):
        """The steps flown: the log's data lines."""
        return len(self.log[self.columns[0]]) if self.columns else 0

    def __repr__(self):
        return "<tavro.Flight of %d steps, ended by %s>" % (len(self), self.summary.get("end_reason"))


class Runs(list):
    """A Monte Carlo run's flights: a list of dicts, one per line of the run
    file, in index order (tavro.mc, tavro.read_runs).

    lines -- the lines' text, byte for byte the run file's (without newlines)
    path  -- the run file it was read from or written to, or None
    """

    def __init__(self, lines, path=None):
        super().__init__(json.loads(line) for line in lines)
        self.lines = list(lines)
        self.path = path

    def text(self):
        """The run file's bytes: every line with its newline."""
        return "".join(line + "\n" for line in self.lines)


def _path(design):
    return os.fspath(design)


def fly(design, until=None, steps=None, guided=False, max_steps=_tavro.FLY_DEFAULT_MAX_STEPS):
    """Fly a design file without a window, as tavro-batch fly does, and
    return a Flight.

    until      -- stop at the first step at which t >= until (s)
    steps      -- stop after this many steps
    guided     -- steer with the design's [guidance] table
    max_steps  -- stop a flight that has not ended after this many steps

    An engineering design (model = "engineering") flies on the engineering
    model as tavro-batch fly flies it: until and guided apply, steps does not.

    Without until or steps an orbiting flight stops one orbit after burnout;
    one that falls back stops by itself. The log is byte for byte the one
    tavro-batch fly writes; its values are those it prints.
    """
    if _tavro.is_engineering_design(_path(design)):
        return _fly_engineering(_path(design), until, steps, guided)
    columns, values, summary_text = _tavro.fly(_path(design), None if until is None else float(until),
                                               None if steps is None else int(steps), bool(guided), int(max_steps))
    return Flight(columns, dict(zip(columns, values)), json.loads(summary_text))


def _fly_engineering(design, until, steps, guided):
    """An engineering design (model = "engineering"): its CSV log read back,
    every number the double its text reads as; the "event" column as text."""
    if steps is not None:
        raise ValueError("fly: --steps is the teaching model's; an engineering flight takes until")
    with tempfile.TemporaryDirectory() as d:
        log_path, summary_path = os.path.join(d, "log.csv"), os.path.join(d, "summary.json")
        _tavro.fly_engineering(design, log_path, summary_path, None if until is None else float(until), bool(guided))
        with open(log_path, newline="") as f:
            rows = list(csv.reader(f))
        with open(summary_path) as f:
            summary = json.load(f)
    columns, rows = rows[0], rows[1:]
    log = {}
    for c, name in enumerate(columns):
        cells = [r[c] for r in rows]
        if name == "event":
            log[name] = cells
        else:
            log[name] = numpy.array([float(x) for x in cells], dtype=numpy.float64)
    summary["log"] = None  # in memory, not a file
    return Flight(columns, log, summary)


def _until_text(until):
    if isinstance(until, str):
        return until
    return repr(float(until))


def mc(design, runs, seed, jobs=None, until="impacts", guided=False, max_steps=_tavro.MC_DEFAULT_MAX_STEPS,
       output=None, resume=False):
    """A Monte Carlo run of a design's [dispersion], as tavro-batch mc does:
    a Runs, one dict per flight, equal to the run file's lines.

    runs, seed -- the flights and the seed: flight i's draws depend only on
                  the seed and i, so the result is the same for any jobs
    jobs       -- worker processes (default: every core)
    until      -- "impacts" (default), "burnout" or a time in s
    guided     -- steer every flight with the design's [guidance] table
    max_steps  -- cut a flight that has not ended after this many steps
    output     -- also keep the run file there (written as OUTPUT.part and
                  renamed when whole, as mc -o; an interrupted run leaves
                  the .part)
    resume     -- with output: finish the OUTPUT.part of a stopped run, byte
                  for byte (mc --resume)

    The lines are byte for byte those of tavro-batch mc with the same
    arguments (Runs.lines, Runs.text()).
    """
    if resume and output is None:
        raise ValueError("mc: --resume needs -o FILE (output=...)")
    with tempfile.TemporaryDirectory(prefix="tavro-mc-") as work:
        out = os.fspath(output) if output is not None else os.path.join(work, "runs.jsonl")
        _tavro.mc(_path(design), int(runs), int(seed), None if jobs is None else int(jobs), _until_text(until),
                  bool(guided), int(max_steps), out, bool(resume))
        lines, _ = _tavro.read_run_lines(out)
        return Runs(lines, out if output is not None else None)


def read_runs(path):
    """The flights of a run file (from tavro-batch mc or merge, or
    tavro.mc), checked as tavro-batch summary checks them (one run, every
    line's digest): a Runs. A cut last line is left out, as summary does."""
    path = _path(path)
    lines, _ = _tavro.read_run_lines(path)
    return Runs(lines, path)


def _line_of(flight):
    # A dict made or changed in Python: its line digested afresh, as mc
    # digests the lines it writes (every member of a flight line is still
    # checked where it is read).
    return _tavro.with_digest(json.dumps({k: v for k, v in flight.items() if k != "digest"}, separators=(",", ":")))


class _RunFile:
    """The run file of runs: its own path, or a temporary holding its lines."""

    def __init__(self, runs):
        self.runs = runs
        self.temp = None

    def __enter__(self):
        if isinstance(self.runs, (str, os.PathLike)):
            return _path(self.runs)
        if isinstance(self.runs, Runs) and self.runs.path is not None:
            return self.runs.path
        if isinstance(self.runs, Runs):
            text = self.runs.text()
        else:
            text = "".join(_line_of(f) + "\n" for f in self.runs)
        fd, self.temp = tempfile.mkstemp(prefix="tavro-runs-", suffix=".jsonl")
        with os.fdopen(fd, "w") as f:
            f.write(text)
        return self.temp

    def __exit__(self, *exc):
        if self.temp is not None:
            os.unlink(self.temp)


def summary(runs):
    """tavro-batch summary --json of a run: the dict with its results'
    statistics, the ellipses, the impact zones and the sensitivity of each
    result to the draws (docs/batch.md).

    runs -- a run file's path, a Runs (tavro.mc, tavro.read_runs), or a list
            of flight dicts
    """
    with _RunFile(runs) as path:
        text, _, _ = _tavro.summary(path)
    result = json.loads(text)
    if not isinstance(runs, (str, os.PathLike)):
        result["file"] = runs.path if isinstance(runs, Runs) else None
    return result


def summary_text(runs):
    """tavro-batch summary's text of a run (runs as for summary)."""
    with _RunFile(runs) as path:
        return _tavro.summary(path)[2]


def dataframe(runs):
    """A run as a pandas DataFrame: a row per flight, a column per figure,
    named as tavro-batch export names them ("inputs.stage_1_thrust_n",
    "orbit_at_burnout.periapsis_altitude_m", "stage_1.impact.downrange_m");
    every number exactly the run file's. Needs pandas.

    runs -- as for summary
    """
    import pandas
    with _RunFile(runs) as path, tempfile.TemporaryDirectory(prefix="tavro-csv-") as work:
        csv = os.path.join(work, "runs.csv")
        _tavro.export_csv(path, csv)
        return pandas.read_csv(csv, float_precision="round_trip")


def check(design):
    """tavro-design check --json of a design file: a dict with its errors,
    warnings and per-stage figures (masses, burn time, thrust-to-weight,
    ideal delta-v). A design with errors is a report, not an exception;
    a file that cannot be read is a report of that one error."""
    return json.loads(_tavro.check(_path(design)))


def tune(design, periapsis_km, apoapsis_km, tolerance_km=1.0, max_payload=False, jobs=None, seed=1, output=None,
         starts=None, evals=None):
    """tavro-tune --json: the pitch program that puts the design on the
    target orbit at burnout; a dict with "reached", the orbit reached or
    the closest, what is missing, and the tuned pitch rows.

    periapsis_km, apoapsis_km -- the target's altitudes (km)
    tolerance_km -- how close each apsis must come (km)
    max_payload  -- also find the largest payload that still gets there
    jobs         -- processes that fly starts, this one included (default: every core)
    seed         -- of the random start plans
    output       -- write the tuned design file there when reached (default: none)
    starts, evals -- local searches per solve, and flights of each (default: tavro-tune's)
    """
    return json.loads(_tavro.tune(_path(design), float(periapsis_km), float(apoapsis_km), float(tolerance_km),
                                  bool(max_payload), None if jobs is None else int(jobs), int(seed),
                                  "" if output is None else os.fspath(output), starts, evals))
