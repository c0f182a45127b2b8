# Sonwick: `make run` starts the app with the reference service and demo
# data; `make test` runs every test. Both install what they need first.
BUILD_DIR := build/cmake

.PHONY: run test setup ui native build bench clean

setup:
	@scripts/setup.sh

ui: setup
	@npm run --silent build

native: ui
	@cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	@cmake --build $(BUILD_DIR)

build: native

run: build
	@scripts/run.sh

test: build
	@scripts/test.sh

clean:
	rm -rf build
