# Thin wrapper over CMake. `make demo` builds the demonstration and runs it on
# generated sample data in a scratch directory; `make test` builds and runs
# the whole test suite optimised (with reads from file mappings, then without)
# and under AddressSanitizer and UndefinedBehaviorSanitizer.
BUILD ?= build
JOBS ?= $(shell nproc)
# Seconds each fuzz target runs in `make fuzz`.
SECONDS ?= 60
# Records of generated sample data for `make demo`, further options of the
# sample data generator (for example --mixed-case), and the demo's switches.
RECORDS ?= 3000
SAMPLE_ARGS ?=
ARGS ?=

.PHONY: demo test build bench bench-peer bench-python fuzz clean format

demo:
	./tools/ensure_packages.sh build
	cmake -S . -B $(BUILD)/demo -DCMAKE_BUILD_TYPE=Release -DKORVAL_BUILD_TESTS=OFF -DKORVAL_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD)/demo -j $(JOBS) --target demo make_sample_data
	SAMPLE_ARGS="$(SAMPLE_ARGS)" ./tools/run_demo.sh $(BUILD)/demo $(RECORDS) $(ARGS)

build:
	./tools/ensure_packages.sh build
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS)

test:
	./tools/ensure_packages.sh test
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS)
	cd $(BUILD)/release && ctest --output-on-failure -j $(JOBS)
	# Once more with every read a positioned read instead of a mapped one.
	cd $(BUILD)/release && KORVAL_NO_MMAP=1 ctest --output-on-failure -j $(JOBS)
	cmake -S . -B $(BUILD)/sanitize -DCMAKE_BUILD_TYPE=Debug -DKORVAL_SANITIZE=ON -DKORVAL_BUILD_BENCHMARKS=OFF
	cmake --build $(BUILD)/sanitize -j $(JOBS)
	cd $(BUILD)/sanitize && ctest --output-on-failure -j $(JOBS)

# Each fuzz target for SECONDS seconds on its corpus, built with clang and
# libFuzzer in its own build directory; FUZZ_MERGE=1 merges what it found,
# minimised, into fuzz/corpus/.
# The Python module against dbfread on PY_RECORDS generated records, each of
# the module's figures the median of PY_RUNS runs.
PY_RECORDS ?= 1000000
PY_RUNS ?= 3
bench-python:
	./tools/ensure_packages.sh test
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS) --target korval_python demo make_sample_data
	PYTHONPATH=$(BUILD)/release/python /usr/bin/python3 python/bench/python_bench.py \
	  $(BUILD)/release $(PY_RECORDS) $(PY_RUNS)

fuzz:
	./tools/ensure_packages.sh fuzz
	./tools/run_fuzz.sh $(BUILD)/fuzz $(SECONDS)

bench: build
	for b in $(BUILD)/release/bench/*_bench; do $$b; done

# The demonstration against a small SQLite program doing the same job on
# PEER_RECORDS generated records, PEER_RUNS paired runs per path.
PEER_RECORDS ?= 1000000
PEER_RUNS ?= 5
bench-peer:
	./tools/ensure_packages.sh bench
	cmake -S . -B $(BUILD)/release -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD)/release -j $(JOBS) --target demo make_sample_data sqlite_peer
	./bench/peer_bench.sh $(BUILD)/release $(PEER_RECORDS) $(PEER_RUNS)

format:
	clang-format -i $$(git ls-files '*.cpp' '*.h')

clean:
	rm -rf $(BUILD)
