"""The quick start that `make demo` runs works end to end and prints the right answers."""

import os
import subprocess
import sys

QUICKSTART = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir, "examples", "quickstart.py")


def test_quickstart_prints_its_answers_and_keeps_them_in_the_file(tmp_path):
    path = tmp_path / "social.db"
    run = subprocess.run([sys.executable, QUICKSTART, str(path)], capture_output=True, text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    out = run.stdout
    for expected in [
        "loaded 10 people\n",
        "loaded 12 friendships",
        "{'name': 'Ada', 'age': 36, 'city': 'London'}",
        # Grace knows Barbara and Frances, oldest first.
        "{'friend': 'Barbara', 'age': 38, 'since': 2005}\n   {'friend': 'Frances', 'age': 33, 'since': 2010}",
        "{'city': 'Boston', 'people': 2, 'mean_age': 35.5}",
        # Donald ends three two-hop paths: via Barbara (reached from Grace and Niklaus) and via John.
        "{'name': 'Donald', 'paths': 3}",
        "'chain': ['Katherine', 'Ada', 'Grace', 'Barbara', 'Niklaus'], 'hops': 4",
        "marked 3 people as senior",
        "'properties_set': 3",
        "Arrow table: 12 rows",
        "earliest friendship: [{'a': 'Edsger', 'b': 'Niklaus', 'since': 1970}]",
        f"reopened {path}: 10 people",
    ]:
        assert expected in out, f"{expected!r} not in:\n{out}"
    # The callback stops the stream after the third row.
    streamed = out.split("The first three people, streamed:\n")[1].split("\n\n")[0].splitlines()
    assert len(streamed) == 3 and all(line.startswith("   {'name': ") for line in streamed)
