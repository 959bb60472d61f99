# Parlivo: `make run` installs what is missing, builds and starts the app;
# `make test` does the same and then runs every test.
BUILD ?= build
JOBS ?= $(shell nproc)
WEB_STAMP := web/node_modules/.package-lock.json

.PHONY: all deps web build run run-web test test-cpp test-web test-e2e screenshots bench kill-test fuzz clean

all: build

deps:
	@bash scripts/install-deps.sh

$(WEB_STAMP): web/package-lock.json
	cd web && npm ci --no-audit --no-fund
	@touch $(WEB_STAMP)

web: deps
	@if [ -f web/package.json ]; then $(MAKE) --no-print-directory $(WEB_STAMP) && cd web && npm run build; fi

build: deps web
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
	cmake --build $(BUILD) -j $(JOBS)

run: build
	@if [ -x $(BUILD)/parlivo ] && [ -n "$$DISPLAY$$WAYLAND_DISPLAY" ]; then \
	  exec $(BUILD)/parlivo; \
	else \
	  echo "No display found: starting the loopback interface; open the address below in a browser."; \
	  exec $(BUILD)/parlivo-web --browser-dialogs; \
	fi

run-web: build
	exec $(BUILD)/parlivo-web --browser-dialogs

test: build test-cpp test-web test-e2e

test-cpp:
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

# npm test runs ESLint, the unit tests and the result check against this build's parlivo-web.
test-web:
	@if [ -f web/package.json ]; then cd web && PARLIVO_WEB_BIN=$(abspath $(BUILD))/parlivo-web npm test; fi

test-e2e:
	@if [ -f tests/e2e/run.sh ]; then bash tests/e2e/run.sh $(abspath $(BUILD))/parlivo-web; fi

# Pictures of every page and dialog (three locales, both themes, 800 and 1,400 px) into
# tests/e2e/screenshots/, against a fresh parlivo-web with a small seeded workspace.
screenshots: build
	node tests/e2e/screenshots.mjs $(abspath $(BUILD))/parlivo-web

# The contact-list benchmark's book size: `make bench BENCH_CONTACTS=1000000`
# (set PARLIVO_CONTACTS_BENCH_DB=<file> to keep the generated book for later runs).
BENCH_CONTACTS ?= 100000
bench: build
	@for b in $(BUILD)/bench/*_bench; do [ -x $$b ] && PARLIVO_BENCH_CONTACTS=$(BENCH_CONTACTS) $$b; done

# Campaign delivery killed with SIGKILL at 1,000 random moments (CI runs 20):
# prints the number of destinations that received two posts (must be 0).
KILL_POINTS ?= 1000
kill-test: build
	KILL_POINTS=$(KILL_POINTS) bash tests/shell/kill_anywhere.sh $(BUILD)

# Runs each fuzz target for FUZZ_SECONDS (default 60) with clang's libFuzzer.
fuzz: deps
	bash scripts/fuzz.sh

clean:
	rm -rf $(BUILD) build-fuzz web/dist
