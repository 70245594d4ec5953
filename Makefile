# Front door: `make demo` renders the demo through the plug-in, `make test`
# builds and runs every test. Both install missing Debian packages first
# when run as root or with sudo.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

.PHONY: all deps build demo test install clean

all: build

deps:
	@sh .ci/deps.sh

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS)

demo: build
	$(BUILD)/kestrovalin-render --plot kestrovalin-demo.png

test: build
	cd $(BUILD) && ctest --output-on-failure -j$(JOBS)

install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD)
