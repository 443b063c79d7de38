# SPDX-License-Identifier: Apache-2.0
# The front door. `make run` and `make test` install what is missing on a Debian 12 machine,
# configure and build through the CMake presets, then start the window or run every test.
# `make install` installs the build, its programs stripped, under PREFIX (and DESTDIR); `make
# package` builds the Debian package build/tessarn_<version>-<revision>_<arch>.deb.

PRESET ?= release
JOBS ?= $(shell nproc)

# Debian packages: build tools, Qt 6 (window and viewer), qpdf (the PDF engine), CLI11 (the
# command line), HarfBuzz, FriBidi and fontconfig with the DejaVu, WenQuanYi, Lohit Devanagari and
# Loma (Thai) fonts (text outside WinAnsi), the tools the tests use to check output
# independently (poppler, MuPDF, Xvfb, pypdf with PyCryptodome for AES-encrypted files, and
# Node.js with npm for pdf.js; NSS's tools and openssl sign the fixtures; acl and attr set the
# ACLs and extended attributes that a save must keep), openbox (a window
# manager that places and frames the windows of the desktop tests), clang with libFuzzer for the
# engine fuzzer, and what the Debian package is built and checked with (dpkg-shlibdeps,
# dpkg-buildflags and file for CPack; the desktop entry, AppStream and manual page checkers;
# lintian; hardening-check from devscripts; bash-completion, which loads the completion in its
# test; git for the last commit's time).
PACKAGES := g++ cmake ninja-build pkg-config \
	qt6-base-dev qt6-pdf-dev libgl-dev \
	libqpdf-dev qpdf libcli11-dev \
	poppler-utils mupdf-tools xvfb xauth openbox fonts-dejavu-core fonts-wqy-microhei \
	fonts-lohit-deva fonts-tlwg-loma-ttf libnss3-tools openssl \
	python3-pypdf $$(command -v npm >/dev/null || echo nodejs npm) \
	python3-pycryptodome acl attr \
	libharfbuzz-dev libfribidi-dev libfontconfig-dev \
	clang libclang-rt-14-dev \
	dpkg-dev file desktop-file-utils appstream man-db \
	lintian devscripts bash-completion git

# What the fuzzer's coverage report adds: llvm-profdata and llvm-cov for clang 14.
COVERAGE_PACKAGES := llvm-14

# What the benchmark adds: /usr/bin/time for peak memory, the peers it compares against (pypdf;
# pdf-lib comes from npm) and a real manual for the heavy document.
BENCH_PACKAGES := time python3-pypdf r-doc-pdf

# pdf.js, from npm, for the tests that read the output as Firefox's viewer does. Version 3 runs
# on Debian 12's Node.js 18 (and later ones); its legacy build needs no browser.
PDFJS := pdfjs-dist@3.11.174
TOOLS := build/tools

# Where `make install` puts the programs and their data; DESTDIR, when set, goes before it.
PREFIX ?= /usr/local

SUDO := $(shell [ "$$(id -u)" -eq 0 ] || echo sudo)

.PHONY: all build deps bench-deps install-packages configure run test test-sanitized bench clean \
	install package

all: build

deps:
	@$(MAKE) --no-print-directory install-packages LIST="$(PACKAGES)"
	@[ -f $(TOOLS)/node_modules/pdfjs-dist/legacy/build/pdf.js ] || \
		npm install --prefix $(TOOLS) --no-audit --no-fund --no-save $(PDFJS)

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

# Every test, then every test again (but the package's) under AddressSanitizer and
# UndefinedBehaviorSanitizer (build/asan).
test: deps
	@$(MAKE) --no-print-directory build
	ctest --preset $(PRESET) -j $(JOBS)
	@$(MAKE) --no-print-directory test-sanitized
	@$(MAKE) --no-print-directory fuzz

test-sanitized:
	cmake --preset asan >/dev/null
	cmake --build --preset asan -j $(JOBS)
	ctest --preset asan -j $(JOBS)

bench: deps bench-deps
	@$(MAKE) --no-print-directory build
	bench/run
	bench/many.py

# The release build in build/ is the one installed and packaged. The package's files carry the
# time of the last commit (SOURCE_DATE_EPOCH), so that building it again gives the same bytes.
install:
	@$(MAKE) --no-print-directory build PRESET=release
	DESTDIR="$(DESTDIR)" cmake --install build --prefix "$(PREFIX)" --strip

package: deps
	@$(MAKE) --no-print-directory build PRESET=release
	cd build && SOURCE_DATE_EPOCH=$${SOURCE_DATE_EPOCH:-$$(git log -1 --format=%ct)} cpack

clean:
	rm -rf build

# The engine fuzzer (clang with libFuzzer, AddressSanitizer and UndefinedBehaviorSanitizer, in
# build/fuzz): seeded with the documents the test fixture makers write and the hand-written ones
# in fuzz/seeds, it runs for FUZZ_SECONDS and fails on a crash, a leak, a timeout or a saved
# document that reads back wrong (fuzz/engine_fuzzer.cpp). The input that caused it is kept in
# build/fuzz/findings.
FUZZ_SECONDS ?= 60

.PHONY: fuzz
fuzz:
	cmake --preset fuzz >/dev/null
	cmake --build --preset fuzz -j $(JOBS)
	rm -rf build/fuzz/corpus && mkdir -p build/fuzz/corpus build/fuzz/work build/fuzz/findings
	ASAN_OPTIONS=detect_leaks=0 build/fuzz/bin/tessarn-fuzz-corpus build/fuzz/corpus
	cp fuzz/seeds/*.pdf build/fuzz/corpus/
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
		build/fuzz/bin/engine_fuzzer -max_total_time=$(FUZZ_SECONDS) -timeout=10 \
		-rss_limit_mb=2048 -detect_leaks=1 -print_final_stats=1 \
		-artifact_prefix=build/fuzz/findings/ build/fuzz/work build/fuzz/corpus

# What the fuzzer reaches of src/, line by line (not part of `make test`): the fuzzer built with
# clang's source coverage in build/fuzz-coverage replays the seed corpus once, and the inputs
# `make fuzz` kept in build/fuzz/work when there are any; the report per file of src/ is printed
# and kept in build/fuzz-coverage/report.txt.
FUZZ_COVERAGE := build/fuzz-coverage
LLVM_PROFDATA ?= llvm-profdata-14
LLVM_COV ?= llvm-cov-14

.PHONY: fuzz-coverage
fuzz-coverage:
	@$(MAKE) --no-print-directory install-packages LIST="$(COVERAGE_PACKAGES)"
	cmake --preset fuzz-coverage >/dev/null
	cmake --build --preset fuzz-coverage -j $(JOBS)
	rm -rf $(FUZZ_COVERAGE)/corpus $(FUZZ_COVERAGE)/profiles
	mkdir -p $(FUZZ_COVERAGE)/corpus $(FUZZ_COVERAGE)/profiles
	LLVM_PROFILE_FILE=/dev/null $(FUZZ_COVERAGE)/bin/tessarn-fuzz-corpus $(FUZZ_COVERAGE)/corpus
	cp fuzz/seeds/*.pdf $(FUZZ_COVERAGE)/corpus/
	LLVM_PROFILE_FILE=$(FUZZ_COVERAGE)/profiles/fuzzer-%p.profraw \
		$(FUZZ_COVERAGE)/bin/engine_fuzzer -runs=0 -timeout=10 $(FUZZ_COVERAGE)/corpus \
		$$([ -d build/fuzz/work ] && echo build/fuzz/work)
	$(LLVM_PROFDATA) merge -sparse $(FUZZ_COVERAGE)/profiles/*.profraw \
		-o $(FUZZ_COVERAGE)/fuzzer.profdata
	$(LLVM_COV) report $(FUZZ_COVERAGE)/bin/engine_fuzzer \
		-instr-profile=$(FUZZ_COVERAGE)/fuzzer.profdata $(CURDIR)/src \
		>$(FUZZ_COVERAGE)/report.txt
	cat $(FUZZ_COVERAGE)/report.txt
