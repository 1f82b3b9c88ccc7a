# make build install what is missing, build
# make run   install what is missing, build, start the app
# make test  install, build, run every test (the native ones also sanitized)
# make test-sanitize   only the native tests built with AddressSanitizer and UBSan
# make bench benchmarks (never part of make test)
BUILD   ?= build
# The same sources with AddressSanitizer and UndefinedBehaviorSanitizer, for
# the native tests.
SANITIZE_BUILD ?= build-sanitize
JOBS    ?= $(shell nproc)
CMAKE_FLAGS ?=

.PHONY: all deps test-deps configure build build-sanitize run test test-native test-sanitize test-frontend test-e2e bench frontend clean contract

all: build

deps:
	@scripts/install-deps.sh

test-deps: deps
	@scripts/install-deps.sh --tests

# The interface's own TypeScript comes with its packages; without them the
# system's older compiler would be found.
frontend: deps
	cd frontend && npm run build --silent

$(BUILD)/build.ninja: | deps
	cmake -S . -B $(BUILD) -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo $(CMAKE_FLAGS)

configure: $(BUILD)/build.ninja

build: deps frontend configure
	cmake --build $(BUILD) -j $(JOBS)

$(SANITIZE_BUILD)/build.ninja:
	cmake -S . -B $(SANITIZE_BUILD) -G Ninja -DCMAKE_BUILD_TYPE=Debug -DSANITIZE=ON $(CMAKE_FLAGS)

build-sanitize: frontend $(SANITIZE_BUILD)/build.ninja
	cmake --build $(SANITIZE_BUILD) -j $(JOBS)

# The page bindings' command types, from the native declarations.
contract: configure
	cmake --build $(BUILD) --target trovik-contract
	$(BUILD)/src/lib/trovik-contract > frontend/src/shortcuts/contract.ts
	$(BUILD)/src/lib/trovik-contract records > frontend/src/shortcuts/records.ts

run: build
	$(BUILD)/trovik-desktop

test: test-deps build build-sanitize
	@scripts/run-tests.sh $(BUILD) $(SANITIZE_BUILD)

test-native: build
	cd $(BUILD) && ctest -j $(JOBS) --output-on-failure

test-sanitize: build-sanitize
	@scripts/run-sanitized.sh $(SANITIZE_BUILD)

test-frontend:
	cd frontend && npx vitest run

test-e2e: build
	@scripts/run-e2e.sh $(BUILD)

bench: deps build
	@scripts/install-deps.sh --bench
	@bench/run.sh $(BUILD)

clean:
	rm -rf $(BUILD) $(SANITIZE_BUILD) frontend/dist
