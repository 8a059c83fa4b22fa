# The two everyday commands: `make play` builds the game and the sample-data
# generator and starts the game, `make test` builds and runs every test, then
# the same tests under AddressSanitizer and UndefinedBehaviorSanitizer (built
# with clang, which also runs the fuzz targets for a short time).
JOBS ?= $(shell nproc)
BUILD ?= build/release
ASAN_BUILD ?= build/sanitize

# What a player needs: the game and the generator of its data.
PLAY_TARGETS = brimholt tool_make_sample_data

.PHONY: help deps deps-play build build-play play test test-release test-asan one-world-seeds clean

# `make` alone only says what the targets do.
help:
	@echo "make play    install what the game needs (Debian, as root), build the game and the"
	@echo "             sample-data generator, write the data when missing, start the game"
	@echo "make test    install what is missing, build everything, run every test, then again"
	@echo "             under AddressSanitizer and UndefinedBehaviorSanitizer"
	@echo "make build   install what is missing and build everything into $(BUILD)"
	@echo "make one-world-seeds FIRST=201 LAST=10200"
	@echo "             the random network game over those seeds, both variants, release build"
	@echo "make clean   remove the build folders"

deps-play:
	@sh tools/install-deps play

deps:
	@sh tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBRIMHOLT_WERROR=OFF -DBRIMHOLT_TESTS=ON -DBRIMHOLT_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)

# The same build folder as the tests', with the tests and benchmarks left
# out of the configuration, so that neither their packages nor their build
# time stand between a player and the game.
build-play: deps-play
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBRIMHOLT_TESTS=OFF -DBRIMHOLT_BENCH=OFF
	cmake --build $(BUILD) -j $(JOBS) --target $(PLAY_TARGETS)

# The sample data tree (config.txt, repertoire.ini, data/) is written by the
# generator when it is missing or older than the generator.
SAMPLE_DATA = data/defines.txt
GENERATOR = $(BUILD)/tool_make_sample_data

play: build-play
	@if [ ! -f $(SAMPLE_DATA) ] || [ $(GENERATOR) -nt $(SAMPLE_DATA) ]; then ./$(GENERATOR) . ; fi
	./$(BUILD)/brimholt

test: test-release test-asan

test-release: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBRIMHOLT_WERROR=ON -DBRIMHOLT_TESTS=ON -DBRIMHOLT_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRIMHOLT_SANITIZE=ON -DBRIMHOLT_BENCH=OFF \
		-DBRIMHOLT_WERROR=ON -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

# The random honest network game over many more seeds than `make test` plays,
# with its timings drawn and at their defaults (the second plays even when
# the first found a failing seed); not part of `make test`.
# tools/one-world-seeds -b build/sanitize ... plays them in the sanitizer
# build once `make test` has built it.
FIRST ?= 201
LAST ?= 10200
one-world-seeds: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release -DBRIMHOLT_WERROR=ON -DBRIMHOLT_TESTS=ON -DBRIMHOLT_BENCH=ON
	cmake --build $(BUILD) -j $(JOBS) --target netgame_tests
	status=0; \
	tools/one-world-seeds -b $(BUILD) -j $(JOBS) -t drawn $(FIRST) $(LAST) || status=1; \
	tools/one-world-seeds -b $(BUILD) -j $(JOBS) -t default $(FIRST) $(LAST) || status=1; \
	exit $$status

clean:
	rm -rf build
