#!/usr/bin/env bash
# Installs what a make target needs; quick when everything is there already.
#
#   scripts/install-deps.sh demo     the build toolchain and what the module builds against
#   scripts/install-deps.sh test     that, and what the C++ and Python tests and benchmarks need
#   scripts/install-deps.sh parser   the parser generator (ANTLR 4 and its Java runtime), only
#                                    to regenerate the committed parser (make parser)
#
# PY names the Python interpreter (default python3). The Python packages go where
# scripts/python-env.sh says: into PY itself, or, when PY is externally managed (Debian's own
# python3 is: its pip refuses system-wide installs), into the project's virtual environment
# .venv, made here the first time.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
what=${1:-demo}
PY=${PY:-python3}

# fmt, xxHash and date/tz are compiled into the module (third_party/), so they are needed to
# build only; the module itself needs ICU, the C++ runtime and, at run time, tzdata.
DEMO_APT=(g++ cmake ninja-build libfmt-dev libxxhash-dev libicu-dev tzdata)
TEST_APT=(libgtest-dev libgmock-dev zlib1g-dev liblmdb-dev libsqlite3-dev libbenchmark-dev)
PARSER_APT=(antlr4)
# scikit-build-core builds the module for `pip install` (make demo).
DEMO_PIP=(scikit-build-core)
# pytest runs the Python tests; the Arrow consumers read query_arrow results in them;
# kuzu is imported before lumora in one of them (it carries its own parser runtime);
# numpy (with pandas) generates the benchmarks' graphs.
TEST_PIP=(pytest pyarrow polars pandas duckdb kuzu)

case $what in
  demo) apt_packages=("${DEMO_APT[@]}"); pip_packages=("${DEMO_PIP[@]}") ;;
  test) apt_packages=("${DEMO_APT[@]}" "${TEST_APT[@]}"); pip_packages=("${DEMO_PIP[@]}" "${TEST_PIP[@]}") ;;
  parser) apt_packages=("${PARSER_APT[@]}"); pip_packages=() ;;
  *) echo "usage: $0 demo|test|parser" >&2; exit 2 ;;
esac

# Installs the Debian packages of "$@" that are missing.
apt_install() {
  local missing=() p
  for p in "$@"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
  done
  [ ${#missing[@]} -gt 0 ] || return 0
  echo "installing: ${missing[*]}"
  local sudo=""
  [ "$(id -u)" -eq 0 ] || sudo="sudo"
  # A fresh machine has never fetched the package lists.
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q >/dev/null ||
    $sudo env DEBIAN_FRONTEND=noninteractive apt-get update -q
  $sudo env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
}

command -v "$PY" >/dev/null 2>&1 || apt_install python3
if [ ${#pip_packages[@]} -gt 0 ]; then
  # Building the module needs the interpreter's headers: Debian ships its own Python's apart.
  if ! "$PY" -c 'import os, sys, sysconfig; sys.exit(not os.path.isfile(os.path.join(sysconfig.get_path("include"), "Python.h")))'; then
    if [ "$("$PY" -c 'import sys; print(sys.base_prefix)')" = /usr ]; then
      apt_packages+=("python$("$PY" -c 'import sys; print("%d.%d" % sys.version_info[:2])')-dev")
    else
      echo "warning: $PY has no Python.h; the module cannot be built against it" >&2
    fi
  fi
fi
apt_install "${apt_packages[@]}"
[ ${#pip_packages[@]} -gt 0 ] || exit 0

PYTHON=$("$root/scripts/python-env.sh" "$PY")
if [ "$PYTHON" = "$root/.venv/bin/python3" ]; then
  if [ ! -x "$PYTHON" ]; then
    echo "$PY is externally managed (its pip refuses system-wide installs): making the virtual environment .venv"
    # Debian keeps `python3 -m venv` (its ensurepip) in a package of its own.
    if ! "$PY" -c 'import ensurepip, venv' 2>/dev/null; then
      apt_install "python$("$PY" -c 'import sys; print("%d.%d" % sys.version_info[:2])')-venv"
    fi
    rm -rf "$root/.venv"
    "$PY" -m venv "$root/.venv"
  fi
  echo "Python packages and lumora go into the virtual environment .venv ($PY is externally managed)"
fi

pip_missing=()
for p in "${pip_packages[@]}"; do
  "$PYTHON" -c "import ${p//-/_}" 2>/dev/null || pip_missing+=("$p")
done
if [ ${#pip_missing[@]} -gt 0 ]; then
  echo "pip installing into $PYTHON: ${pip_missing[*]}"
  "$PYTHON" -m pip install -q --root-user-action=ignore "${pip_missing[@]}"
fi
