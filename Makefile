# A thin front over CMake and the scripts; see README.md.
.PHONY: all run test setup build windows package clean

all: build

setup:
	scripts/setup

build: setup
	cmake --preset dev
	cmake --build --preset dev

run: build
	./build/parvola

test: setup
	scripts/test

windows: setup
	scripts/build-windows

package: setup
	scripts/package

clean:
	rm -rf build build-asan build-tsan build-release build-windows dist dist-packages
