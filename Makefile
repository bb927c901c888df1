# The two commands a newcomer needs: `make test` and `make run ARGS="..."`.
# Both install what is missing on a Debian 12 machine, configure and build.
PRESET ?= asan
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: deps configure build test stress run bench format clean

deps:
	@bash scripts/install-deps.sh

$(BUILD_DIR)/build.ninja:
	cmake --preset $(PRESET)

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# Every test, once under UTC and once under a zone with daylight saving.
test: build
	cd $(BUILD_DIR) && TZ=UTC ctest --output-on-failure -j $(JOBS) --timeout 900
	cd $(BUILD_DIR) && TZ=Europe/Berlin ctest --output-on-failure -j $(JOBS) --timeout 900

# The long race, kill and fuzz rounds (each test's full round count; `make test` runs a short
# version of each). A test joins by using fennrow::test::StressRounds and matching STRESS_TESTS.
STRESS_TESTS ?= TCrashSafety
stress: build
	cd $(BUILD_DIR) && FENNROW_STRESS=1 ctest --output-on-failure -j $(JOBS) --timeout 3600 -R '$(STRESS_TESTS)'

# The command-line runner over the given arguments: make run ARGS="--simulate --details ~/Photos"
# (an optimised build without the sanitizers: it is the program a user runs)
run:
	@$(MAKE) --no-print-directory PRESET=release build >/dev/null
	@build/release/fennrow-cli $(ARGS)

bench:
	$(MAKE) PRESET=release build
	bash bench/run.sh

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
