# The two set-up commands of the README, and a few conveniences.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20
# No "Entering directory" lines from the makes below this one.
MAKEFLAGS += --no-print-directory

.PHONY: run test deps deps-test build release asan tsan bench format clean pictures deb install

# What the programs need to build and run; the tests need more.
deps:
	@scripts/install-deps run

deps-test:
	@scripts/install-deps test

# The release build with its tests and figure programs.
release: deps-test
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# Builds the show (the release build of the programs alone, in
# build/programs) and runs it in this terminal.
run: deps
	@cmake --preset programs >/dev/null
	@cmake --build --preset programs -j $(JOBS) --target intro
	@build/programs/programs/intro/intro

# Runs every test, one line for each stage: the normal build, the ASan+UBSan
# build, the threaded tests under TSan, the release build in full, the
# aarch64 cross check, the fuzzers, the web page in headless Chromium, and
# the Debian package built, checked by
# lintian, unpacked and run. It goes on through every stage and fails at
# the end if any failed; the last line is the count of them all. Each
# stage's log is in build/ (the line says where when it fails).
TEST_STAGES := debug web asan tsan release cross-check fuzz package
test: deps-test
	@rm -rf build/test-results
	@started=$$(date +%s); \
	scripts/test-stage preset debug $(JOBS) ctest; \
	scripts/test-stage web $(JOBS); \
	scripts/test-stage preset asan $(JOBS) ctest; \
	scripts/test-stage preset tsan $(JOBS) ctest; \
	scripts/test-stage preset release $(JOBS); \
	scripts/test-stage cross-check $(JOBS); \
	scripts/test-stage fuzz $(JOBS) $(FUZZ_SECONDS); \
	scripts/test-stage package $(JOBS); \
	STAGES="$(TEST_STAGES)" scripts/test-stage summary $$(($$(date +%s) - started))

# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for
# FUZZ_SECONDS on a copy of its seed corpus in build/fuzz; any finding fails.
.PHONY: fuzz
fuzz: deps-test
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# Builds the core for aarch64 with the cross compiler and checks under
# qemu-user that the show's numbers are the same as on x86-64.
.PHONY: cross-check
cross-check: deps-test
	tests/digest/cross_check.sh $(JOBS)

# The Debian packages, built out of the tree (in build/deb/source) and
# copied to build/deb; lintian must find no error and no warning in them.
deb: deps-test
	@tests/package/build.sh $(JOBS)

# Installs the programs, their manual pages and the desktop's files under
# PREFIX (default /usr/local) from the release build of the programs.
PREFIX ?= /usr/local
install: deps
	@cmake --preset programs -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build --preset programs -j $(JOBS)
	@cmake --install build/programs

# Remakes the README's pictures: the GIF and the credits page from a
# recording of the show on the simulated PC (the recorder takes a fraction of
# a second), and the window at its prompt from the window's end-to-end test
# under Xvfb (half a minute).
pictures: deps-test
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target intro-record
	@mkdir -p docs
	build/release/programs/intro-record/intro-record --gif docs/show.gif --png docs/credits.png
	@cmake --build --preset release -j $(JOBS) --target intro intro-window close_request
	WINDOW_PICTURE=$(CURDIR)/docs/window.png tests/e2e/window.sh build/release/programs/intro/intro \
	  build/release/programs/intro-record/intro-record build/release/front/window/close_request >/dev/null

# Remakes the README's two sounds of the show, the exact square wave and the
# PC speaker's, from the same recording.
.PHONY: sounds
sounds: deps-test
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target intro-record
	@mkdir -p docs
	build/release/programs/intro-record/intro-record --wav docs/show-exact.wav --speaker exact
	build/release/programs/intro-record/intro-record --wav docs/show-speaker.wav --speaker speaker

# Builds the web page with Debian's emscripten into build/web/site: index.html,
# intro-web.js and intro-web.wasm, all that a static web host needs.
.PHONY: web
web: deps-test
	@cmake --preset web >/dev/null
	@cmake --build --preset web -j $(JOBS)

# Measures every figure in one run on this machine (the release build, about
# two minutes) and writes BENCHMARKS.md beside each goal.
bench: deps-test
	@scripts/bench

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
