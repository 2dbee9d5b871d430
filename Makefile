# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
PLAIN_BUILD_DIR ?= build-plain
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: deps test-deps build run test test-build test-configure-plain bench clean install uninstall package

# What building and running need; the test tiers need more (window managers, compositors, programs).
deps:
	scripts/install-deps

test-deps:
	scripts/install-deps --test

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quorvel

run: build
	$(BUILD_DIR)/bin/quorvel

# Line tables only keep file and line in sanitizer reports; shared project libraries spare every
# test executable its own copy of the whole app (the test build measures 3 GB; 16 GB linked statically).
test-build: test-deps
	cmake -S . -B $(TEST_BUILD_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
		-DQUORVEL_WERROR=ON -DQUORVEL_SANITIZE=ON -DBUILD_TESTING=ON -DBUILD_SHARED_LIBS=ON
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)

# The tests of the layers where lifetimes are tangled (downloads, requests, Stop) once more, built
# as users run the app: the sanitizers' slower, padded memory hides some lifetime faults (a reply
# freed inside Qt's own code) that crash an optimised build. Only those layers' tests, and line
# tables only, which keep crash reports' file and line and spare a slow 2-core machine minutes. The
# app itself too: the install tier installs and packages it. scripts/run-tests builds it, at idle
# priority while the sanitizer build's tiers run: they mostly wait for windows.
PLAIN_LABELS = Runtime|History|AI|Workflow
test-configure-plain: test-deps
	cmake -S . -B $(PLAIN_BUILD_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo \
		-DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O2 -g1 -DNDEBUG" \
		-DQUORVEL_WERROR=ON -DQUORVEL_SANITIZE=OFF -DBUILD_TESTING=ON -DBUILD_SHARED_LIBS=ON

test: test-build test-configure-plain
	scripts/run-tests $(TEST_BUILD_DIR) $(JOBS) $(PLAIN_BUILD_DIR) '$(PLAIN_LABELS)'

bench: deps
	cmake -S . -B build-bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build build-bench -j $(JOBS)

# The app under $(PREFIX): ~/.local for the current user (the desktop entry becomes the handler of
# quorvel:// links), or another prefix such as /usr/local. `make uninstall` removes what it installed.
PREFIX ?= $(HOME)/.local
install: build
	scripts/install-desktop install $(BUILD_DIR) $(PREFIX)

uninstall:
	scripts/install-desktop uninstall $(PREFIX)

# The Debian package, $(BUILD_DIR)/quorvel_<version>_<architecture>.deb, for `sudo apt install ./…`.
package: build
	cd $(BUILD_DIR) && cpack

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) $(PLAIN_BUILD_DIR) build-bench
