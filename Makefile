# Set-up and test entry points; see README.md.
JOBS ?= $(shell nproc)
CTEST_FLAGS = --output-on-failure -j $(JOBS) --timeout 600

PY ?= python3
PYTEST = $(PY) -m pytest -q -p no:cacheprovider lumora/tests

.PHONY: deps build build-asan test test-cpp test-py test-asan test-py-asan test-tsan test-install demo clean

deps:
	@PYTHON=$(PY) scripts/install-deps.sh

build/release/build.ninja:
	cmake -S . -B build/release -G Ninja -DCMAKE_BUILD_TYPE=Release

build/asan/build.ninja:
	cmake -S . -B build/asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=address,undefined \
	  -DLUMORA_BUILD_BENCH=OFF -DLUMORA_BUILD_EXAMPLES=OFF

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
	cmake -S . -B build/tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DLUMORA_SANITIZE=thread
	cmake --build build/tsan -j $(JOBS)
	TSAN_OPTIONS=halt_on_error=1 ctest --test-dir build/tsan $(CTEST_FLAGS) -R '$(TSAN_TESTS)'

# `pip install .` from a fresh clone of HEAD into a new virtual environment,
# then an import from outside the tree (slow: a whole build; not part of `make test`).
test-install: deps
	scripts/check_pip_install.sh

# Every test: the optimised build (C++, then Python), then the sanitizer build (C++, then Python).
test: test-cpp test-py test-asan test-py-asan

# Installs the module into $(PY) with pip (its build tree, build/wheel, is kept,
# so a second run only rebuilds what changed), then runs the quick start from
# outside the source tree against the installed module.
demo: deps
	CMAKE_BUILD_PARALLEL_LEVEL=$(JOBS) $(PY) -m pip install -q --no-build-isolation \
	  --root-user-action=ignore -C build-dir=build/wheel .
	cd "$${TMPDIR:-/tmp}" && $(PY) $(CURDIR)/examples/quickstart.py

clean:
	rm -rf build
