# Sonwick: `make run` starts the app with the reference service and demo
# data; `make test` runs every test. Both install what they need first.
BUILD_DIR := build/cmake

.PHONY: run test setup ui native fuzz build bench clean package

setup:
	@scripts/setup.sh

ui: setup
	@npm run --silent build

native: ui
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR)

# The sheet reader's libFuzzer targets, built with clang; `make test` runs
# them briefly from their corpus.
FUZZ_DIR := build/fuzz
fuzz: ui
	@CC=clang CXX=clang++ cmake -S . -B $(FUZZ_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSONWICK_FUZZ=ON >/dev/null
	@cmake --build $(FUZZ_DIR) --target csv_reader_fuzzer sheet_apply_fuzzer

build: native

run: build
	@scripts/run.sh

# The Debian package of the desktop app (build/cmake/sonwick_*.deb).
package: native
	@cd $(BUILD_DIR) && cpack -G DEB >/dev/null && ls -1 $(CURDIR)/$(BUILD_DIR)/sonwick_*.deb

test: build fuzz package
	@scripts/test.sh

clean:
	rm -rf build
