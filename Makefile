# Both entry points install what they need, configure, build and run by themselves.
#   make run            the player's demo session
#   make test           every test (PRESET=asan for the sanitizer build CI uses)
#   make bench          the benchmarks (release build)
#   make package        the Debian package (release build)
#   make web            the WebAssembly build for the browser (build/web)
#   make run-web        the web player on the demo content: prints the https address to open
#   make test-web       the browser tests (headless Chromium) of the web build
PRESET ?= debug
JOBS ?= $(shell nproc)

.PHONY: deps configure build run test bench package web run-web test-web clean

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

# The browser build: the third-party libraries from Debian's sources (cached outside the
# checkout, so only the first run builds them), then the player. Prints how long it took.
web: deps
	@start=$$(date +%s); mkdir -p build && \
	JOBS=$(JOBS) ./scripts/build-web-deps --print-prefixes >build/web-deps.txt.new && \
	mv build/web-deps.txt.new build/web-deps.txt && \
	cmake --preset web && cmake --build --preset web -j $(JOBS) && \
	echo "make web: built in $$(( $$(date +%s) - start )) s"

# The reference server of the desktop build serves the page beside the API.
run-web: build web
	./scripts/run-web build/$(PRESET)

test-web: build web
	cmake --preset $(PRESET) >/dev/null
	ctest --preset $(PRESET) -j $(JOBS) -R '^web_'

clean:
	rm -rf build
