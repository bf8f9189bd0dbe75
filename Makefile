# Developer entry points. `make demo` and `make test` set up a fresh machine
# themselves (tools/setup.sh installs the Debian packages they need: the
# demo's alone, or the tests' too).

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
# Each test step leaves a line here for the summary that ends `make test`.
RESULTS   := $(BUILD)/results
# What the tarball is built from: it and the installation are redone only
# when one of these changes.
PKG_SOURCES := DESCRIPTION NAMESPACE LICENSE .Rbuildignore $(wildcard R/*.R man/*.Rd src/Makevars \
  src/*.cpp src/*.h src/*/*.cpp src/*/*.h src/*/*/*.cpp src/*/*/*.h vignettes/* inst/extdata/* inst/viewer/* \
  man/figures/* tests/*.R tests/testthat/*.R)
INSTALLED := $(R_LIB)/tarnivel/.installed

.PHONY: setup setup-demo native-test native-asan fuzz tarball testlib install install-check rtest valgrind \
  check test test-steps demo bench bench-batch bench-smoke bench-threads bench-estimate-sigma docs docs-check \
  site site-check clean native-no-openmp rtest-no-openmp cross

setup:
	@tools/setup.sh test

setup-demo:
	@tools/setup.sh demo

native-test: setup
	cmake -S tests/native -B $(BUILD)/native -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)/native -j $(JOBS)
	cd $(BUILD)/native && ctest --output-on-failure -j $(JOBS) --output-log ctest.log
	@tools/test-results.sh ctest $(RESULTS) $@ native $(BUILD)/native/ctest.log

native-asan: setup
	cmake -S tests/native -B $(BUILD)/native-asan -DCMAKE_BUILD_TYPE=Debug -DTARNIVEL_SANITIZE=ON >/dev/null
	cmake --build $(BUILD)/native-asan -j $(JOBS)
	cd $(BUILD)/native-asan && ASAN_OPTIONS=$(ASAN_OPTS) UBSAN_OPTIONS=$(UBSAN_OPTS) \
	  ctest --output-on-failure -j $(JOBS) --output-log ctest.log
	@tools/test-results.sh ctest $(RESULTS) $@ asan $(BUILD)/native-asan/ctest.log

# Without OpenMP, on one thread, as Apple's compiler builds the package:
# the native suite, and the R tests on a package built so (tools/no-openmp.mk).
native-no-openmp: setup
	cmake -S tests/native -B $(BUILD)/native-no-openmp -DCMAKE_BUILD_TYPE=RelWithDebInfo \
	  -DTARNIVEL_OPENMP=OFF >/dev/null
	cmake --build $(BUILD)/native-no-openmp -j $(JOBS)
	cd $(BUILD)/native-no-openmp && ctest --output-on-failure -j $(JOBS) --output-log ctest.log
	@tools/test-results.sh ctest $(RESULTS) $@ no-openmp $(BUILD)/native-no-openmp/ctest.log

rtest-no-openmp: setup tarball
	mkdir -p $(BUILD)/lib-no-openmp
	R_MAKEVARS_USER=$(CURDIR)/tools/no-openmp.mk MAKEFLAGS=-j$(JOBS) \
	  R CMD INSTALL --preclean --library=$(BUILD)/lib-no-openmp $(TARBALL)
	! nm -D $(BUILD)/lib-no-openmp/tarnivel/libs/tarnivel.so | grep -q GOMP_
	R_LIBS=$(BUILD)/lib-no-openmp Rscript -e '$(call r_tests,$(BUILD)/rtest-no-openmp.txt)'
	@tools/test-results.sh line $(RESULTS) $@ "no-openmp $$(cat $(BUILD)/rtest-no-openmp.txt)"

# Windows and ARM: every source compiled for them, the native tests run
# under wine and qemu-user (tools/cross-check.sh).
cross: setup
	tools/cross-check.sh $(BUILD)/cross $(JOBS)
	@tools/test-results.sh line $(RESULTS) $@ "cross clean, wine and qemu passed"

# libFuzzer targets (clang) over the plain C++ code; tools/fuzz.sh for long runs.
FUZZ_SECONDS ?= 60
fuzz: setup
	cmake -S tests/fuzz -B $(BUILD)/fuzz -DCMAKE_CXX_COMPILER=clang++ -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)/fuzz -j $(JOBS)
	ASAN_OPTIONS=$(ASAN_OPTS) UBSAN_OPTIONS=$(UBSAN_OPTS) tools/fuzz.sh $(BUILD)/fuzz $(FUZZ_SECONDS)
	@tools/test-results.sh line $(RESULTS) $@ "fuzz $(FUZZ_SECONDS)s clean"

# With its vignette, so that vignette("tarnivel") works once installed.
# Building it installs the package in a scratch library first, which
# compiles in parallel like the installation.
tarball: $(TARBALL)
$(TARBALL): $(PKG_SOURCES) | setup-demo
	mkdir -p $(BUILD)
	cd $(BUILD) && MAKEFLAGS=-j$(JOBS) R CMD build $(CURDIR)

# The private library the tests, the demo and the bench use.
testlib: $(INSTALLED)
$(INSTALLED): $(TARBALL) | setup-demo
	mkdir -p $(R_LIB)
	MAKEFLAGS=-j$(JOBS) R CMD INSTALL --library=$(R_LIB) $(TARBALL)
	tools/check-exports.sh $(R_LIB)/tarnivel/libs/tarnivel.so
	touch $@

# For the user: into the first writable entry of .libPaths(), R_LIBS_USER
# created when there is none (tools/user-library.R).
install: $(TARBALL)
	lib=$$(Rscript tools/user-library.R) && MAKEFLAGS=-j$(JOBS) R CMD INSTALL --library="$$lib" $(TARBALL)

# The user's ways in, each into a library of its own made empty: the
# tarball through install.packages(), and `make install`.
install-check: $(TARBALL)
	tools/install-check.sh $(BUILD)/install-check $(TARBALL) $(JOBS)
	@tools/test-results.sh line $(RESULTS) $@ "install paths OK"

# The R tests, their counts written to the file $(1).
r_tests = \
  results <- as.data.frame(testthat::test_local(".", load_package = "installed", \
    reporter = "summary", stop_on_failure = TRUE)); \
  cat(sprintf("R %d expectations passed, %d tests skipped", sum(results$$passed), \
              sum(results$$skipped)), file = "$(1)")
rtest: setup testlib
	$(RSCRIPT) -e '$(call r_tests,$(BUILD)/rtest.txt)'
	@tools/test-results.sh line $(RESULTS) $@ "$$(cat $(BUILD)/rtest.txt)"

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
valgrind: setup testlib
	cd $(BUILD) && OMP_NUM_THREADS=2 TARNIVEL_VALGRIND=true R_LIBS=$(R_LIB) \
	  R -d "$(VALGRIND)" --vanilla --no-echo -e '$(VALGRIND_R)'
	@tools/test-results.sh line $(RESULTS) $@ "valgrind clean"

# Remote checks (URLs, CRAN incoming, the clock) need a network CI lacks.
# The library's debug information is stripped, as distributions strip it:
# with R's -g each Rcpp translation unit weighs over a megabyte.
check: setup $(TARBALL)
	mkdir -p $(BUILD)/check
	cd $(BUILD)/check && _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false _R_SHLIB_STRIP_=true R_STRIP_SHARED_LIB="strip --strip-debug" \
	  R CMD check --as-cran --no-manual $(TARBALL)
	tools/check-log.sh $(BUILD)/check/tarnivel.Rcheck/00check.log
	@tools/test-results.sh line $(RESULTS) $@ "check OK"

# Every step runs, even after one fails (make -k), and records a line when
# it passes; the summary names the steps that passed and those that did
# not, and fails when any did not.
TEST_STEPS := native-test native-asan native-no-openmp fuzz rtest rtest-no-openmp cross valgrind check \
  install-check docs-check bench-smoke site-check
test:
	@rm -rf $(RESULTS)
	@$(MAKE) --no-print-directory -k test-steps; tools/test-results.sh summary $(RESULTS) $(TEST_STEPS)
test-steps: $(TEST_STEPS)

demo: testlib
	$(RSCRIPT) tools/demo.R

# Long: timings against OpenCV, scikit-image and the reference engine, and
# of the installed package from R, written to bench/results.md. Needs
# libbenchmark-dev, python3-opencv and python3-skimage (bench/README.md).
bench: setup testlib
	cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)/bench -j $(JOBS)
	R_LIBS=$(R_LIB) /usr/bin/python3 bench/run.py --build $(BUILD)/bench

# Files per second of nlmeans_files() by plan; writes bench/batch-results.md.
bench-batch: testlib
	$(RSCRIPT) bench/batch.R

# Small images on one thread and on all, and the time an interrupt takes.
bench-threads: testlib
	$(RSCRIPT) bench/threads.R

# estimate_sigma() beside the denoise it serves, on all threads and on one.
bench-estimate-sigma: testlib
	$(RSCRIPT) bench/estimate_sigma.R

# Every bench script on a tiny input, its results in a scratch folder, so
# that none breaks unseen (tools/bench-smoke.sh).
bench-smoke: setup testlib
	cmake -S bench -B $(BUILD)/bench -DCMAKE_BUILD_TYPE=RelWithDebInfo >/dev/null
	cmake --build $(BUILD)/bench -j $(JOBS)
	R_LIBS=$(R_LIB) tools/bench-smoke.sh $(BUILD)/bench $(BUILD)/bench-smoke
	@tools/test-results.sh line $(RESULTS) $@ "bench smoke OK"

# The README's and the vignette's figures, from the bench's results files.
docs:
	Rscript tools/results-docs.R
docs-check:
	Rscript tools/results-docs.R --check
	@tools/test-results.sh line $(RESULTS) $@ "docs match the results"

# The pkgdown site, offline, from the installed package's docs.
site: setup testlib
	$(RSCRIPT) tools/site.R $(BUILD)/site

# The site's pages in headless Chromium: no console error, no broken
# image or internal link; screenshots in $(BUILD)/site-shots.
site-check: site
	$(RSCRIPT) tools/site-check.R $(BUILD)/site $(BUILD)/site-shots
	@tools/test-results.sh line $(RESULTS) $@ "site pages clean"

clean:
	rm -rf $(BUILD)
	find src \( -name '*.o' -o -name '*.so' -o -name '*.dll' \) -delete
