# The two commands for a fresh machine: `make run` and `make test`.
BUILD_DIR ?= build
BUILD_TYPE ?= RelWithDebInfo
CMAKE_FLAGS ?=

FRONT_SOURCES := $(shell find front/src front/static -type f 2>/dev/null) \
  $(wildcard front/package-lock.json front/svelte.config.js front/vite.config.ts front/tsconfig.json)

.PHONY: all deps front native build test run bench format clean install package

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
	cd front && NORVANE_BUILD_DIR=$(abspath $(BUILD_DIR)) npm run bench

format:
	find core_engine platform src packaging -name '*.cpp' -o -name '*.h' | xargs clang-format -i
	cd front && npx prettier --write .

# Per-user install by default; registers the norvane: link scheme when the
# desktop tools are there.
PREFIX ?= $(HOME)/.local

install: build
	install -Dm755 $(BUILD_DIR)/norvane $(DESTDIR)$(PREFIX)/bin/norvane
	install -d $(DESTDIR)$(PREFIX)/share/applications
	sed 's|^Exec=norvane |Exec=$(PREFIX)/bin/norvane |' packaging/norvane.desktop \
	  > $(DESTDIR)$(PREFIX)/share/applications/norvane.desktop
	install -Dm644 packaging/icons/norvane.svg \
	  $(DESTDIR)$(PREFIX)/share/icons/hicolor/scalable/apps/norvane.svg
	@if command -v update-desktop-database >/dev/null; then \
	  update-desktop-database -q $(DESTDIR)$(PREFIX)/share/applications || true; fi
	@if [ -z "$(DESTDIR)" ] && command -v xdg-mime >/dev/null; then \
	  xdg-mime default norvane.desktop x-scheme-handler/norvane || true; fi

# The Debian package, from a tree of its own with the default (release)
# options: no test programs, no benchmarks, no test-only settings.
PACKAGE_DIR ?= build-package

package: deps front
	cmake -S . -B $(PACKAGE_DIR) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DNORVANE_BUILD_TESTS=OFF -DNORVANE_BUILD_BENCH=OFF $(CMAKE_FLAGS) -DNORVANE_TEST_HOOKS=OFF
	cmake --build $(PACKAGE_DIR) --target norvane norvane_package_docs
	cd $(PACKAGE_DIR) && cpack -G DEB
	@ls $(PACKAGE_DIR)/norvane_*.deb

clean:
	rm -rf $(BUILD_DIR) $(PACKAGE_DIR) front/build front/.svelte-kit
