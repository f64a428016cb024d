# The two set-up commands of the README, and a few conveniences.
JOBS ?= $(shell nproc)

.PHONY: run test deps build release asan tsan bench format clean pictures

deps:
	@scripts/install-deps

release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# Builds the show and runs it in this terminal.
run: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target intro
	@build/release/programs/intro/intro

# Runs every test: the normal build, then the ASan+UBSan build, then the
# threaded tests under TSan.
test: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)
	cmake --preset tsan
	cmake --build --preset tsan -j $(JOBS)
	ctest --preset tsan -j $(JOBS)
	$(MAKE) --no-print-directory fuzz

# Builds the libFuzzer targets (clang, ASan + UBSan) and runs each for
# FUZZ_SECONDS on a copy of its seed corpus in build/fuzz; any finding fails.
.PHONY: fuzz
FUZZ_SECONDS ?= 20
fuzz: deps
	cmake --preset fuzz
	cmake --build --preset fuzz -j $(JOBS) --target fuzzers
	fuzz/run.sh build/fuzz $(FUZZ_SECONDS)

# Remakes the README's pictures from a recording of the show on the
# simulated PC (the recorder takes a fraction of a second).
pictures: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS) --target intro-record
	@mkdir -p docs
	build/release/programs/intro-record/intro-record --gif docs/show.gif --png docs/credits.png

# Builds the web page with Debian's emscripten into build/web/site: index.html,
# intro-web.js and intro-web.wasm, all that a static web host needs.
.PHONY: web
web: deps
	@cmake --preset web >/dev/null
	@cmake --build --preset web -j $(JOBS)

# Measures every figure in one run on this machine (the release build, about
# two minutes) and writes BENCHMARKS.md beside each goal.
bench: deps
	@scripts/bench

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
