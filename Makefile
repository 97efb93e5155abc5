# make run   - install what is needed, build, and run the application against the loopback service
# make test  - install what is needed, build everything and run every test
# make asan  - the tests again under AddressSanitizer + UndefinedBehaviorSanitizer
# make bench - build and run the benchmarks
# make fuzz  - build the fuzz targets with clang and libFuzzer (build-fuzz/) and run each for
#              FUZZ_SECONDS (60); findings land in build-fuzz/fuzz-findings/<target>/
# make format-check - list the C++ files that differ from .clang-format (changes nothing)
JOBS ?= $(shell nproc)
BUILD ?= build

FUZZ_BUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
FUZZ_JOBS ?= $(JOBS)

.PHONY: setup configure build run test asan bench fuzz clean

setup:
	bash scripts/setup.sh

# Optimised, with line tables only (-g1): backtraces keep their functions and lines, and the build
# takes a third less time than with full debug information.
configure: setup
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O2 -g1 -DNDEBUG"

build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: build
	bash scripts/run.sh $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS) --timeout 600

asan: setup
	cmake -S . -B build-asan -G Ninja -DCMAKE_BUILD_TYPE=Debug -DVANTLE_SANITIZE=ON -DVANTLE_BUILD_BENCH=OFF
	cmake --build build-asan -j $(JOBS)
	cd build-asan && ASAN_OPTIONS=detect_leaks=1 ctest --output-on-failure -j $(JOBS) --timeout 900

bench: build
	for b in $(BUILD)/bench/*/bench_*; do [ -x "$$b" ] && "$$b" --benchmark_min_time=0.2; done

# Warnings stop the GCC builds (make build/test); clang's own set of warnings is not kept at zero, so
# they do not stop the fuzz build.
fuzz: setup
	cmake -S . -B $(FUZZ_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DCMAKE_C_COMPILER=clang-19 -DCMAKE_CXX_COMPILER=clang++-19 \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" "-DCMAKE_C_FLAGS_RELWITHDEBINFO=-O1 -g -DNDEBUG" \
	  -DVANTLE_FUZZ=ON -DVANTLE_BUILD_TESTS=OFF -DVANTLE_BUILD_BENCH=OFF -DVANTLE_WERROR=OFF
	# The generators that run during the build are instrumented too; fontconfig's caches are theirs.
	LSAN_OPTIONS=suppressions=$(CURDIR)/fuzz/lsan.supp cmake --build $(FUZZ_BUILD) -j $(JOBS) --target fuzz_targets
	bash scripts/fuzz.sh $(FUZZ_BUILD) $(FUZZ_SECONDS) $(FUZZ_JOBS)

clean:
	rm -rf $(BUILD) build-asan $(FUZZ_BUILD)

.PHONY: format-check
format-check: configure
	cmake --build $(BUILD) --target format-check
