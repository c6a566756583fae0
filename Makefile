# The two commands of the README: `make run` and `make test`.
SHELL := /bin/bash
JOBS ?= $(shell nproc)
ASAN_DIR := build/asan
TSAN_DIR := build/tsan
REL_DIR  := build/release
DEMO_DIR ?= $(CURDIR)/demo
DEMO_PORT ?= 8080
DEMO_FTP_PORT ?= 2121
DEMO_TLS_PORT ?= 8443

# Debian packages the build and the tests need; only missing ones are installed.
BUILD_PKGS := g++ cmake make pkg-config libgtest-dev libgmock-dev libicu-dev libsodium-dev libssl-dev
TEST_PKGS  := curl wget lftp aria2 rclone ncftp python3 chromium nodejs npm openssl nginx

.PHONY: all deps build-deps test-deps test unit run release format clean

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

# Debug with ASan+UBSan runs every test; a second TSan build runs the unit tests.
test: test-deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DHEARTH_SANITIZE=address >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cmake -S . -B $(TSAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DHEARTH_SANITIZE=thread >/dev/null
	cmake --build $(TSAN_DIR) -j $(JOBS) --target platform_tests net_tests support_tests tree_tests httpd_tests ftpd_tests
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS)
	cd $(TSAN_DIR) && TSAN_OPTIONS="halt_on_error=1 second_deadlock_stack=1" ctest --output-on-failure -j $(JOBS) -L unit

# Unit tests of the ASan build only, for a quick edit-test loop.
unit: build-deps
	cmake -S . -B $(ASAN_DIR) -DCMAKE_BUILD_TYPE=Debug -DHEARTH_SANITIZE=address >/dev/null
	cmake --build $(ASAN_DIR) -j $(JOBS)
	cd $(ASAN_DIR) && ctest --output-on-failure -j $(JOBS) -L unit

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
