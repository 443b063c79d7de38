# The front door. `make run` and `make test` install what is missing on a Debian 12 machine,
# configure and build through the CMake presets, then start the window or run every test.

PRESET ?= release
JOBS ?= $(shell nproc)

# Debian packages: build tools, Qt 6 (window and viewer), qpdf (the PDF engine), CLI11 (the
# command line), and the tools the tests use to check output independently (poppler, MuPDF, Xvfb).
PACKAGES := g++ cmake ninja-build pkg-config \
	qt6-base-dev qt6-pdf-dev libgl-dev \
	libqpdf-dev qpdf libcli11-dev \
	poppler-utils mupdf-tools xvfb xauth fonts-dejavu-core

# What the benchmark adds: /usr/bin/time for peak memory, the peers it compares against (pypdf;
# pdf-lib comes from npm) and a real manual for the heavy document.
BENCH_PACKAGES := time python3-pypdf r-doc-pdf

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: all build deps bench-deps install-packages configure run test test-sanitized bench clean

all: build

deps:
	@$(MAKE) --no-print-directory install-packages LIST="$(PACKAGES)"

bench-deps:
	@$(MAKE) --no-print-directory install-packages \
		LIST="$(BENCH_PACKAGES) $$(command -v npm >/dev/null || echo nodejs npm)"

install-packages:
	@missing=$$(for p in $(LIST); do \
		dpkg-query -W -f='$${Status}\n' $$p 2>/dev/null | grep -q '^install ok installed' || echo $$p; \
	done); \
	if [ -n "$$missing" ]; then \
		echo "Installing missing Debian packages:" $$missing; \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get update -q && \
		$(SUDO) env DEBIAN_FRONTEND=noninteractive apt-get install -y -q --no-install-recommends $$missing; \
	fi

configure:
	cmake --preset $(PRESET) >/dev/null

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: deps
	@$(MAKE) --no-print-directory build
	@if [ -z "$$DISPLAY" ] && [ -z "$$WAYLAND_DISPLAY" ] && [ -z "$$QT_QPA_PLATFORM" ]; then \
		echo "No display found: starting the window under xvfb-run"; \
		xvfb-run -a build/bin/tessarn; \
	else \
		build/bin/tessarn; \
	fi

# Every test, then the engine, batch and command-line tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer (build/asan).
test: deps
	@$(MAKE) --no-print-directory build
	ctest --preset $(PRESET) -j $(JOBS)
	@$(MAKE) --no-print-directory test-sanitized

test-sanitized:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: deps bench-deps
	@$(MAKE) --no-print-directory build
	bench/run

clean:
	rm -rf build
