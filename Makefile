# A thin front over CMake and the scripts; see README.md.
.PHONY: run test setup build windows clean

setup:
	scripts/setup

build: setup
	cmake --preset dev
	cmake --build --preset dev

run: build
	./build/parvola

test: setup
	scripts/test

clean:
	rm -rf build build-asan build-release build-windows dist

windows: setup
	scripts/build-windows
