# SPDX-License-Identifier: GPL-3.0-or-later
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
BUILD_TYPE ?= Release
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
# Paths relative to the checkout in ccache's keys: every clone shares the objects.
export CCACHE_BASEDIR ?= $(CURDIR)

.PHONY: all deps configure build app test run bench install clean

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

run: app
	@scripts/run-vantrel $(BUILD_DIR)

bench: build
	@scripts/install-deps --bench
	cmake --build $(BUILD_DIR) -j $(JOBS) --target benches
	@for b in $(BUILD_DIR)/bench/bench_*; do echo "== $$b"; $$b; done

install: build
	cmake --install $(BUILD_DIR) --prefix $(PREFIX)

clean:
	rm -rf $(BUILD_DIR)
