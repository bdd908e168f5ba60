#!/usr/bin/env bash
# Checks that `pip install .` builds and installs the module from a clean
# checkout of HEAD: a fresh clone is installed into a new virtual environment,
# then imported and used from outside the source tree.
set -euo pipefail

PY=${PYTHON:-python3}
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
git clone -q "$(git rev-parse --show-toplevel)" "$work/src"
"$PY" -m venv "$work/venv"
"$work/venv/bin/python" -m pip install -q "$work/src"
cd "$work"
"$work/venv/bin/python" - <<'PY'
import lumora
db = lumora.Database.in_memory()
assert db.execute("BEGIN") == [] and db.execute("ROLLBACK") == []
assert [row["plan"] for row in db.execute("EXPLAIN MATCH (n) RETURN n")]
print("pip install . works:", lumora.__file__)
PY
