# Front door: `make demo` renders the demo through the plug-in, `make test`
# builds and runs every test. Both install missing Debian packages first
# when run as root or with sudo.
BUILD ?= build
JOBS ?= $(shell nproc 2>/dev/null || echo 2)

WINBUILD ?= build-win
MINGW := $(shell command -v x86_64-w64-mingw32-g++-posix 2>/dev/null)
WINE := $(shell command -v wine64 2>/dev/null || command -v wine 2>/dev/null || ls /usr/lib/wine/wine64 2>/dev/null)

CLANGBUILD ?= build-clang
ASANBUILD ?= build-asan
TSANBUILD ?= build-tsan
FUZZBUILD ?= build-fuzz
FUZZ_SECONDS ?= 60
CLANGXX := $(shell command -v clang++ 2>/dev/null)

.PHONY: all deps build demo test install clean windows test-windows clang sanitize fuzz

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
ifneq ($(MINGW),)
	$(MAKE) test-windows
endif
ifneq ($(CLANGXX),)
	$(MAKE) clang
endif

# The same sources built with clang and tested (the renders through Ardour
# run in the main build only: they take most of a minute and test the host
# side, not the compiler).
clang: deps
	cmake -S . -B $(CLANGBUILD) -DCMAKE_BUILD_TYPE=Release \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(CLANGBUILD) -j$(JOBS)
	cd $(CLANGBUILD) && ctest --output-on-failure -j$(JOBS) -E '^(ardour_render|lv2_ardour|lv2_ui_ardour)$$'

# Both sanitizer builds, each running every test: AddressSanitizer with
# UndefinedBehaviorSanitizer (and LeakSanitizer), then ThreadSanitizer.
# Any report fails its test (tests/lsan.supp lists the system libraries'
# leaks, each with its reason).
# Tests that load the plug-in into outside host programs (jalv, lv2apply,
# Ardour) do not run: those programs lack the sanitizer's run-time (the
# VST2 Ardour test leaves itself out of sanitizer builds).
SANITIZE_CONFIG = -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR=OFF
SANITIZE_SKIP = ^lv2_(.*jalv|.*ardour|apply)$$
sanitize: deps
	cmake -S . -B $(ASANBUILD) $(SANITIZE_CONFIG) -DKV_SANITIZE=address,undefined
	cmake --build $(ASANBUILD) -j$(JOBS)
	cd $(ASANBUILD) && ctest --output-on-failure -j$(JOBS) -E '$(SANITIZE_SKIP)'
	cmake -S . -B $(TSANBUILD) $(SANITIZE_CONFIG) -DKV_SANITIZE=thread
	cmake --build $(TSANBUILD) -j$(JOBS)
	cd $(TSANBUILD) && ctest --output-on-failure -j$(JOBS) -E '$(SANITIZE_SKIP)'

# The libFuzzer targets (clang, ASan + UBSan), each run for FUZZ_SECONDS
# from the corpus in fuzz/corpus; what they find goes to $(FUZZBUILD)/found,
# a crashing input to $(FUZZBUILD)/artifacts (fuzz/README.md: reproducing).
FUZZ_TARGETS = preset-text:preset_text dispatcher:dispatcher
fuzz: deps
	cmake -S . -B $(FUZZBUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKV_WERROR=OFF -DKV_TESTS=OFF \
	  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ -DKV_SANITIZE=address,undefined -DKV_FUZZ=ON
	cmake --build $(FUZZBUILD) -j$(JOBS) --target kv-fuzz-preset-text kv-fuzz-dispatcher
	mkdir -p $(FUZZBUILD)/artifacts
	@for t in $(FUZZ_TARGETS); do \
	  name=$${t%%:*}; corpus=$${t##*:}; mkdir -p $(FUZZBUILD)/found/$$corpus; \
	  echo "fuzz: kv-fuzz-$$name for $(FUZZ_SECONDS) s"; \
	  env -u DISPLAY LSAN_OPTIONS=suppressions=$(CURDIR)/tests/lsan.supp $(FUZZBUILD)/fuzz/kv-fuzz-$$name -max_total_time=$(FUZZ_SECONDS) -max_len=4096 \
	    -rss_limit_mb=4096 -print_final_stats=1 -artifact_prefix=$(FUZZBUILD)/artifacts/$$name- \
	    $(FUZZBUILD)/found/$$corpus fuzz/corpus/$$corpus 2>$(FUZZBUILD)/$$name.log \
	  || { tail -n 60 $(FUZZBUILD)/$$name.log; echo "fuzz: kv-fuzz-$$name failed; reproduce with"; \
	       ls $(FUZZBUILD)/artifacts/$$name-* 2>/dev/null | sed 's|^|  LSAN_OPTIONS=suppressions=tests/lsan.supp $(FUZZBUILD)/fuzz/kv-fuzz-'"$$name"' |'; exit 1; }; \
	  grep -E '^stat::number_of_executed_units|^Done' $(FUZZBUILD)/$$name.log; \
	done

# The Windows x64 DLL, cross-built with mingw-w64, and its test under wine.
# The panel images are drawn by a kv-artwork built for this machine.
windows:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j$(JOBS) --target kv-artwork
	cmake -S . -B $(WINBUILD) -DCMAKE_TOOLCHAIN_FILE=cmake/mingw-w64-x86_64.cmake -DCMAKE_BUILD_TYPE=Release \
	  -DKV_ARTWORK_GENERATOR=$(abspath $(BUILD))/tools/artwork/kv-artwork
	cmake --build $(WINBUILD) -j$(JOBS)

# The editor's window needs an X display for wine: a private Xvfb when there is none.
XVFB_RUN := $(if $(DISPLAY),,$(shell command -v xvfb-run 2>/dev/null))
WINE_DISPLAY := $(if $(XVFB_RUN),$(XVFB_RUN) -a -s "-screen 0 1280x1024x24",)

test-windows: windows
ifneq ($(WINE),)
	cd $(WINBUILD) && $(WINE_DISPLAY) env WINEDEBUG=-all WINEPREFIX=$(CURDIR)/$(WINBUILD)/wine \
	  timeout 600 $(WINE) kv_win_host_test.exe kestrovalin.dll
else
	@echo "wine is not installed: the Windows DLL was built but not run"
endif

# kestrovalin.so into ~/.vst and the LV2 bundle kestrovalin.lv2 into ~/.lv2.
install: build
	cmake --install $(BUILD)

clean:
	rm -rf $(BUILD) $(WINBUILD) $(CLANGBUILD) $(ASANBUILD) $(TSANBUILD) $(FUZZBUILD)
