# `make run` and `make test` do all the set-up a fresh Debian machine needs:
# they install what is missing (through sudo when not root), build, and go.
SHELL := /bin/bash
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Build and run-time packages. Run time: poppler-utils (pdfinfo, pdftotext),
# unzip and curl are started as child programs. Tests: chromium for the
# browser tests of the dashboard page (Node and npm drive it; Debian's are
# installed only when the machine has none).
PACKAGES := g++ cmake make pkg-config libcli11-dev nlohmann-json3-dev libfmt-dev libcpp-httplib-dev \
            libgtest-dev libgmock-dev poppler-utils unzip curl chromium
RUN_PORT ?= 8786

.PHONY: run test build deps clean

deps:
	@missing=""; \
	for p in $(PACKAGES); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q "install ok installed" || missing="$$missing $$p"; \
	done; \
	if [ -n "$$missing" ]; then \
	  echo "installing:$$missing"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq $$missing; \
	fi
	@if ! command -v node >/dev/null || ! command -v npm >/dev/null; then \
	  echo "installing: nodejs npm"; \
	  $(SUDO) apt-get update -qq && DEBIAN_FRONTEND=noninteractive $(SUDO) apt-get install -y -qq nodejs npm; \
	fi

build: deps
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j$(JOBS)

test: build
	PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix tests/browser --no-audit --no-fund
	ctest --test-dir $(BUILD_DIR) --output-on-failure -j$(JOBS)

# The main job: the dashboard on the demo library that ships with the
# sources, in the foreground until Ctrl-C. It works on a copy (made once) so
# the program's own writes stay out of git.
DEMO_LIB := $(BUILD_DIR)/demo-library

run: build
	@[ -d $(DEMO_LIB) ] || cp -r demo/library $(DEMO_LIB)
	@echo "dashboard of $(DEMO_LIB): open http://127.0.0.1:$(RUN_PORT)/ in a browser (Ctrl-C stops it)"
	PARTWELL_LIB=$(CURDIR)/$(DEMO_LIB) PARTWELL_DASHBOARD_PORT=$(RUN_PORT) \
	  ./$(BUILD_DIR)/ruvo-partwell serve --port $(RUN_PORT)

clean:
	rm -rf $(BUILD_DIR)
