# The two commands of the README: `make demo` and `make test`.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps configure build demo test clean

all: build

deps:
	./scripts/deps

configure: deps
	cmake -S . -B $(BUILD) -G Ninja

build: configure
	cmake --build $(BUILD) -j $(JOBS)

# The program and its data folder only (vyk, the stand-in tools, VYK/tarsel/); the tests are
# built by `make test`.
demo: configure
	cmake --build $(BUILD) -j $(JOBS) --target vyk vyk_data
	./scripts/demo $(BUILD)

test: build
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf $(BUILD)
