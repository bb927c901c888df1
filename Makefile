# The two commands a newcomer needs: `make test` and `make run ARGS="..."`.
# Both install what is missing on a Debian 12 machine, configure and build.
PRESET ?= asan
BUILD_DIR := build/$(PRESET)
JOBS ?= $(shell nproc)

.PHONY: deps configure build test tsan stress run package bench format clean

deps:
	@bash scripts/install-deps.sh

build/%/build.ninja:
	cmake --preset $*

configure: deps $(BUILD_DIR)/build.ninja

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

# Every test, once under UTC and once under a zone with daylight saving (where each test program
# also runs with all its tests in one process); then the tests of the parts that run threads
# (platform layer, item, engine) under ThreadSanitizer, one process each.
test: build tsan
	cd $(BUILD_DIR) && TZ=UTC ctest --output-on-failure -j $(JOBS) --timeout 900 -LE one-process
	cd $(BUILD_DIR) && TZ=Europe/Berlin ctest --output-on-failure -j $(JOBS) --timeout 900
	TZ=Europe/Berlin ctest --preset tsan -j $(JOBS)

# The ThreadSanitizer build of those tests, in build/tsan.
tsan: deps build/tsan/build.ninja
	cmake --build --preset tsan -j $(JOBS)

# The long race, kill and fuzz rounds (each test's full round count; `make test` runs a short
# version of each). A test joins by using fennrow::test::StressRounds and matching STRESS_TESTS.
STRESS_TESTS ?= TCrashSafety|TRace|TRewriteRace|TUndoProperty|CliUndoKill|TRunJournalKill|TReplaceRace
stress: build
	cd $(BUILD_DIR) && FENNROW_STRESS=1 ctest --output-on-failure -j $(JOBS) --timeout 3600 -R '$(STRESS_TESTS)'

# The window, with the given files and folders dropped on it: make run ARGS="~/Photos"
# (an optimised build without the sanitizers: it is the program a user runs). Without a display it
# says so; build/release/fennrow-cli runs the same engine from a terminal.
RUN_PRESET ?= release
run:
	@$(MAKE) --no-print-directory PRESET=$(RUN_PRESET) build >/dev/null
	@build/$(RUN_PRESET)/fennrow $(if $(strip $(ARGS)),--drop $(ARGS))

# The Debian package of the optimised build, its dependencies computed from the programs:
# build/release/fennrow_<version>_amd64.deb, for `sudo apt install ./build/release/fennrow_*.deb`.
package:
	@$(MAKE) --no-print-directory PRESET=release build
	cd build/release && cpack -G DEB

bench:
	$(MAKE) PRESET=release build
	bash bench/run.sh

format:
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
