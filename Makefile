# `make run` and `make test` do all the set-up a fresh Debian machine needs:
# they install what is missing (through sudo when not root), build, and go.
SHELL := /bin/bash
BUILD_DIR ?= build
JOBS ?= $(shell nproc)
SUDO := $(shell [ "$$(id -u)" = 0 ] || echo sudo)

# Build and run-time packages. Run time: poppler-utils (pdfinfo, pdftotext),
# unzip and curl are started as child programs, and chromium is the browser
# of the built-in bridge when the desktop client is absent. Tests: chromium
# also for the browser tests of the dashboard page (Node and npm drive it;
# Debian's are installed only when the machine has none); xvfb is the screen
# of the built-in browser's headed test.
# The built-in renders: Open CASCADE (STEP reading and meshing) and cairo
# (PNG); the KiCad symbol and footprint libraries are the real-world corpus
# of the parser's tests and the source of the demo chip's KiCad files; KiCad
# itself (its pcbnew Python module) loads what `deliver` writes in the tests.
# git carries a shared library between machines (`library share`/`sync`)
# and plays the team's remote in the tests.
PACKAGES := g++ cmake make pkg-config libcli11-dev nlohmann-json3-dev libfmt-dev libcpp-httplib-dev zlib1g-dev \
            libgtest-dev libgmock-dev poppler-utils unzip curl chromium xvfb \
            libocct-data-exchange-dev libocct-modeling-algorithms-dev libocct-visualization-dev libcairo2-dev libpoppler-cpp-dev \
            kicad-symbols kicad-footprints kicad git
RUN_PORT ?= 8786

.PHONY: run stop test build deps clean bench bench-page bench-10k fuzz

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
# sources, started in the background so it keeps answering after `make run`
# returns (`make stop` ends it). It works on a copy (made once) so the
# program's own writes stay out of git.
DEMO_LIB := $(BUILD_DIR)/demo-library
RUN_URL := http://127.0.0.1:$(RUN_PORT)
RUN_PID := $(BUILD_DIR)/dashboard.pid
RUN_LOG := $(BUILD_DIR)/dashboard.log

run: build
	@[ -d $(DEMO_LIB) ] || cp -r demo/library $(DEMO_LIB)
	@# The demo chip's KiCad files come from the KiCad libraries Debian ships.
	@./$(BUILD_DIR)/demo_kicad_files /usr/share/kicad $(DEMO_LIB)/LM358DR
	@# The cards' pictures are drawn by the program itself (the built-in
	@# renderer; up-to-date pictures are kept).
	@for chip in $(DEMO_LIB)/*/; do \
	  PARTWELL_LIB=$(CURDIR)/$(DEMO_LIB) ./$(BUILD_DIR)/ruvo-partwell builtin ruvo-glyphcast once "$$(basename "$$chip")" \
	    | sed 's/^/  /' || true; \
	done
	@if curl -fs -m 2 -o /dev/null $(RUN_URL)/api/library; then \
	  echo "a dashboard already answers on $(RUN_URL)/"; \
	else \
	  PARTWELL_LIB=$(CURDIR)/$(DEMO_LIB) PARTWELL_DASHBOARD_PORT=$(RUN_PORT) \
	    setsid ./$(BUILD_DIR)/ruvo-partwell serve --port $(RUN_PORT) >>$(RUN_LOG) 2>&1 </dev/null & \
	  echo $$! >$(RUN_PID); \
	  for i in $$(seq 50); do curl -fs -m 1 -o /dev/null $(RUN_URL)/api/library && break; sleep 0.1; done; \
	  curl -fs -m 2 -o /dev/null $(RUN_URL)/api/library || { echo "the dashboard did not start; see $(RUN_LOG)"; exit 1; }; \
	fi
	@echo "dashboard of $(DEMO_LIB): open $(RUN_URL)/ in a browser (log: $(RUN_LOG); stop it with: make stop)"

stop:
	@if [ -f $(RUN_PID) ] && kill $$(cat $(RUN_PID)) 2>/dev/null; then echo "dashboard stopped"; else echo "no dashboard started by make run"; fi
	@rm -f $(RUN_PID)

# The inventory, heartbeat and thumbnails benchmarks: builds what they need, generates the
# synthetic library once (1,000 chips, about 1 GB) and measures.
BENCH_LIB := $(BUILD_DIR)/bench-library

bench: deps
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target ruvo-partwell synthetic_library inventory_benchmark thumbnails_benchmark bridge_benchmark render_benchmark deliver_benchmark datasheet_benchmark library_sync_benchmark
	@[ -d $(BENCH_LIB) ] || ./$(BUILD_DIR)/bench/synthetic_library $(BENCH_LIB)
	./$(BUILD_DIR)/bench/inventory_benchmark --library $(BENCH_LIB) --program ./$(BUILD_DIR)/ruvo-partwell
	./$(BUILD_DIR)/bench/thumbnails_benchmark --library $(BENCH_LIB) --program ./$(BUILD_DIR)/ruvo-partwell
	./$(BUILD_DIR)/bench/bridge_benchmark --program ./$(BUILD_DIR)/ruvo-partwell
	./$(BUILD_DIR)/bench/deliver_benchmark --program ./$(BUILD_DIR)/ruvo-partwell --source $(CURDIR)
	./$(BUILD_DIR)/bench/library_sync_benchmark --library $(BENCH_LIB) --program ./$(BUILD_DIR)/ruvo-partwell --scratch $(BUILD_DIR)/bench-sync
	@# On a copy: the thumbnails are written into the chip folders.
	@rm -rf $(BENCH_LIB)-thumbs && cp -r $(BENCH_LIB) $(BENCH_LIB)-thumbs
	./$(BUILD_DIR)/bench/render_benchmark --library $(BENCH_LIB)-thumbs
	./$(BUILD_DIR)/bench/datasheet_benchmark --program ./$(BUILD_DIR)/ruvo-partwell

# The dashboard page over the same synthetic library, in Debian's Chromium
# through the browser tests' playwright-core: first screen, scrolling, idle
# cost, the cost of a poll that brings one changed chip, keystrokes, memory.
bench-page: deps
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target ruvo-partwell synthetic_library
	@[ -d $(BENCH_LIB) ] || ./$(BUILD_DIR)/bench/synthetic_library $(BENCH_LIB)
	PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix tests/browser --no-audit --no-fund
	node bench/page_benchmark.mjs --library $(BENCH_LIB) --program ./$(BUILD_DIR)/ruvo-partwell

# How each cost grows with the library: synthetic libraries of 100, 1,000 and
# 10,000 chips, mostly light ones (about 2.4 GB in all, generated once), each
# figure printed per size and the largest against its goal; then the page
# over the 10,000 chips. `library status` needs the library shared once
# (a copy and a bare remote beside it, made on the first run).
SCALE_LIBS := $(BUILD_DIR)/bench-scale
bench-10k: deps
	cmake -S . -B $(BUILD_DIR)
	cmake --build $(BUILD_DIR) -j$(JOBS) --target ruvo-partwell synthetic_library scale_benchmark
	@for n in 100 1000 10000; do \
	  [ -d $(SCALE_LIBS)/$$n ] || ./$(BUILD_DIR)/bench/synthetic_library $(SCALE_LIBS)/$$n --chips $$n --light 90 || exit 1; \
	done
	PLAYWRIGHT_SKIP_BROWSER_DOWNLOAD=1 npm ci --prefix tests/browser --no-audit --no-fund
	@missed=0; \
	./$(BUILD_DIR)/bench/scale_benchmark --program ./$(BUILD_DIR)/ruvo-partwell --scratch $(SCALE_LIBS)/run --git \
	  --library $(SCALE_LIBS)/100 --library $(SCALE_LIBS)/1000 --library $(SCALE_LIBS)/10000 || missed=1; \
	node bench/page_benchmark.mjs --library $(SCALE_LIBS)/10000 --program ./$(BUILD_DIR)/ruvo-partwell \
	  --goals ten-thousand || missed=1; \
	exit $$missed

# libFuzzer targets for the readers of outside input; not part of `make test`.
# Each runs FUZZ_SECONDS with its corpus kept in $(FUZZ_DIR)/corpus/<target>;
# a crash leaves its input in $(FUZZ_DIR)/crashes/<target>.
FUZZ_PACKAGES := clang-14 libclang-rt-14-dev
FUZZ_DIR := $(BUILD_DIR)/fuzz
FUZZ_SECONDS ?= 600
FUZZ_TARGETS := side_file_json stage mpn_inference request_path bom_reader kicad_sexpr step_precheck kicad_render

fuzz: deps
	@$(MAKE) --no-print-directory deps PACKAGES="$(FUZZ_PACKAGES)"
	CXX=clang++-14 cmake -S fuzz -B $(FUZZ_DIR)
	cmake --build $(FUZZ_DIR) -j$(JOBS)
	@for t in $(FUZZ_TARGETS); do \
	  mkdir -p $(FUZZ_DIR)/corpus/$$t $(FUZZ_DIR)/crashes/$$t; \
	  echo "fuzzing $$t for $(FUZZ_SECONDS) s"; \
	  $(FUZZ_DIR)/$${t}_fuzz -max_total_time=$(FUZZ_SECONDS) -max_len=4096 -print_final_stats=1 \
	    -artifact_prefix=$(FUZZ_DIR)/crashes/$$t/ $(FUZZ_DIR)/corpus/$$t fuzz/seeds/$$t || exit 1; \
	done

clean:
	rm -rf $(BUILD_DIR)
