"""A write that fails for want of room leaves the handle failed; dropping it releases the file at
once, and the file opens again with every commit before the failure."""

import json
import subprocess
import sys

import pytest

# Runs in a fresh interpreter: file writes past the size limit fail with EFBIG (SIGXFSZ ignored).
SCENARIO = r"""
import json, os, resource, signal, sys
import lumora

path, in_session = sys.argv[1], sys.argv[2] == "session"
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)
db = lumora.Database.open(path)
db.execute("CREATE (:Kept)")
soft, hard = resource.getrlimit(resource.RLIMIT_FSIZE)
resource.setrlimit(resource.RLIMIT_FSIZE, (os.path.getsize(path) + 256 * 1024, hard))
seen = {"errors": []}
def attempt(cypher, params=None):
    try:
        db.execute(cypher, params)
    except lumora.Error as e:
        seen["errors"].append(f"{type(e).__name__}: {e}")
big = ("UNWIND range(1, 20) AS i CREATE (:Big {s: $blob})", {"blob": "x" * 8000})
if in_session:
    db.execute("BEGIN")
    while not seen["errors"]:
        attempt(*big)
    attempt("ROLLBACK")  # ends the failed session
    attempt("BEGIN")
    attempt(*big)
else:
    while len(seen["errors"]) < 2:
        attempt(*big)
resource.setrlimit(resource.RLIMIT_FSIZE, (soft, hard))
del db  # the only reference: released here, not at exit
again = lumora.Database.open(path)
again.execute("CREATE (:After)")
seen["labels"] = again.execute("MATCH (n) WHERE NOT n:Big RETURN labels(n)[0] AS l ORDER BY l")
print(json.dumps(seen))
"""


@pytest.mark.parametrize("mode", ["auto_commit", "session"])
def test_dropping_a_failed_database_releases_the_file_at_once(tmp_path, mode):
    run = subprocess.run([sys.executable, "-c", SCENARIO, str(tmp_path / "g.lumora"), mode], capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    seen = json.loads(run.stdout)
    first, *later = seen["errors"]
    assert first.startswith("OperationalError: ") and "File too large" in first
    # The handle stays failed: nothing more is written through it.
    assert later and all(e.startswith("OperationalError: ") and "Previous I/O error occurred" in e for e in later)
    assert seen["labels"] == [{"l": "After"}, {"l": "Kept"}]
