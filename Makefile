# The two set-up commands of the README, and a few conveniences. `make help`
# lists every target with the text after the `## ` on its line.
JOBS ?= $(shell nproc)
FUZZ_SECONDS ?= 20
# No "Entering directory" lines from the makes below this one.
MAKEFLAGS += --no-print-directory
THIS_MAKEFILE := $(lastword $(MAKEFILE_LIST))

.PHONY: help run test deps deps-test deps-web deps-deb build release asan tsan bench format clean \
        pictures deb install

help: ## lists these targets, one line each
	@awk -F ':[^#]*## ' '/^[a-z][a-z0-9-]*:.*## / { printf "  %-12s %s\n", $$1, $$2 }' $(THIS_MAKEFILE)

# What the programs need to build and run; the tests need more, the web page
# and the Debian packages sets of their own.
deps: ## installs what the programs need to build and run (scripts/install-deps run)
	@scripts/install-deps run

deps-test: ## installs everything the tests and every other target need
	@scripts/install-deps test

deps-web: ## installs what the web page's build needs (Emscripten)
	@scripts/install-deps web

deps-deb: ## installs what the Debian packages' build and lintian need
	@scripts/install-deps deb

# The debug build with its tests and figure programs, in build/debug; run
# its tests with `ctest --preset debug` (-R NAME for some of them).
build: deps-test ## builds the debug preset in full in build/debug (then: ctest --preset debug)
	@cmake --preset debug >/dev/null
	@cmake --build --preset debug -j $(JOBS)

# The sanitizer builds, each built in full in its own folder and its tests
# run: every test under ASan + UBSan, the threaded ones (label threads) under
# TSan.
asan: deps-test ## builds the ASan + UBSan preset in build/asan and runs every test under it
	@cmake --preset asan >/dev/null
	@cmake --build --preset asan -j $(JOBS)
	@ctest --preset asan -j $(JOBS)

tsan: deps-test ## builds the TSan preset in build/tsan and runs the threaded tests under it
	@cmake --preset tsan >/dev/null
	@cmake --build --preset tsan -j $(JOBS)
	@ctest --preset tsan -j $(JOBS)

# The release build with its tests and figure programs.
release: deps-test ## builds the release preset in full in build/release
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# Builds the show (the release build of the programs alone, in
# build/programs) and runs it in this terminal.
run: deps ## builds the show (build/programs) and plays it in this terminal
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
test: deps-test ## runs every test, one line a stage, and the count of them all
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
fuzz: deps-test ## builds the fuzzers (build/fuzz) and runs each for FUZZ_SECONDS
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# Builds the core for aarch64 with the cross compiler and checks under
# qemu-user that the show's numbers are the same as on x86-64.
.PHONY: cross-check
cross-check: deps-test ## checks the show's numbers on aarch64 under qemu-user
	tests/digest/cross_check.sh $(JOBS)

# The Debian packages, built out of the tree (in build/deb/source) and
# copied to build/deb; lintian must find no error and no warning in them.
deb: deps-deb ## builds the Debian packages in build/deb and runs lintian on them
	@tests/package/build.sh $(JOBS)

# Installs the programs, their manual pages and the desktop's files under
# PREFIX (default /usr/local) from the release build of the programs.
PREFIX ?= /usr/local
install: deps ## installs the programs under PREFIX (default /usr/local)
	@cmake --preset programs -DCMAKE_INSTALL_PREFIX=$(PREFIX) >/dev/null
	@cmake --build --preset programs -j $(JOBS)
	@cmake --install build/programs

# Remakes the README's pictures: the GIF and the credits page from a
# recording of the show on the simulated PC (the recorder takes a fraction of
# a second), the two looks of the picture at 4:3 (sharp and crt) side by
# side, and the window at its prompt from the window's end-to-end test
# under Xvfb (half a minute).
pictures: deps-test ## remakes the README's pictures in docs/
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target intro-record
	@mkdir -p docs
	build/release/programs/intro-record/intro-record --gif docs/show.gif --png docs/credits.png
	@# The two looks at three times 720 x 540, the title at the prompt at 100 %:
	@# from lossless videos, a picture every refresh (fps=70) 4 s in.
	@for look in sharp crt; do \
	  build/release/programs/intro-record/intro-record --key-after 5 --aspect 4:3 --scale 3 \
	    --look $$look --video build/look-$$look.mkv && \
	  ffmpeg -v error -y -i build/look-$$look.mkv -vf "fps=70,crop=640:240:460:1150" -ss 4 \
	    -frames:v 1 docs/look-$$look.png && rm -f build/look-$$look.mkv || exit 1; \
	done
	@cmake --build --preset release -j $(JOBS) --target intro intro-window close_request
	WINDOW_PICTURE=$(CURDIR)/docs/window.png tests/e2e/window.sh build/release/programs/intro/intro \
	  build/release/programs/intro-record/intro-record build/release/front/window/close_request >/dev/null

# Remakes the README's video of the show and its poster (the last frame at
# 4:3), from one recording.
.PHONY: video
video: deps-test ## remakes the README's video and its poster in docs/
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target intro-record
	@mkdir -p docs
	build/release/programs/intro-record/intro-record --video docs/show.mp4 --scale 1 --aspect 4:3 \
	  --png docs/show-poster.png

# Remakes the README's two sounds of the show, the exact square wave and the
# PC speaker's, from the same recording.
.PHONY: sounds
sounds: deps-test ## remakes the README's two sounds in docs/
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target intro-record
	@mkdir -p docs
	build/release/programs/intro-record/intro-record --wav docs/show-exact.wav --speaker exact
	build/release/programs/intro-record/intro-record --wav docs/show-speaker.wav --speaker speaker

# Builds the web page with Debian's emscripten into build/web/site: index.html,
# intro-web.js and intro-web.wasm, all that a static web host needs.
.PHONY: web
web: deps-web ## builds the web page in build/web/site, and in one file as build/web/intro.html
	@cmake --preset web >/dev/null
	@cmake --build --preset web -j $(JOBS)

# Measures every figure in one run on this machine (the release build, about
# two minutes) and writes BENCHMARKS.md beside each goal.
bench: deps-test ## measures every figure and rewrites BENCHMARKS.md (release build)
	@scripts/bench

format: ## runs clang-format on every C++ file git knows of
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean: ## removes build/
	rm -rf build
