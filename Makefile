# Conveniences; the commands themselves are the scripts, which need only bash.
# make run   - bash scripts/run.sh: install what is missing, build, start the board
# make test  - bash scripts/test.sh: install what is missing, build, run every test
# make bench - install what the benchmarks need (valgrind, Xvfb), build, run bench_timer
# make package - bash scripts/package.sh: the .deb, built in build-deb/
# make clean - delete build/, build-asan/ and build-deb/ (run/ with the recorded results stays)
BUILD ?= build
JOBS  ?= $(shell nproc)
export BUILD JOBS

.PHONY: run test build deps test-deps bench package clean

run:
	@bash scripts/run.sh

test:
	@bash scripts/test.sh

deps:
	@bash scripts/install-deps.sh

test-deps:
	@bash scripts/install-deps.sh --test

build:
	cmake -S . -B $(BUILD) -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD) -j $(JOBS)

bench:
	@bash scripts/install-deps.sh --bench
	@$(MAKE) --no-print-directory build
	./$(BUILD)/bench/bench_timer

package:
	@bash scripts/package.sh

clean:
	rm -rf $(BUILD) $(BUILD)-asan build-deb
