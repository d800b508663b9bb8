# microevo: one-command set-up on a fresh Debian machine.
#   make run   installs dependencies, builds, runs the bundled example
#   make test  installs dependencies, builds, runs every test (also under sanitizers)

BUILD_DIR      ?= build
ASAN_BUILD_DIR ?= build-asan
JOBS           ?= $(shell nproc 2>/dev/null || echo 2)
EXAMPLE        ?= test3D
RUN_DIR        ?= runs/$(EXAMPLE)

DEB_PACKAGES := build-essential cmake libboost-dev libboost-filesystem-dev \
                libboost-system-dev libgtest-dev libbenchmark-dev libcli11-dev \
                nlohmann-json3-dev python3-matplotlib libtbb-dev parallel \
                slurmctld slurmd slurm-client munge openssh-server \
                libnetcdf-dev python3-netcdf4 python3-xarray

SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

.PHONY: all deps build build-asan run test test-release test-asan test-tsan bench clean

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

test: test-release test-asan

# Kernel micro-benchmarks, then the workload table (BENCH_ARGS, e.g.
# "--repeat 5 --only W1,W4", go to the table's program).
bench: build
	@set -e; for b in $(BUILD_DIR)/bench/*KernelBench; do [ -x "$$b" ] && "$$b"; done
	$(BUILD_DIR)/bench/microevo-bench $(BENCH_ARGS)

clean:
	rm -rf $(BUILD_DIR) $(ASAN_BUILD_DIR) runs

# The threaded generation step under ThreadSanitizer: the tests that run
# workloads and seeded scripts on several threads.
TSAN_BUILD_DIR ?= build-tsan
test-tsan: deps
	cmake -S . -B $(TSAN_BUILD_DIR) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DMICROEVO_TSAN=ON
	cmake --build $(TSAN_BUILD_DIR) -j $(JOBS) --target microevo WorkloadOutputTest ProgramOptionsTest RandomSourceTest CellExecutorTest PluginThreadsTest
	cd $(TSAN_BUILD_DIR) && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -R 'WorkloadOutput|ProgramOptions|RandomSource|CellExecutor|PluginThreads'
