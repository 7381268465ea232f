# Wraps CMake and Ninja. `make demo` runs the demo questionnaire, `make test` builds and tests.
SHELL := /bin/bash
BUILD ?= build
JOBS ?= $(shell nproc)
CMAKE_FLAGS ?=
PREFIX ?= /usr/local
DESTDIR ?=
# The developers' and CI's builds have the tests and benchmarks and stop at a warning;
# `make build`, the sysop's, builds the three programs alone and does not stop.
DEV_FLAGS := -DPOLLDOR_WERROR=ON -DPOLLDOR_DEVELOPER=ON
PROGRAMS := polldor polldor-check polldor-report

.PHONY: all deps dev-deps build dev-build test install demo demo-telnet test-loaded \
        test-sanitize test-tsan fuzz fuzz-smoke fuzz-long bench format format-check clean

all: build

deps:
	@tools/install-deps.sh

dev-deps:
	@tools/install-deps.sh --dev

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

# The programs only, also in a tree an earlier `make test` configured for the developers.
build: deps $(BUILD)/build.ninja
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

# Everything, tests and benchmarks too, with warnings as errors.
dev-build: dev-deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(DEV_FLAGS) $(CMAKE_FLAGS)
	cmake --build $(BUILD) -j $(JOBS)

test: dev-build
	ctest --test-dir $(BUILD) --output-on-failure -j $(JOBS)

# The suite once more while every core is busy with another program (stress-ng when it is
# installed, else a shell loop per core): a test that waits for a fixed time fails here.
test-loaded: dev-build
	tools/test-loaded.sh $(BUILD)

# PREFIX (default /usr/local) and DESTDIR (a staging root) as usual. The programs are
# installed stripped: the build keeps their debugging information.
install: build
	DESTDIR="$(DESTDIR)" cmake --install $(BUILD) --prefix "$(PREFIX)" --strip

# The demo runs in a copy under the build directory, so the checkout stays as it was; files
# changed in examples/demo are copied again, the capture file and CRC list of earlier runs stay.
demo: build
	mkdir -p $(BUILD)/demo
	cp -R -u examples/demo/. $(BUILD)/demo/
	cd $(BUILD)/demo && $(abspath $(BUILD))/polldor LOCAL

demo-telnet: build
	tools/demo-telnet.sh $(BUILD)

# The whole suite again under AddressSanitizer and UndefinedBehaviorSanitizer, built with clang.
test-sanitize: dev-deps
	CC=clang CXX=clang++ cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DPOLLDOR_SANITIZE=ON -DPOLLDOR_BENCH=OFF $(DEV_FLAGS)
	cmake --build build-sanitize -j $(JOBS)
	ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
	  LSAN_OPTIONS=suppressions=$(CURDIR)/tools/lsan.supp \
	  ctest --test-dir build-sanitize --output-on-failure -j $(JOBS)

# The emulated machine and the line back ends under ThreadSanitizer.
test-tsan: dev-deps
	CC=clang CXX=clang++ cmake -S . -B build-tsan -G Ninja -DCMAKE_BUILD_TYPE=Debug \
	  -DPOLLDOR_TSAN=ON -DPOLLDOR_BENCH=OFF $(DEV_FLAGS)
	cmake --build build-tsan -j $(JOBS)
	ctest --test-dir build-tsan --output-on-failure -j $(JOBS) -L '^(pc|line|comm)$$'

fuzz: dev-deps
	CC=clang CXX=clang++ cmake -S . -B build-fuzz -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DPOLLDOR_FUZZ=ON -DPOLLDOR_BENCH=OFF $(DEV_FLAGS)
	cmake --build build-fuzz -j $(JOBS)

# Every fuzz target for a few seconds: no crash, no hang, no sanitizer report. A target's
# seed corpus (fuzz/corpus/NAME) is read and its own flags (fuzz/NAME.options) are added;
# what the fuzzer finds goes to a scratch directory.
FUZZ_SECONDS ?= 10
fuzz-smoke: fuzz
	@for f in build-fuzz/fuzz/fuzz_*; do \
	  echo "== $$f"; \
	  seeds=fuzz/corpus/$${f##*/fuzz_}; work=$$(mktemp -d); \
	  $$f -max_total_time=$(FUZZ_SECONDS) -rss_limit_mb=2048 -timeout=10 \
	    $$(cat fuzz/$${f##*/fuzz_}.options 2>/dev/null) $$work \
	    $$(test -d $$seeds && echo $$seeds) 2>&1 | tail -1; \
	  rc=$${PIPESTATUS[0]}; rm -rf $$work; test $$rc -eq 0 || exit 1; \
	done

# Every fuzz target for FUZZ_RUNS executions (ten million by default; hours, not part of CI).
# The corpus each grows is kept in build-fuzz/corpus/NAME for the next run; the last lines
# per target give its executions, speed and coverage.
FUZZ_RUNS ?= 10000000
fuzz-long: fuzz
	@for f in build-fuzz/fuzz/fuzz_*; do \
	  name=$${f##*/fuzz_}; seeds=fuzz/corpus/$$name; work=build-fuzz/corpus/$$name; \
	  mkdir -p $$work; echo "== $$name"; \
	  $$f -runs=$(FUZZ_RUNS) -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
	    $$(cat fuzz/$$name.options 2>/dev/null) $$work \
	    $$(test -d $$seeds && echo $$seeds) 2>&1 | \
	    grep -aE '^#[0-9]+.*(cov|DONE)|^Done|stat::number_of_executed_units' | tail -3; \
	  test $${PIPESTATUS[0]} -eq 0 || exit 1; \
	done

bench: dev-build
	tools/run-benchmarks.sh $(BUILD)

format: dev-deps
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

# Fails on any file clang-format would change, naming them; `make format` mends them.
format-check: dev-deps
	@bad=$$(git ls-files '*.cpp' '*.h' | xargs -P $(JOBS) -n 16 sh -c \
	  'for f; do clang-format --dry-run --Werror "$$f" >/dev/null 2>&1 || echo "$$f"; done' sh); \
	if [ -n "$$bad" ]; then \
	  echo "These files differ from .clang-format:"; echo "$$bad"; \
	  echo "Run 'make format' and commit the result."; exit 1; \
	fi

clean:
	rm -rf $(BUILD) build-sysop build-sanitize build-tsan build-fuzz
