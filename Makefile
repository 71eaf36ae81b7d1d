# make run  - install what is missing, build, start Varnu
# make test - install what is missing, build, run every suite (host, interface, end to end)
# make build - the executable, with the interface embedded, at build/varnu

SHELL := /bin/bash
.DEFAULT_GOAL := build

BUILD_DIR ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

APT_PACKAGES := build-essential cmake pkg-config git \
	libwebkit2gtk-4.1-dev libbrotli-dev nlohmann-json3-dev libsqlite3-dev libgtest-dev \
	sqlite3 xvfb xauth webkit2gtk-driver xdotool imagemagick clang libclang-rt-14-dev

.PHONY: deps apt-deps npm-deps ui host build run test test-host test-ui test-e2e test-fuzz bench clean

deps: apt-deps npm-deps

apt-deps:
	@missing=""; for p in $(APT_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if ! command -v node >/dev/null 2>&1; then missing="$$missing nodejs npm"; fi; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

node_modules/.package-lock.json: package.json package-lock.json
	npm ci --no-audit --no-fund
	@touch $@

npm-deps: node_modules/.package-lock.json

dist/varnu/index.html: npm-deps $(shell find ui assets public -type f 2>/dev/null) angular.json tsconfig.json tsconfig.app.json
	npx ng build --configuration production
	@touch $@

ui: dist/varnu/index.html

host: ui
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD_DIR) -j $(JOBS)

build: deps host

run: build
	./$(BUILD_DIR)/varnu

test-host: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-ui: deps
	npx ng test --watch=false

test-e2e: build
	node tests/e2e/run.mjs

test-fuzz: deps ui
	cmake -S . -B $(BUILD_DIR)-fuzz -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_C_COMPILER=clang \
	  -DVARNU_TESTS=OFF -DVARNU_FUZZ=ON >/dev/null
	cmake --build $(BUILD_DIR)-fuzz -j $(JOBS)
	@for f in $(BUILD_DIR)-fuzz/*_fuzz; do [ -x "$$f" ] || continue; echo "fuzzing $$f"; \
	  "$$f" -max_total_time=20 -print_final_stats=0 || exit 1; done

test: build
	@status=0; \
	$(MAKE) --no-print-directory test-host || status=1; \
	$(MAKE) --no-print-directory test-ui || status=1; \
	$(MAKE) --no-print-directory test-fuzz || status=1; \
	$(MAKE) --no-print-directory test-e2e || status=1; \
	exit $$status

bench: build
	node bench/run.mjs

clean:
	rm -rf $(BUILD_DIR) $(BUILD_DIR)-fuzz dist
