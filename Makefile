# `make run` and `make test` do all the set-up a fresh Debian machine needs:
# they install what is missing (through sudo when not root), build, and go.
SHELL := /bin/bash
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Build and run-time packages. Run time: poppler-utils (pdfinfo, pdftotext),
# unzip and curl are started as child programs.
PACKAGES := g++ cmake make pkg-config libcli11-dev nlohmann-json3-dev libfmt-dev libcpp-httplib-dev \
            libgtest-dev libgmock-dev poppler-utils unzip curl

.PHONY: run test build deps clean bench

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

# The main job: the program on the demo library that ships with the sources.
# It works on a copy (made once) so the program's own writes stay out of git.
DEMO_LIB := $(BUILD_DIR)/demo-library

run: build
	@[ -d $(DEMO_LIB) ] || cp -r demo/library $(DEMO_LIB)
	PARTWELL_LIB=$(CURDIR)/$(DEMO_LIB) ./$(BUILD_DIR)/ruvo-partwell list

# The inventory and heartbeat benchmark: builds what it needs, generates the
# synthetic library once (1,000 chips, about 1 GB) and measures.
BENCH_LIB := $(BUILD_DIR)/bench-library

bench: deps
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target ruvo-partwell synthetic_library inventory_benchmark
	@[ -d $(BENCH_LIB) ] || ./$(BUILD_DIR)/bench/synthetic_library $(BENCH_LIB)
	./$(BUILD_DIR)/bench/inventory_benchmark --library $(BENCH_LIB) --program ./$(BUILD_DIR)/ruvo-partwell

clean:
	rm -rf $(BUILD_DIR)
