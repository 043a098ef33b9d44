# The two set-up commands: `make run` and `make test`. Each installs what is missing first.
BUILD      ?= build
JOBS       ?= $(shell nproc)
SANITIZE   := $(if $(filter true,$(CI)),ON,OFF)
CMAKE_ARGS ?=

.PHONY: all deps configure build run test bench fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

configure: deps
	@cmake -S . -B $(BUILD) -G Ninja -DQB_SANITIZE=$(SANITIZE) $(CMAKE_ARGS) > /dev/null

build: configure
	@cmake --build $(BUILD) -j $(JOBS)

run: build
	@bash scripts/run-main.sh $(BUILD) $(ARGS)

test: build
	@cd $(BUILD) && ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
		ctest --output-on-failure -j $(JOBS)
	@bash scripts/run-checks.sh

# Runs each fuzz target for FUZZ_SECONDS (default 60).
fuzz: deps
	@bash scripts/fuzz.sh

bench: deps
	@cmake -S . -B build-bench -G Ninja -DCMAKE_BUILD_TYPE=Release -DQB_TESTS=OFF -DQB_BENCH=ON > /dev/null
	@cmake --build build-bench -j $(JOBS)
	@bash scripts/run-bench.sh build-bench

clean:
	rm -rf $(BUILD) build-bench
