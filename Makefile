# The two everyday commands: `make play` builds and starts the game, `make test`
# builds and runs every test, then the same tests under AddressSanitizer and
# UndefinedBehaviorSanitizer (built with clang, which also runs the fuzz targets
# for a short time).
JOBS ?= $(shell nproc)
BUILD ?= build/release
ASAN_BUILD ?= build/sanitize


.PHONY: deps build play test test-release test-asan clean

deps:
	@sh tools/install-deps

build: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)

# The game's font: a free TrueType font from the system stands in for it.
GAME_FONT = data/fonts/qov.fnt
SYSTEM_FONT = /usr/share/fonts/truetype/dejavu/DejaVuSans.ttf

$(GAME_FONT): | deps
	mkdir -p $(dir $(GAME_FONT))
	cp $(SYSTEM_FONT) $(GAME_FONT)

# The sample levels and texture bank, made by the generator when missing.
SAMPLE_DATA = data/vem/textures.bank

$(SAMPLE_DATA): | build
	./$(BUILD)/tool_make_sample_data data

play: build $(GAME_FONT) $(SAMPLE_DATA)
	./$(BUILD)/brimholt

test: test-release test-asan

test-release: deps
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=Release
	cmake --build $(BUILD) -j $(JOBS)
	cd $(BUILD) && ctest --output-on-failure -j $(JOBS)

test-asan: deps
	cmake -S . -B $(ASAN_BUILD) -DCMAKE_BUILD_TYPE=Debug -DBRIMHOLT_SANITIZE=ON -DBRIMHOLT_BENCH=OFF \
		-DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++
	cmake --build $(ASAN_BUILD) -j $(JOBS)
	cd $(ASAN_BUILD) && ctest --output-on-failure -j $(JOBS)

clean:
	rm -rf build
