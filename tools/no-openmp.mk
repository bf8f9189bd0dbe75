# R_MAKEVARS_USER for a package built without OpenMP, as Apple's compiler
# builds it on macOS; -fopenmp-simd keeps the `omp simd` hints.
SHLIB_OPENMP_CXXFLAGS =
CXX17FLAGS += -fopenmp-simd
