# The two everyday commands: `make play` builds and starts the game, `make test`
# builds and runs every test, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (built with clang, which also runs the fuzz targets
# for a short time).
JOBS ?= $(shell nproc)
BUILD ?= build/release
ASAN_BUILD ?= build/sanitize


.PHONY: help deps build play test test-release test-asan clean

# `make` alone only says what the targets do.
help:
	@echo "make play    install what is missing (Debian, as root), build, start the game"
	@echo "make test    install what is missing, build, run every test, then again under"
	@echo "             AddressSanitizer and UndefinedBehaviorSanitizer"
	@echo "make build   install what is missing and build into $(BUILD)"
	@echo "make clean   remove the build folders"

deps:
	@sh tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBRIMHOLT_WERROR=OFF
	cmake --build $(BUILD) -j $(JOBS)

# The sample data tree (config.txt, repertoire.ini, data/) is written by the
# generator when it is missing or older than the generator.
SAMPLE_DATA = data/defines.txt
GENERATOR = $(BUILD)/tool_make_sample_data

play: build
	@if [ ! -f $(SAMPLE_DATA) ] || [ $(GENERATOR) -nt $(SAMPLE_DATA) ]; then ./$(GENERATOR) . ; fi
	./$(BUILD)/brimholt

test: test-release test-asan

test-release: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBRIMHOLT_WERROR=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRIMHOLT_SANITIZE=ON -DBRIMHOLT_BENCH=OFF \
		-DBRIMHOLT_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
