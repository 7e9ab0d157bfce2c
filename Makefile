# Velt: `make run` and `make test` do everything, set-up included, on a fresh Debian 12.
SHELL := /bin/bash
.DEFAULT_GOAL := help
JOBS ?= $(shell nproc)
export NODE_PATH := /usr/share/nodejs
export VELT_SHARED_DIR := $(shell bash tools/shared-dir.sh)
# Build settings: where the desktop build finds its server (make run starts one there) and the
# application identifier. The web deployment build uses the page's own origin.
VELT_PORT ?= 8420
export VELT_PORT
export VELT_SERVER_ORIGIN ?= http://127.0.0.1:$(VELT_PORT)
export VELT_APP_ID ?= app.velt.desktop

BUILD := build
ASAN := build/asan
WASM := build/wasm
CMAKE_FLAGS ?=

.PHONY: help setup native native-asan wasm wasm-test web build windows run test test-core test-wasm test-web \
        test-e2e test-host test-host-windows test-server bench fuzz screenshots clean

help:
	@echo "make run    build what is stale, start the reference server and the desktop host"
	@echo "make test   install what is missing, build, run every test suite"
	@echo "make windows  the Windows host and its installer (build/windows/velt-host.exe, velt-setup.exe)"
	@echo "make screenshots  every screen the shots scripts make, into build/screenshots (or SHOTS=dir)"
	@echo "finer: test-core test-wasm test-web test-e2e test-host test-host-windows test-server bench fuzz"

setup:
	@bash tools/setup.sh

# The host embeds web/dist-desktop, so the web build comes before either native build.
native: web
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELT_SHARED_DIR=$(VELT_SHARED_DIR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(BUILD) -j$(JOBS)

native-asan: web
	@cmake -S . -B $(ASAN) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELT_SANITIZE=ON -DVELT_SHARED_DIR=$(VELT_SHARED_DIR) $(CMAKE_FLAGS) >/dev/null
	@cmake --build $(ASAN) -j$(JOBS)

wasm: setup
	@bash tools/build-wasm.sh $(WASM)

# The test build of the module (raw MLS exports for the interop tests), beside the product
# in the same build folder; never shipped.
wasm-test: wasm
	@bash tools/build-wasm-test.sh $(WASM)

web: wasm
	@bash tools/build-web.sh

# The Windows host, cross-compiled with mingw-w64; the native build supplies the asset-table
# generator and the web build the assets.
WINDOWS := build/windows
windows: native
	@bash tools/build-windows.sh $(WINDOWS) $(BUILD)

build: native windows

test-core: native-asan
	@ctest --test-dir $(ASAN) -R '^velt_' --output-on-failure -j$(JOBS)

# The module through its facade in Node (with the MLS interop against ts-mls on the test build
# of the module), and the crypto suite itself built to wasm: the module must compute what the
# native build computes.
test-wasm: wasm wasm-test
	@cd web && npx vitest run --config vitest.wasm.config.ts
	@bash tools/test-wasm-crypto.sh

test-web: wasm
	@cd web && npx vitest run

test-server: native-asan
	@bash server/tests/run.sh $(ASAN)

test-host: native-asan
	@bash desktop/host/tests/run.sh $(ASAN)

# The Windows host's tests and its installer under Wine (the generator from the test build).
test-host-windows: native-asan
	@bash tools/build-windows.sh $(WINDOWS) $(ASAN)
	@bash desktop/host/platform/windows/tests/run.sh $(WINDOWS)

# The end-to-end run uses the sanitized server of the test build, so nothing builds twice.
test-e2e: native-asan wasm-test
	@cd web && VELT_BIN=$(CURDIR)/$(ASAN)/bin npx vitest run --config vitest.e2e.config.ts

# Every suite runs even when an earlier one fails; the summary at the end says which failed.
test: setup
	@failed=""; \
	for t in test-core test-wasm test-web test-server test-host test-host-windows test-e2e; do \
	  echo "=== $$t"; $(MAKE) --no-print-directory $$t || failed="$$failed $$t"; \
	done; \
	if [ -n "$$failed" ]; then echo "make test: FAILED:$$failed"; exit 1; fi; \
	echo "make test: all suites passed"

# Every screenshot of the shots scripts (onboarding, chats, dialogs in each width, theme and
# language), against the server of the test build, into a folder outside git.
SHOTS ?= $(BUILD)/screenshots
screenshots: native-asan
	@mkdir -p $(SHOTS)
	@cd web && VELT_BIN=$(CURDIR)/$(ASAN)/bin VELT_SHOTS=$(abspath $(SHOTS)) npx vitest run --config vitest.shots.config.ts
	@echo "screenshots: $$(ls $(SHOTS) | wc -l) files in $(SHOTS)"

# Only the two programs it starts (the server, and the host where it can be built), no tests.
run: web
	@cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DVELT_SHARED_DIR=$(VELT_SHARED_DIR) $(CMAKE_FLAGS) >/dev/null
	@targets=velt-server; \
	if cmake --build $(BUILD) --target help | grep -q '^\.\.\. velt-host$$'; then targets="$$targets velt-host"; fi; \
	cmake --build $(BUILD) -j$(JOBS) --target $$targets
	@bash tools/run.sh $(BUILD)

bench: setup
	@bash tools/bench.sh

fuzz: setup
	@bash tools/fuzz.sh

clean:
	rm -rf build web/dist web/dist-desktop
