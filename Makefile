# Developer entry points. `make demo` and `make test` set up a fresh machine
# themselves (tools/setup.sh installs the Debian packages they need).

# BUILD and R_LIB may be pointed elsewhere so that several checkouts or
# people can build side by side: make test BUILD=/tmp/b R_LIB=/tmp/l
BUILD     := $(CURDIR)/build
R_LIB     := $(BUILD)/lib
VERSION   := $(shell sed -n 's/^Version: //p' DESCRIPTION)
TARBALL   := $(BUILD)/tarnivel_$(VERSION).tar.gz
JOBS      ?= $(shell nproc)
RSCRIPT   := R_LIBS=$(R_LIB) Rscript
# Leak detection exists only where LeakSanitizer does (Linux).
ASAN_OPTS  := halt_on_error=1:detect_stack_use_after_return=1$(if $(filter Linux,$(shell uname -s)),:detect_leaks=1)
UBSAN_OPTS := halt_on_error=1:print_stacktrace=1

.PHONY: setup native-test native-asan fuzz tarball install rtest valgrind check test demo bench clean \
  native-no-openmp rtest-no-openmp cross

setup:
	@tools/setup.sh

native-test: setup
	cmake -S tests/native -B $(BUILD)/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)/native -j $(JOBS)
	cd $(BUILD)/native && ctest --output-on-failure -j $(JOBS)

native-asan: setup
	cmake -S tests/native -B $(BUILD)/native-asan -DCMAKE_BUILD_TYPE=Debug -DTARNIVEL_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)/native-asan -j $(JOBS)
	cd $(BUILD)/native-asan && ASAN_OPTIONS=$(ASAN_OPTS) UBSAN_OPTIONS=$(UBSAN_OPTS) \
	  ctest --output-on-failure -j $(JOBS)

# Without OpenMP, on one thread, as Apple's compiler builds the package:
# the native suite, and the R tests on a package built so (tools/no-openmp.mk).
native-no-openmp: setup
	cmake -S tests/native -B $(BUILD)/native-no-openmp -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTARNIVEL_OPENMP=OFF >/dev/null
	cmake --build $(BUILD)/native-no-openmp -j $(JOBS)
	cd $(BUILD)/native-no-openmp && ctest --output-on-failure -j $(JOBS)

rtest-no-openmp: tarball
	mkdir -p $(BUILD)/lib-no-openmp
	R_MAKEVARS_USER=$(CURDIR)/tools/no-openmp.mk \
	  R CMD INSTALL --preclean --library=$(BUILD)/lib-no-openmp $(TARBALL)
	! nm -D $(BUILD)/lib-no-openmp/tarnivel/libs/tarnivel.so | grep -q GOMP_
	R_LIBS=$(BUILD)/lib-no-openmp Rscript -e 'testthat::test_local(".", load_package = "installed", reporter = "summary", stop_on_failure = TRUE)'

# Windows and ARM: every source compiled for them, the native tests run
# under wine and qemu-user (tools/cross-check.sh).
cross: setup
	tools/cross-check.sh $(BUILD)/cross $(JOBS)

# libFuzzer targets (clang) over the plain C++ code; tools/fuzz.sh for long runs.
FUZZ_SECONDS ?= 60
fuzz: setup
	cmake -S tests/fuzz -B $(BUILD)/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	ASAN_OPTIONS=$(ASAN_OPTS) UBSAN_OPTIONS=$(UBSAN_OPTS) tools/fuzz.sh $(BUILD)/fuzz $(FUZZ_SECONDS)

tarball: setup
	mkdir -p $(BUILD)
	rm -f $(TARBALL)
	cd $(BUILD) && R CMD build --no-build-vignettes $(CURDIR)

install: tarball
	mkdir -p $(R_LIB)
	R CMD INSTALL --library=$(R_LIB) $(TARBALL)
	tools/check-exports.sh $(R_LIB)/tarnivel/libs/tarnivel.so

rtest: install
	$(RSCRIPT) -e 'testthat::test_local(".", load_package = "installed", reporter = "summary", stop_on_failure = TRUE)'

# The R tests and the examples under valgrind: no invalid access, no use of
# uninitialised memory, no definite leak. The stress test is left out (far
# too slow there); TARNIVEL_VALGRIND makes the hostile-input tests run in
# this process, where valgrind sees them.
VALGRIND := valgrind --error-exitcode=1 --leak-check=full --show-leak-kinds=definite \
  --errors-for-leak-kinds=definite --suppressions=$(CURDIR)/tools/valgrind.supp
VALGRIND_R := \
  testthat::test_local("$(CURDIR)", filter = "stress", invert = TRUE, load_package = "installed", \
    reporter = "summary", stop_on_failure = TRUE); \
  pdf(NULL); for (topic in sub("[.]Rd$$", "", names(tools::Rd_db("tarnivel")))) \
    example(topic, package = "tarnivel", character.only = TRUE)
valgrind: install
	cd $(BUILD) && OMP_NUM_THREADS=2 TARNIVEL_VALGRIND=true R_LIBS=$(R_LIB) \
	  R -d "$(VALGRIND)" --vanilla --no-echo -e '$(VALGRIND_R)'

# Remote checks (URLs, CRAN incoming, the clock) need a network CI lacks.
check: setup
	mkdir -p $(BUILD)/check
	rm -f $(TARBALL)
	cd $(BUILD) && R CMD build $(CURDIR)
	cd $(BUILD)/check && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false \
	  R CMD check --as-cran --no-manual $(TARBALL)
	tools/check-log.sh $(BUILD)/check/tarnivel.Rcheck/00check.log

test: native-test native-asan native-no-openmp fuzz rtest rtest-no-openmp cross valgrind check

demo: install
	$(RSCRIPT) tools/demo.R

# Long: timings against OpenCV and the reference engine, written to
# bench/results.md. Needs libbenchmark-dev and python3-opencv (bench/README.md).
bench: setup
	cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)/bench -j $(JOBS)
	/usr/bin/python3 bench/run.py --build $(BUILD)/bench

clean:
	rm -rf $(BUILD) src/*/*.o src/*.so
