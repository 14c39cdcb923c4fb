# The two commands for a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=

FRONT_SOURCES := $(shell find front/src front/static -type f 2>/dev/null) \
  $(wildcard front/package-lock.json front/svelte.config.js front/vite.config.ts front/tsconfig.json)

.PHONY: all deps front native build test run bench format clean

all: build

deps:
	@scripts/install-deps

front/build/index.html: $(FRONT_SOURCES) | deps
	cd front && npm run build
	@touch $@

front: deps front/build/index.html

$(BUILD_DIR)/build.ninja:
	cmake -S . -B $(BUILD_DIR) -G Ninja -DCMAKE_BUILD_TYPE=$(BUILD_TYPE) $(CMAKE_FLAGS)

native: deps front $(BUILD_DIR)/build.ninja
	cmake --build $(BUILD_DIR)

build: deps front native

test: build
	@scripts/run-tests

run: build
	@scripts/run-app

bench: build
	@for b in $(BUILD_DIR)/bench/*; do [ -x "$$b" ] && "$$b"; done; true

format:
	find core_engine platform src -name '*.cpp' -o -name '*.h' | xargs clang-format -i
	cd front && npx prettier --write .

clean:
	rm -rf $(BUILD_DIR) front/build front/.svelte-kit
