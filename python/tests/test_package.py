"""The tavro package against the commands it stands for: the same log
values, summaries, run files (byte for byte, for any number of workers),
statistics, CSV, check and tune results; errors as exceptions with the
commands' messages; Ctrl-C through a flight and a run."""

import json
import os
import signal
import subprocess
import sys
import textwrap
import threading

import pytest

import tavro

SOURCE = os.environ.get("TAVRO_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
BUILD = os.environ.get("TAVRO_BUILD", os.path.join(SOURCE, "build"))
BATCH = os.path.join(BUILD, "batch", "tavro-batch")
DESIGN = os.path.join(BUILD, "design", "tavro-design")
TUNE = os.path.join(BUILD, "tune", "tavro-tune")
EXAMPLES = os.path.join(SOURCE, "examples")
DISPERSED = os.path.join(SOURCE, "batch", "tests", "data", "builtin-dispersed.toml")


def run(*args, **kw):
    return subprocess.run(list(args), check=True, capture_output=True, text=True, **kw)


def log_values(path):
    """The log file's values, as float() reads the text of each."""
    with open(path) as f:
        header = f.readline()
        rows = [[float(v) for v in line.split(",")] for line in f]
    return header, rows


@pytest.mark.parametrize("design,args,kw", [
    ("builtin.toml", ["--steps", "30000"], {"steps": 30000}),
    ("sounding-rocket.toml", [], {}),
    ("two-stage-leo.toml", ["--until", "1500"], {"until": 1500}),
    ("winged-stage.toml", ["--steps", "5000"], {"steps": 5000}),
])
def test_fly_is_the_commands_flight(tmp_path, design, args, kw):
    path = os.path.join(EXAMPLES, design)
    run(BATCH, "fly", path, *args, "-o", str(tmp_path / "log.txt"), "--summary", str(tmp_path / "s.json"))
    header, rows = log_values(tmp_path / "log.txt")
    f = tavro.fly(path, **kw)
    assert f.columns == list(tavro.LOG_COLUMNS) and len(f.columns) == len(rows[0])
    assert len(f) == len(rows)
    for c, name in enumerate(f.columns):
        col = f.log[name]
        assert col.dtype.name == "float64" and col.shape == (len(rows),)
        # Every value is exactly the double the log's text reads as.
        assert col.tolist() == [r[c] for r in rows], name
    summary = json.load(open(tmp_path / "s.json"))
    assert f.summary["log"] is None
    summary["log"] = None
    assert f.summary == summary


@pytest.mark.parametrize("design,args,kw", [
    (os.path.join(EXAMPLES, "engineering", "sounding-rocket.toml"), [], {}),
    (os.path.join(EXAMPLES, "engineering", "two-stage-orbital.toml"), ["--guided", "--until", "600"],
     {"guided": True, "until": 600}),
])
def test_fly_of_an_engineering_design_is_the_commands_flight(tmp_path, design, args, kw):
    run(BATCH, "fly", design, *args, "-o", str(tmp_path / "log.csv"), "--summary", str(tmp_path / "s.json"))
    with open(tmp_path / "log.csv") as f:
        header = f.readline().rstrip("\n").split(",")
        rows = [line.rstrip("\n").split(",") for line in f]
    f = tavro.fly(design, **kw)
    assert f.columns == header and len(f) == len(rows) > 1
    for c, name in enumerate(f.columns):
        if name == "event":
            assert f.log[name] == [r[c] for r in rows]
        else:
            assert f.log[name].dtype.name == "float64"
            assert f.log[name].tolist() == [float(r[c]) for r in rows], name
    summary = json.load(open(tmp_path / "s.json"))
    summary["log"] = None
    assert f.summary == summary
    with pytest.raises(ValueError, match="--steps"):
        tavro.fly(design, steps=10)


def test_mc_of_an_engineering_design_is_the_run_file(tmp_path):
    design = os.path.join(SOURCE, "batch", "tests", "data", "engineering", "two-stage.toml")
    run(BATCH, "mc", design, "--runs", "6", "--seed", "3", "-j", "2", "-o", str(tmp_path / "runs.jsonl"), "--no-progress")
    runs = tavro.mc(design, 6, 3, jobs=1)
    with open(tmp_path / "runs.jsonl") as f:
        assert [json.loads(line) for line in f] == list(runs)
    assert all(r["run"]["model"] == "engineering" for r in runs)


def test_fly_guided_and_fly_again(tmp_path):
    # Guided, then unguided, in one process: the program-wide state is reset
    # for each flight.
    design = os.path.join(SOURCE, "examples", "two-stage-leo.toml")
    guided_design = tmp_path / "g.toml"
    text = open(design).read() + "\n[guidance]\nperiapsis_km = 300\napoapsis_km = 400\n"
    guided_design.write_text(text)
    checked = tavro.check(guided_design)
    if checked["errors"]:
        pytest.skip("the example takes no [guidance] table as written here: %s" % checked["errors"])
    run(BATCH, "fly", str(guided_design), "--guided", "--until", "2000", "-o", str(tmp_path / "g.txt"),
        "--summary", str(tmp_path / "g.json"))
    g = tavro.fly(guided_design, until=2000, guided=True)
    _, rows = log_values(tmp_path / "g.txt")
    assert g.log["altitude_m"].tolist() == [r[9] for r in rows]
    expected = json.load(open(tmp_path / "g.json"))
    expected["log"] = None
    assert g.summary == expected and "guidance" in g.summary
    plain = tavro.fly(design, until=2000)
    assert plain.summary["end_reason"] == "time" and "guidance" not in plain.summary


@pytest.mark.parametrize("jobs", [1, 2, 3])
def test_mc_is_the_run_file_byte_for_byte(tmp_path, jobs):
    out = tmp_path / "runs.jsonl"
    run(BATCH, "mc", DISPERSED, "--runs", "24", "--seed", "7", "-j", "2", "--until", "burnout", "-o", str(out))
    runs = tavro.mc(DISPERSED, runs=24, seed=7, jobs=jobs, until="burnout")
    assert runs.text() == out.read_text()
    assert [r["index"] for r in runs] == list(range(24))
    assert runs == [json.loads(line) for line in out.read_text().splitlines()]
    assert tavro.read_runs(out) == runs and tavro.read_runs(out).lines == runs.lines


def test_mc_time_rule_and_output(tmp_path):
    out = tmp_path / "kept.jsonl"
    runs = tavro.mc(DISPERSED, runs=5, seed=1, jobs=1, until=300, output=out)
    run(BATCH, "mc", DISPERSED, "--runs", "5", "--seed", "1", "-j", "1", "--until", "300", "-o", str(tmp_path / "c.jsonl"))
    assert out.read_text() == (tmp_path / "c.jsonl").read_text() == runs.text()
    assert runs.path == str(out) and runs[0]["run"]["until"] == "300"


def test_mc_resume_finishes_a_stopped_run(tmp_path):
    # A run stopped after its first 7 of 12 flights: the .part that mc
    # leaves (the whole file, cut back to 7 lines), finished by resume.
    whole = tavro.mc(DISPERSED, runs=12, seed=4, jobs=2, until="burnout")
    out = tmp_path / "runs.jsonl"
    part = tmp_path / "runs.jsonl.part"
    part.write_text("".join(line + "\n" for line in whole.lines[:7]))
    with pytest.raises(tavro.Error) as e:
        tavro.mc(DISPERSED, runs=12, seed=4, jobs=2, until="burnout", output=out)
    assert "holds flights of a stopped run" in str(e.value)
    resumed = tavro.mc(DISPERSED, runs=12, seed=4, jobs=2, until="burnout", output=out, resume=True)
    assert out.read_text() == whole.text() and resumed.lines == whole.lines and not part.exists()


def test_summary_dataframe_and_csv(tmp_path):
    out = tmp_path / "runs.jsonl"
    run(BATCH, "mc", DISPERSED, "--runs", "30", "--seed", "2", "-o", str(out))
    expected = json.loads(run(BATCH, "summary", str(out), "--json").stdout)
    runs = tavro.read_runs(out)
    assert tavro.summary(out) == expected
    assert tavro.summary(runs) == expected
    assert tavro.summary_text(out) == run(BATCH, "summary", str(out)).stdout
    # Dicts made in Python (their lines digested afresh) give the same figures.
    plain = [dict(r) for r in runs]
    from_dicts = tavro.summary(plain)
    assert from_dicts["results"] == expected["results"] and from_dicts["sensitivity"] == expected["sensitivity"]
    pandas = pytest.importorskip("pandas")
    df = tavro.dataframe(runs)
    assert isinstance(df, pandas.DataFrame) and len(df) == 30
    exported = pandas.read_csv(run(BATCH, "export", str(out)).stdout and str(_export(out, tmp_path)),
                               float_precision="round_trip")
    assert list(df.columns) == list(exported.columns)
    for i, r in enumerate(runs):
        assert df["orbit_at_burnout.periapsis_altitude_m"][i] == r["orbit_at_burnout"]["periapsis_altitude_m"]
        assert df["inputs.stage_1_thrust_n"][i] == r["inputs"]["stage_1_thrust_n"]
        assert df["stage_2.impact.downrange_m"][i] == r["dropped_stages"][1]["impact"]["downrange_m"]


def _export(out, tmp_path):
    csv = tmp_path / "runs.csv"
    run(BATCH, "export", str(out), "-o", str(csv))
    return csv


def test_check_and_tune(tmp_path):
    for name in ("builtin.toml", "two-stage-leo.toml"):
        path = os.path.join(EXAMPLES, name)
        assert tavro.check(path) == json.loads(run(DESIGN, "check", path, "--json").stdout)
    bad = tmp_path / "bad.toml"
    bad.write_text(open(os.path.join(EXAMPLES, "builtin.toml")).read().replace("isp_s = 281", "isp_s = -281"))
    report = tavro.check(bad)
    assert report["errors"] and report == json.loads(
        subprocess.run([DESIGN, "check", str(bad), "--json"], capture_output=True, text=True).stdout)
    path = os.path.join(EXAMPLES, "builtin.toml")
    args = ["--periapsis", "200", "--apoapsis", "200", "-j", "1", "--starts", "4", "--seed", "3"]
    cmd = json.loads(run(TUNE, path, *args, "--json", "-o", str(tmp_path / "t.toml")).stdout)
    res = tavro.tune(path, 200, 200, jobs=1, starts=4, seed=3, output=tmp_path / "p.toml")
    assert res["search"]["seconds"] > 0
    for d in (cmd, res):
        d["search"].pop("seconds")
        d.pop("output", None)
    assert res == cmd and res["reached"]
    assert (tmp_path / "p.toml").read_text() == (tmp_path / "t.toml").read_text()


@pytest.mark.parametrize("call,kind,message", [
    (lambda d: tavro.fly(d / "missing.toml"), tavro.Error, "missing.toml: cannot read it: No such file or directory"),
    (lambda d: tavro.fly("/dev/zero"), tavro.Error, "/dev/zero: line 1 holds a NUL byte: not a design file"),
    (lambda d: tavro.fly(d), tavro.Error, ": cannot read it: it is a folder, not a design file"),
    (lambda d: tavro.fly(os.path.join(EXAMPLES, "builtin.toml"), until=0), ValueError,
     "fly: --until must be a time above 0 s"),
    (lambda d: tavro.fly(os.path.join(EXAMPLES, "builtin.toml"), steps=0), ValueError, "fly: --steps must be 1 or more"),
    (lambda d: tavro.mc(os.path.join(EXAMPLES, "builtin.toml"), runs=2, seed=1), tavro.Error, "no [dispersion] table"),
    (lambda d: tavro.mc(DISPERSED, runs=2, seed=1, until="soon"), ValueError,
     "mc: --until must be impacts, burnout or a time above 0 s, not 'soon'"),
    (lambda d: tavro.mc(DISPERSED, runs=0, seed=1), ValueError, "mc: --runs must be 1 or more"),
    (lambda d: tavro.mc(DISPERSED, runs=2, seed=1, guided=True), tavro.Error, "--guided needs a [guidance] table"),
    (lambda d: tavro.read_runs(d / "none.jsonl"), tavro.Error, "none.jsonl: cannot read it"),
    (lambda d: tavro.tune(os.path.join(EXAMPLES, "builtin.toml"), 300, 200), ValueError,
     "the apoapsis must not be below the periapsis"),
])
def test_errors_are_exceptions_with_the_commands_messages(tmp_path, call, kind, message):
    with pytest.raises(kind) as e:
        call(tmp_path)
    assert message in str(e.value)


def test_an_edited_run_line_is_refused(tmp_path):
    out = tmp_path / "runs.jsonl"
    run(BATCH, "mc", DISPERSED, "--runs", "3", "--seed", "1", "--until", "burnout", "-o", str(out))
    lines = out.read_text().splitlines()
    lines[1] = lines[1].replace('"index":1', '"index":1 ')
    out.write_text("\n".join(lines) + "\n")
    expected = subprocess.run([BATCH, "summary", str(out)], capture_output=True, text=True).stderr.strip()
    for call in (tavro.read_runs, tavro.summary, tavro.dataframe):
        with pytest.raises(tavro.Error) as e:
            call(out)
        assert "tavro-batch: " + str(e.value) == expected


CHILD = textwrap.dedent("""
    import linecache, signal, sys, tavro
    # Ctrl-C raises KeyboardInterrupt, as at a prompt, even where the test
    # runner started this with SIGINT ignored (a background job).
    signal.signal(signal.SIGINT, signal.default_int_handler)
    print("flying", flush=True)
    try:
        if sys.argv[1] == "fly":
            tavro.fly(sys.argv[2], until=1e7, max_steps=10**9)
        else:
            tavro.mc(sys.argv[2], runs=10**6, seed=1, jobs=2, output=sys.argv[4])
        print("finished", flush=True)
    except KeyboardInterrupt as e:
        # Where it was raised: inside the library's call, or in Python code
        # around it.
        tb = e.__traceback__
        while tb.tb_next:
            tb = tb.tb_next
        inside = "_tavro." in linecache.getline(tb.tb_frame.f_code.co_filename, tb.tb_lineno)
        print("interrupted", "inside" if inside else "outside", flush=True)
    # The interpreter goes on: a flight after the interrupt.
    print(tavro.fly(sys.argv[3], steps=10).summary["steps"], flush=True)
""")

HANG_S = 120   # s: no answer from the child for this long is a hang (it is killed)
FLYING_TICKS = 30  # clock ticks of CPU (0.3 s at 100 a second): the child is in its flight's loop


def cpu_ticks(pid):
    """User and system CPU of a process, in clock ticks (/proc/PID/stat)."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return int(fields[11]) + int(fields[12])


@pytest.mark.parametrize("what,design", [("fly", os.path.join(EXAMPLES, "builtin.toml")), ("mc", DISPERSED)])
def test_ctrl_c_interrupts(tmp_path, what, design):
    # The flight or run would take an hour: only the interrupt ends it. The
    # signal is sent once the child is inside the library's call, as its own
    # progress shows (a flight's CPU time, a run's first lines in its .part:
    # its workers are at work); a hang is found by the generous watchdog
    # alone, never by a time measured.
    part = tmp_path / "runs.jsonl.part"
    child = subprocess.Popen([sys.executable, "-c", CHILD, what, design, os.path.join(EXAMPLES, "builtin.toml"),
                              str(tmp_path / "runs.jsonl")], stdout=subprocess.PIPE, text=True)
    watchdog = threading.Timer(HANG_S, child.kill)
    watchdog.start()
    try:
        assert child.stdout.readline().strip() == "flying"
        base = cpu_ticks(child.pid)
        if what == "mc":
            inside = lambda: part.exists() and part.stat().st_size > 0
        else:
            inside = lambda: cpu_ticks(child.pid) >= base + FLYING_TICKS
        while not inside():
            assert child.poll() is None, "the child ended before it was interrupted"
            threading.Event().wait(0.05)
        child.send_signal(signal.SIGINT)
        said = child.stdout.readline().split()
        assert said == ["interrupted", "inside"]
        out, _ = child.communicate()
        assert out.split() == ["10"]
        assert child.returncode == 0
        if what == "mc":
            # The run's lines so far stay in its .part, whole.
            assert part.exists() and part.read_text().endswith("\n")
    finally:
        watchdog.cancel()
        child.kill()
        child.wait()


def test_help_documents_the_surface():
    for name in ("fly", "mc", "read_runs", "summary", "dataframe", "check", "tune"):
        doc = getattr(tavro, name).__doc__
        assert doc and len(doc) > 80, name
    assert "Flight" in tavro.__doc__ or "fly" in tavro.__doc__
    import pydoc
    text = pydoc.render_doc(tavro, renderer=pydoc.plaintext)
    assert "tavro.Error" in text or "Error" in text
