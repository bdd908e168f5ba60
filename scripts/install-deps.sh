#!/usr/bin/env bash
# Installs what the build and the tests need; quick when everything is there already.
set -euo pipefail

APT_PACKAGES=(
  g++ cmake ninja-build pkg-config
  libfmt-dev libxxhash-dev libgtest-dev libgmock-dev libicu-dev
  antlr4
  libhowardhinnant-date-dev tzdata zlib1g-dev
  liblmdb-dev libsqlite3-dev libbenchmark-dev
)

missing=()
for p in "${APT_PACKAGES[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q 'install ok installed' || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  echo "installing: ${missing[*]}"
  SUDO=""
  [ "$(id -u)" -eq 0 ] || SUDO="sudo"
  export DEBIAN_FRONTEND=noninteractive
  # A fresh machine has never fetched the package lists.
  $SUDO apt-get update -q >/dev/null || $SUDO apt-get update -q
  $SUDO apt-get install -y -q --no-install-recommends "${missing[@]}" >/dev/null
fi

PY=${PYTHON:-python3}
# pytest runs the Python tests; the Arrow consumers read query_arrow results in them;
# kuzu is imported before lumora in one of them (it carries its own parser runtime);
# scikit-build-core builds the module for `pip install` (make demo).
PIP_PACKAGES=(pytest pyarrow polars pandas duckdb kuzu scikit-build-core)
pip_missing=()
for p in "${PIP_PACKAGES[@]}"; do
  "$PY" -c "import ${p//-/_}" 2>/dev/null || pip_missing+=("$p")
done
if [ ${#pip_missing[@]} -gt 0 ]; then
  echo "pip installing: ${pip_missing[*]}"
  "$PY" -m pip install -q "${pip_missing[@]}"
fi
