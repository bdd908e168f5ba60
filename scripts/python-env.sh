#!/usr/bin/env bash
# Prints the Python interpreter that pip installs into and the Python tests run on, given the
# one asked for ($1, default python3): that one itself (its full path) when it is a virtual
# environment's or accepts installs, otherwise the project's virtual environment .venv
# (scripts/install-deps.sh makes it). A system python3 marked externally managed, as Debian's
# is, refuses installs: pip reads the marker file EXTERNALLY-MANAGED in its standard library
# directory, outside a virtual environment, and so does this. Changes nothing.
set -euo pipefail

py=${1:-python3}
venv_python="$(cd "$(dirname "$0")/.." && pwd)/.venv/bin/python3"
if ! command -v "$py" >/dev/null 2>&1; then
  echo "$py"  # not there yet: install-deps.sh installs python3
  exit 0
fi
"$py" - "$venv_python" <<'PY'
import os
import sys
import sysconfig

in_venv = sys.prefix != sys.base_prefix
managed = os.path.isfile(os.path.join(sysconfig.get_path("stdlib"), "EXTERNALLY-MANAGED"))
print(sys.argv[1] if managed and not in_venv else sys.executable)
PY
