# The two commands of the README: `make run` and `make test`.
JOBS ?= $(shell nproc)
BUILD_DIR ?= build
TEST_BUILD_DIR ?= build-test
CMAKE_COMMON = -G Ninja -DCMAKE_EXPORT_COMPILE_COMMANDS=ON

.PHONY: deps build run test test-build bench clean install uninstall

deps:
	scripts/install-deps

build: deps
	cmake -S . -B $(BUILD_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DBUILD_TESTING=OFF
	cmake --build $(BUILD_DIR) -j $(JOBS) --target quorvel

run: build
	$(BUILD_DIR)/src/quorvel

# Line tables only keep file and line in sanitizer reports; shared project libraries spare every
# test executable its own copy of the whole app.
test-build: deps
	cmake -S . -B $(TEST_BUILD_DIR) $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Debug -DCMAKE_CXX_FLAGS_DEBUG=-g1 \
		-DQUORVEL_WERROR=ON -DQUORVEL_SANITIZE=ON -DBUILD_TESTING=ON -DBUILD_SHARED_LIBS=ON
	cmake --build $(TEST_BUILD_DIR) -j $(JOBS)

test: test-build
	scripts/run-tests $(TEST_BUILD_DIR) $(JOBS)

bench: deps
	cmake -S . -B build-bench $(CMAKE_COMMON) -DCMAKE_BUILD_TYPE=Release -DBUILD_TESTING=OFF
	cmake --build build-bench -j $(JOBS)

# The binary, its desktop entry (the quorvel:// handler) and its icon, for the current user.
install: build
	scripts/install-desktop install $(BUILD_DIR)/src/quorvel

uninstall:
	scripts/install-desktop uninstall

clean:
	rm -rf $(BUILD_DIR) $(TEST_BUILD_DIR) build-bench
