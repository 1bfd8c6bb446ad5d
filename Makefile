# Korvane: `make run` starts the application, `make test` runs every suite.
# Both install what is missing first (scripts/install.sh).
BUILD ?= build
JOBS ?= $(shell nproc)

.PHONY: run test install configure programs build ui clean

install:
	bash scripts/install.sh

ui: install
	@if [ -f ui/package.json ]; then cd ui && npm run --silent build; fi

# The programs alone (and the page they embed): what `make run` needs.
PROGRAMS = korvane korvane-helper

configure: install ui
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null

programs: configure
	cmake --build $(BUILD) -j $(JOBS) --target $(PROGRAMS)

# Everything: the programs, every test, benchmark and fuzz target.
build: configure
	cmake --build $(BUILD) -j $(JOBS)

run: programs
	@if [ -x $(BUILD)/app/korvane ]; then exec $(BUILD)/app/korvane; \
	else echo "korvane: the application program is not built yet"; exit 1; fi

# Every stage runs even when one before it failed; one summary says which did.
test: build
	JOBS=$(JOBS) bash scripts/test.sh $(BUILD)

clean:
	rm -rf $(BUILD) ui/dist
