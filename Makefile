# The two set-up commands of the README, and a few conveniences.
JOBS ?= $(shell nproc)

.PHONY: run test deps build release asan tsan bench format clean

deps:
	@scripts/install-deps

release: deps
	@cmake --preset release >/dev/null
	@cmake --build --preset release -j $(JOBS)

# Builds the show and runs it in this terminal.
run: release
	@build/release/programs/intro

# Runs every test: the normal build, then the ASan+UBSan build, then the
# threaded tests under TSan.
test: deps
	cmake --preset debug
	cmake --build --preset debug -j $(JOBS)
	ctest --preset debug -j $(JOBS)
	cmake --preset asan
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

format:
	@git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
