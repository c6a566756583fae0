# The two commands of the README: `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
ASAN_DIR := build/asan
TSAN_DIR := build/tsan
REL_DIR  := build/release
FUZZ_DIR := build/fuzz
TIDY_DIR := build/tidy
# The fuzz targets and the static checks use Debian's clang 16.
FUZZ_CXX := clang++-16
FUZZ_CC  := clang-16
DEMO_DIR ?= $(CURDIR)/demo
DEMO_PORT ?= 8080
DEMO_FTP_PORT ?= 2121
DEMO_TLS_PORT ?= 8443

# Debian packages the build and the tests need; only missing ones are installed.
BUILD_PKGS := g++ cmake make pkg-config libgtest-dev libgmock-dev libicu-dev libsodium-dev libssl-dev
TEST_PKGS  := curl wget lftp aria2 rclone ncftp python3 chromium nodejs npm openssl nginx clang-16 \
              libclang-rt-16-dev clang-tidy-16

.PHONY: all deps build-deps test-deps test unit fuzz fuzz-build tidy run release format clean

all: release

define apt_install_missing
	@missing=""; for p in $(1); do \
	  dpkg-query -W -f='$${Status}' $$p 2>/dev/null | grep -q 'install ok installed' || missing="$$missing $$p"; \
	done; \
	if [ "$(2)" = node ] && command -v node >/dev/null && command -v npm >/dev/null; then \
	  missing=$$(echo $$missing | tr ' ' '\n' | grep -vx -e nodejs -e npm | tr '\n' ' '); fi; \
	if [ "$(2)" = node ] && command -v python3 >/dev/null; then \
	  missing=$$(echo $$missing | tr ' ' '\n' | grep -vx python3 | tr '\n' ' '); fi; \
	if [ -n "$$(echo $$missing)" ]; then \
	  echo "installing:$$missing"; \
	  SUDO=""; [ "$$(id -u)" = 0 ] || SUDO=sudo; \
	  $$SUDO apt-get update -qq && DEBIAN_FRONTEND=noninteractive $$SUDO apt-get install -y -qq $$missing >/dev/null; \
	fi
endef

build-deps:
	$(call apt_install_missing,$(BUILD_PKGS),)

test-deps: build-deps
	$(call apt_install_missing,$(TEST_PKGS),node)
	@cd tests/e2e/browser && stamp=$$(sha256sum package-lock.json | cut -d' ' -f1) && \
	  { [ "$$(cat node_modules/.hearth-lock 2>/dev/null)" = "$$stamp" ] || \
	    { npm ci --no-audit --no-fund --silent && echo "$$stamp" > node_modules/.hearth-lock; }; }

release: build-deps
	cmake -S . -B $(REL_DIR) -DCMAKE_BUILD_TYPE=Release -DHEARTH_TESTS=OFF >/dev/null
	cmake --build $(REL_DIR) -j $(JOBS)
	@scripts/check-hardening.sh $(REL_DIR)/service/hearthd

# Debug with ASan+UBSan runs every test; a second TSan build runs the unit tests.
test: test-deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DHEARTH_SANITIZE=address >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DHEARTH_SANITIZE=thread >/dev/null
	cmake --build $(TSAN_DIR) -j $(JOBS) --target platform_tests net_tests support_tests tree_tests httpd_tests ftpd_tests
	$(MAKE) --no-print-directory fuzz-build
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j $(JOBS) -L unit
	cd $(FUZZ_DIR) && ctest --output-on-failure -j $(JOBS) -L fuzz
	$(MAKE) --no-print-directory tidy

# Unit tests of the ASan build only, for a quick edit-test loop.
unit: build-deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DHEARTH_SANITIZE=address >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS) -L unit

# clang-tidy over the whole tree (.clang-tidy has the checks and why some are
# off): a compile database of every source, tests and fuzz targets included,
# checked in parallel; a file that passed is checked again only once it, a
# header, its command or the checks change (cache in build/tidy/tidy-cache).
tidy: test-deps
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(TIDY_DIR) -DCMAKE_BUILD_TYPE=Debug \
	  -DHEARTH_TESTS=ON -DHEARTH_FUZZ=ON >/dev/null
	python3 scripts/tidy.py $(TIDY_DIR) -j $(JOBS)

# The libFuzzer targets (clang, ASan + UBSan), each also a short ctest.
fuzz-build:
	CC=$(FUZZ_CC) CXX=$(FUZZ_CXX) cmake -S . -B $(FUZZ_DIR) -DCMAKE_BUILD_TYPE=Debug \
	  -DHEARTH_TESTS=OFF -DHEARTH_FUZZ=ON >/dev/null
	cmake --build $(FUZZ_DIR) -j $(JOBS)

# `make fuzz [TARGET] [SECONDS]`: every target (or the one named, e.g.
# `make fuzz uri 600`) for SECONDS each (60 unless given), several at once.
# What a run finds that is new stays in build/fuzz/tests/fuzz/work/TARGET/.
ifeq (fuzz,$(firstword $(MAKECMDGOALS)))
  FUZZ_ARGS := $(wordlist 2,$(words $(MAKECMDGOALS)),$(MAKECMDGOALS))
  $(eval $(FUZZ_ARGS):;@:)
endif
fuzz: test-deps fuzz-build
	@seconds=60; targets=""; \
	for a in $(FUZZ_ARGS); do case $$a in *[!0-9]*) targets="$$targets $$a";; *) seconds=$$a;; esac; done; \
	[ -n "$$targets" ] || targets=$$(ls tests/fuzz/corpus); \
	for t in $$targets; do [ -d tests/fuzz/corpus/$$t ] || { echo "no fuzz target $$t"; exit 2; }; done; \
	printf '%s\n' $$targets | xargs -P $(JOBS) -I{} sh -c \
	  'scripts/fuzz-run.sh $(FUZZ_DIR)/tests/fuzz/fuzz_{} tests/fuzz/corpus/{} \
	     $(FUZZ_DIR)/tests/fuzz/work/{} -max_total_time='"$$seconds"' >$(FUZZ_DIR)/fuzz-{}.log 2>&1 \
	   && echo "fuzz {}: passed" || { echo "fuzz {}: FAILED, see $(FUZZ_DIR)/fuzz-{}.log"; exit 255; }'

# The demo: a base folder laid out on first run with every function on,
# hearthd in the foreground. The layout prints every address and login (a new
# administrator password each run); a kept conf/server.ini may name another
# port than DEMO_PORT.
run: release
	@DEMO_FTP_PORT="$(DEMO_FTP_PORT)" DEMO_TLS_PORT="$(DEMO_TLS_PORT)" \
	  scripts/demo-layout.sh "$(DEMO_DIR)" "$(DEMO_PORT)" "$(REL_DIR)/service/hearthd"
	@exec $(REL_DIR)/service/hearthd --base "$(DEMO_DIR)"

format:
	@command -v clang-format >/dev/null || { echo "clang-format is not installed"; exit 1; }
	git ls-files '*.cpp' '*.h' | xargs clang-format -i

clean:
	rm -rf build
