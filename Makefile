# SPDX-License-Identifier: GPL-3.0-or-later
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# Paths relative to the checkout in ccache's keys: every clone shares the objects.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: all deps configure build app test run bench install clean sanitize-asan sanitize-tsan

all: build

deps:
	@scripts/install-deps

configure: deps
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

build: configure
	cmake --build $(BUILD_DIR) -j $(JOBS)

# The application alone: what `make run` needs, without the tests and benchmarks.
app: configure
	cmake --build $(BUILD_DIR) -j $(JOBS) --target vantrel

# The user journeys drive the real program on X servers of their own; they run after the unit
# tests, on a quieter machine.
test: build
	cd $(BUILD_DIR) && ctest --output-on-failure --timeout 300 -j $(JOBS) -LE journey
	cd $(BUILD_DIR) && ctest --output-on-failure --timeout 300 -j $(JOBS) -L journey -LE random-input
	cd $(BUILD_DIR) && ctest --output-on-failure --timeout 300 -L random-input

# Sanitizer runs: too slow for `make test` and CI, run by hand after changes to threads, locks or
# memory handling. Each has a build folder of its own; every entry of the suppression files in
# tests/sanitizers/ names the library it is for and why. FIXTURES is where the fixture files are
# (a git worktree is not beside them).
FIXTURES ?= $(CURDIR)/../shared/fixtures
SANITIZERS := $(CURDIR)/tests/sanitizers
JOURNEY_SEED ?= 131
JOURNEY_SECONDS ?= 600
# The programs send standard error into their own log, so reports go to files named
# <build>/sanitizer-reports/<sanitizer>.<pid>.
ASAN_ENV := ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:log_path=$(CURDIR)/build-asan/sanitizer-reports/asan \
  LSAN_OPTIONS=suppressions=$(SANITIZERS)/lsan.supp:print_suppressions=0 \
  UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1:suppressions=$(SANITIZERS)/ubsan.supp:log_path=$(CURDIR)/build-asan/sanitizer-reports/ubsan
TSAN_ENV := TSAN_OPTIONS=halt_on_error=1:second_deadlock_stack=1:suppressions=$(SANITIZERS)/tsan.supp:log_path=$(CURDIR)/build-tsan/sanitizer-reports/tsan

# $(call sanitizer_build,<build folder>,<CMake option that turns the sanitizer on>)
define sanitizer_build
cmake -S . -B $(1) -G Ninja -DCMAKE_BUILD_TYPE=Release -D$(2)=ON -DVANTREL_BUILD_BENCH=OFF \
  -DVANTREL_FIXTURES_DIR=$(abspath $(FIXTURES))
cmake --build $(1) -j $(JOBS)
mkdir -p $(1)/sanitizer-reports
endef

# AddressSanitizer, its leak checker and UBSan: the unit tests, then the random-input journey
# (JOURNEY_SECONDS long, seed JOURNEY_SEED) on the instrumented program.
sanitize-asan: deps
	$(call sanitizer_build,build-asan,VANTREL_SANITIZE)
	cd build-asan && $(ASAN_ENV) ctest --output-on-failure --timeout 900 -j $(JOBS) -LE journey
	$(ASAN_ENV) VANTREL_JOURNEY_SEED=$(JOURNEY_SEED) VANTREL_JOURNEY_RANDOM_SECONDS=$(JOURNEY_SECONDS) \
	  python3 tests/Journeys/journeys.py --app build-asan/src/App/vantrel --fixtures $(FIXTURES) \
	  --out build-asan/tests/Journeys/artifacts random

# ThreadSanitizer: the unit tests.
sanitize-tsan: deps
	$(call sanitizer_build,build-tsan,VANTREL_TSAN)
	cd build-tsan && $(TSAN_ENV) ctest --output-on-failure --timeout 900 -j $(JOBS) -LE journey

run: app
	@scripts/run-vantrel $(BUILD_DIR)

bench: build
	@scripts/install-deps --bench
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benches
	@status=0; for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b || status=1; done; exit $$status

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR)
