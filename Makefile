# Both entry points install what they need, configure, build and run by themselves.
#   make run            the player's demo session
#   make test           every test (PRESET=asan for the sanitizer build CI uses)
#   make bench          the benchmarks (release build)
#   make package        the Debian package (release build)
PRESET ?= debug
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench package clean

deps:
	./scripts/install-deps

configure: deps
	cmake --preset $(PRESET)

build: configure
	cmake --build --preset $(PRESET) -j $(JOBS)

run: build
	./scripts/run-demo build/$(PRESET)

test: build
	ctest --preset $(PRESET) -j $(JOBS)

bench:
	$(MAKE) build PRESET=release
	./scripts/run-bench build/release

# The Debian package of a release build: build/release/arstage-player_<version>_<arch>.deb
package:
	$(MAKE) build PRESET=release
	cd build/release && cpack

clean:
	rm -rf build
