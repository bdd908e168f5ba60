"""The quick start that `make demo` runs, and the README's ten-line example, work end to end,
print the right answers, and do so again when run a second time."""

import os
import re
import subprocess
import sys

ROOT = os.path.join(os.path.dirname(__file__), os.pardir, os.pardir)
QUICKSTART = os.path.join(ROOT, "examples", "quickstart.py")


def run_python(args, cwd):
    run = subprocess.run([sys.executable, *args], capture_output=True, text=True, timeout=120, cwd=cwd)
    assert run.returncode == 0, run.stderr
    return run.stdout


def test_quickstart_prints_its_answers_and_keeps_them_in_the_file(tmp_path):
    path = tmp_path / "social.db"
    # A second run over the first one's file starts afresh and prints the same.
    outs = [run_python([QUICKSTART, str(path)], tmp_path) for _ in range(2)]
    out = outs[0]
    assert outs[1] == out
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


def test_readme_example_prints_what_it_says_twice(tmp_path):
    with open(os.path.join(ROOT, "README.md"), encoding="utf-8") as readme:
        text = readme.read()
    section = text.split("## In ten lines", 1)[1].split("\n## ", 1)[0]
    code = re.search(r"```python\n(.*?)```", section, re.S).group(1)
    # The comment under the print is the line it prints.
    expected = re.search(r"print\(.*\)\n# (.*)\n", code).group(1)
    for _ in range(2):  # in the same directory, where a file database would be left behind
        assert run_python(["-c", code], tmp_path).splitlines() == [expected]
