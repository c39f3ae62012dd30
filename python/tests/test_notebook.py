"""examples/tavro.ipynb run from top to bottom, as a user runs it from
examples/, against the package in the build tree: every cell without an
error, and the figures it prints as the package gives them."""

import os

import pytest

nbformat = pytest.importorskip("nbformat")
nbclient = pytest.importorskip("nbclient")

import tavro

SOURCE = os.environ.get("TAVRO_SOURCE", os.path.join(os.path.dirname(__file__), "..", ".."))
NOTEBOOK = os.path.join(SOURCE, "examples", "tavro.ipynb")
CELL_TIMEOUT_S = 600  # s: a cell that gives nothing for this long hangs


def outputs_text(cell):
    parts = []
    for out in cell.get("outputs", []):
        if "text" in out:
            parts.append(out["text"])
        parts.append(out.get("data", {}).get("text/plain", ""))
    return "".join(parts)


def test_notebook_runs_top_to_bottom(tmp_path):
    nb = nbformat.read(NOTEBOOK, as_version=4)
    assert all(not c.get("outputs") for c in nb.cells if c.cell_type == "code"), "stored without outputs"
    env_backend = os.environ.get("MPLBACKEND")
    os.environ["MPLBACKEND"] = "Agg"
    try:
        nbclient.NotebookClient(nb, timeout=CELL_TIMEOUT_S, kernel_name="python3",
                                resources={"metadata": {"path": os.path.join(SOURCE, "examples")}}).execute()
    finally:
        if env_backend is None:
            del os.environ["MPLBACKEND"]
        else:
            os.environ["MPLBACKEND"] = env_backend
    text = [outputs_text(c) for c in nb.cells if c.cell_type == "code"]
    for c in nb.cells:
        for out in c.get("outputs", []):
            assert out.get("output_type") != "error", out
    # The flight it prints is tavro.fly's.
    f = tavro.fly(os.path.join(SOURCE, "examples", "builtin.toml"), until=1500)
    assert "burnout at t = %.1f s" % f.summary["burnout"]["time_s"] in "".join(text)
    assert "500 flights;" in "".join(text)
    # The last cell names the periapsis' driver: stage 1's thrust.
    assert text[-1].startswith("The periapsis follows stage_1_thrust_n most")
