# Set-up and test entry points; see README.md.
JOBS ?= $(shell nproc)
CTEST_FLAGS = --output-on-failure -j $(JOBS) --timeout 600

# PY: the Python interpreter asked for. PYTHON: the one pip installs into and the Python
# tests run on, PY itself or, where PY is externally managed (Debian's own python3), the
# project's virtual environment .venv (see scripts/python-env.sh; evaluated when a recipe runs,
# after the dependency step has made .venv).
PY ?= python3
PYTHON = $(shell scripts/python-env.sh $(PY))
PYTEST = $(PYTHON) -m pytest -q -p no:cacheprovider lumora/tests

.PHONY: deps deps-demo build build-asan test test-cpp test-py test-asan test-py-asan test-tsan test-install demo parser clean

# What the tests and benchmarks need, besides what the module needs (deps-demo).
deps:
	@PY=$(PY) scripts/install-deps.sh test

deps-demo:
	@PY=$(PY) scripts/install-deps.sh demo

build/release/build.ninja:
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release -DPython3_EXECUTABLE=$(PYTHON)

build/asan/build.ninja:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=address,undefined \
	  -DLUMORA_BUILD_BENCH=OFF -DLUMORA_BUILD_EXAMPLES=OFF -DPython3_EXECUTABLE=$(PYTHON)

build: deps build/release/build.ninja
	cmake --build build/release -j $(JOBS)

build-asan: deps build/asan/build.ninja
	cmake --build build/asan -j $(JOBS)

test-cpp: build
	ctest --test-dir build/release $(CTEST_FLAGS)

# The Python tests against the module of the optimised build, in place.
test-py: build
	PYTHONPATH=$(CURDIR)/build/release/lumora $(PYTEST)

test-asan: build-asan
	ASAN_OPTIONS=detect_leaks=1:abort_on_error=0 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
	  ctest --test-dir build/asan $(CTEST_FLAGS)

# The Python tests again, against the sanitizer build's module. The interpreter
# itself is not instrumented, so the ASan runtime is preloaded (it must come
# first), with the C++ runtime: the interpreter does not load it, and ASan's
# exception interceptor fails on the first throw unless it is there from the
# start. Leak checking is off: the interpreter keeps objects until exit by
# design. Memory that stays reachable but grows, which no leak checker sees,
# is caught by the C++ tests that repeat an operation and compare the heap.
test-py-asan: build-asan
	LD_PRELOAD="$$($(CXX) -print-file-name=libasan.so) $$($(CXX) -print-file-name=libstdc++.so)" \
	  ASAN_OPTIONS=detect_leaks=0:abort_on_error=0 \
	  UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 PYTHONPATH=$(CURDIR)/build/asan/lumora $(PYTEST)

# The multi-threaded tests under ThreadSanitizer (not part of `make test`): every
# test that starts a thread matches one of these names.
TSAN_TESTS = Stress|Concurrent|Thread|Writer|PoisonMutex|CommitTest|ReadersAreNotBlocked|RandIsInUnitInterval|ExecEntry|ExecGuard
test-tsan: deps
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=thread -DPython3_EXECUTABLE=$(PYTHON)
	cmake --build build/tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan $(CTEST_FLAGS) -R '$(TSAN_TESTS)'

# `pip install .` from a fresh clone of HEAD into a new virtual environment,
# then an import from outside the tree (slow: a whole build; not part of `make test`).
test-install: deps
	PYTHON=$(PY) scripts/check_pip_install.sh

# Every test: the optimised build (C++, then Python), then the sanitizer build (C++, then Python).
test: test-cpp test-py test-asan test-py-asan

# Installs the module into $(PYTHON) with pip (its build tree, build/wheel, is kept,
# so a second run only rebuilds what changed), then runs the quick start from
# outside the source tree against the installed module.
demo: deps-demo
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PYTHON) -m pip install -q --no-build-isolation \
	  --root-user-action=ignore --config-settings=build-dir=build/wheel .
	cd "$${TMPDIR:-/tmp}" && $(PYTHON) $(CURDIR)/examples/quickstart.py
	@echo; echo "lumora is installed for $(PYTHON)"
	@if [ "$(PYTHON)" = "$(CURDIR)/.venv/bin/python3" ]; then \
	  echo "(the project's virtual environment: run .venv/bin/python3 your_script.py, or . .venv/bin/activate first)"; fi

# Regenerates the committed parser (lumora-query/src/parser/generated/) from the grammar;
# installs the ANTLR tool and its Java runtime first. Neither the build nor the tests need it.
parser:
	@PY=$(PY) scripts/install-deps.sh parser
	scripts/generate_parser.sh

clean:
	rm -rf build
