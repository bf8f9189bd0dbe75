# The plain C++ part of the package (no R: core, noise, estimate, files and
# the request's plain steps) as a static library, compiled from the sources the
# R package compiles: their object lists are read from
# src/Makevars, so a new file needs adding in one place only.
#
#   tarnivel_add_native_library(<target> <src dir>)
#
# Compile options set before the call (warnings, sanitizers) apply to it.
#
# TARNIVEL_OPENMP=OFF builds without OpenMP, one thread, as Apple clang
# builds the package; the `omp simd` hints are kept where the compiler has
# -fopenmp-simd.

option(TARNIVEL_OPENMP "Build with OpenMP threads" ON)
if(TARNIVEL_OPENMP)
  find_package(OpenMP REQUIRED)
else()
  include(CheckCXXCompilerFlag)
  check_cxx_compiler_flag(-fopenmp-simd TARNIVEL_HAVE_OPENMP_SIMD)
  if(TARNIVEL_HAVE_OPENMP_SIMD)
    add_compile_options(-fopenmp-simd)
  endif()
endif()

function(tarnivel_native_sources src_dir out_var)
  file(READ ${src_dir}/Makevars makevars)
  string(REGEX REPLACE "\\\\\n" " " makevars "${makevars}")
  set(sources "")
  foreach(list CORE_OBJECTS NOISE_OBJECTS ESTIMATE_OBJECTS FILE_OBJECTS REQUEST_PLAIN_OBJECTS)
    string(REGEX MATCH "${list} =[^\n]*" line "${makevars}")
    string(REGEX REPLACE "^${list} =" "" line "${line}")
    separate_arguments(objects UNIX_COMMAND "${line}")
    foreach(object ${objects})
      string(REGEX REPLACE "\\.o$" ".cpp" source "${object}")
      list(APPEND sources ${src_dir}/${source})
    endforeach()
  endforeach()
  set(${out_var} ${sources} PARENT_SCOPE)
endfunction()

function(tarnivel_add_native_library target src_dir)
  tarnivel_native_sources(${src_dir} sources)
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${src_dir})
  if(TARNIVEL_OPENMP)
    target_link_libraries(${target} PUBLIC OpenMP::OpenMP_CXX)
  endif()
  # Makevars changes must reach the build: re-run CMake when it changes.
  set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${src_dir}/Makevars)
endfunction()
