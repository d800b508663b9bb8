# microevo: one-command set-up on a fresh Debian machine.
#   make run   installs dependencies, builds, runs the bundled example
#   make test  installs dependencies, builds, runs every test (also under sanitizers)

BUILD_DIR      ?= build
ASAN_BUILD_DIR ?= build-asan
FUZZ_BUILD_DIR ?= build-fuzz
# Seconds of fuzzing for "make fuzz"; "make test" fuzzes FUZZ_SMOKE_SECONDS.
FUZZ_SECONDS   ?= 300
FUZZ_SMOKE_SECONDS ?= 20
FUZZ_CXX       ?= $(shell command -v clang++-14 || command -v clang++)
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE        ?= test3D
RUN_DIR        ?= runs/$(EXAMPLE)

DEB_PACKAGES := build-essential cmake libboost-dev libboost-filesystem-dev \
                libboost-system-dev libgtest-dev libbenchmark-dev libcli11-dev \
                nlohmann-json3-dev python3-matplotlib libtbb-dev parallel \
                slurmctld slurmd slurm-client munge openssh-server \
                libnetcdf-dev zlib1g-dev python3-netcdf4 python3-xarray clang-14 libclang-rt-14-dev lld

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build build-asan build-fuzz run test test-release test-asan test-tsan test-fuzz fuzz bench clean

all: build

deps:
	@missing=""; \
	for p in $(DEB_PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "Installing:$$missing"; \
	  $(SUDO) apt-get update && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y $$missing; \
	else \
	  echo "All build dependencies are installed."; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) -j $(JOBS)

build-asan: deps
	cmake -S . -B $(ASAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=Debug -DMICROEVO_SANITIZE=ON
	cmake --build $(ASAN_BUILD_DIR) -j $(JOBS)

# Only the program: the example needs neither the tests nor the benchmarks.
run: deps
	cmake -S . -B $(BUILD_DIR) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD_DIR) --target microevo -j $(JOBS)
	@rm -rf $(RUN_DIR) && mkdir -p $(RUN_DIR)
	cp examples/$(EXAMPLE).txt $(RUN_DIR)/
	cd $(RUN_DIR) && ../../$(BUILD_DIR)/src/microevo $(EXAMPLE).txt
	@echo
	@echo "Outputs of the example are in $(RUN_DIR)/ (log.txt, popCodes.txt, events.txt, popSize.txt, dump.substr.txt, statistics/)"
	@echo "Figures of the example (tools/microevo-plot):"
	@tools/microevo-plot $(RUN_DIR)

test-release: build
	cd $(BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test-asan: build-asan
	cd $(ASAN_BUILD_DIR) && ctest --output-on-failure -j $(JOBS)

test: test-release test-asan test-fuzz

# The script fuzzer (libFuzzer, clang, AddressSanitizer+UBSan) in a build
# folder of its own. Its corpus grows in $(FUZZ_BUILD_DIR)/corpus from the
# seeds (examples and script fixtures); a crashing input is saved in
# $(FUZZ_BUILD_DIR)/findings/ and belongs in the hostile-input table.
build-fuzz: deps
	cmake -S . -B $(FUZZ_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_CXX_COMPILER=$(FUZZ_CXX) \
	  "-DCMAKE_CXX_FLAGS_RELWITHDEBINFO=-O1 -gline-tables-only" \
	  -DMICROEVO_FUZZ=ON -DMICROEVO_BUILD_TESTS=OFF -DMICROEVO_BUILD_BENCH=OFF
	cmake --build $(FUZZ_BUILD_DIR) --target microevo_script_fuzzer -j $(JOBS)

FUZZ_DIR = $(abspath $(FUZZ_BUILD_DIR))
# The fuzzer works in a temporary folder of its own: every path is absolute.
FUZZ_RUN = mkdir -p $(FUZZ_DIR)/corpus $(FUZZ_DIR)/findings && \
	$(FUZZ_DIR)/fuzz/microevo_script_fuzzer -dict=$(CURDIR)/fuzz/script.dict -max_len=4096 \
	  -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
	  -artifact_prefix=$(FUZZ_DIR)/findings/ $(FUZZ_DIR)/corpus $(FUZZ_DIR)/fuzz/seeds

fuzz: build-fuzz
	$(FUZZ_RUN) -max_total_time=$(FUZZ_SECONDS)

test-fuzz: build-fuzz
	$(FUZZ_RUN) -max_total_time=$(FUZZ_SMOKE_SECONDS)

# Kernel micro-benchmarks, then the workload table (BENCH_ARGS, e.g.
# "--repeat 5 --only W1,W4", go to the table's program).
bench: build
	@set -e; for b in $(BUILD_DIR)/bench/*KernelBench; do [ -x "$$b" ] && "$$b"; done
	$(BUILD_DIR)/bench/microevo-bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) $(FUZZ_BUILD_DIR) $(TSAN_BUILD_DIR) runs

# The threaded generation step under ThreadSanitizer: the tests that run
# workloads and seeded scripts on several threads.
TSAN_BUILD_DIR ?= build-tsan
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMICROEVO_TSAN=ON
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target microevo WorkloadOutputTest ProgramOptionsTest RandomSourceTest CellExecutorTest PluginThreadsTest Lattice3DTest
	cd $(TSAN_BUILD_DIR) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R 'WorkloadOutput|ProgramOptions|RandomSource|CellExecutor|PluginThreads|Lattice3D'
