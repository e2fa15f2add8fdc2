# A thin front over CMake and the scripts; see README.md.
.PHONY: all run test setup build windows package clean

all: build

setup:
	scripts/setup

# The program people start is the optimised one; the test suites build their own trees.
build: setup
	cmake --preset release
	cmake --build --preset release --target parvola

run: build
	./build-release/parvola

test: setup
	scripts/test

windows: setup
	scripts/build-windows

package: setup
	scripts/package

clean:
	rm -rf build build-asan build-tsan build-release build-windows dist dist-packages
