# Included by the top-level CMakeLists.txt before any target when ZERN_FUZZ is on: checks that the
# compiler is clang with libFuzzer and, when it is, builds every library with coverage feedback,
# AddressSanitizer and UndefinedBehaviorSanitizer, so the fuzz targets see inside the decoders.
# Sets ZERN_FUZZ_AVAILABLE. Any other compiler gets a warning and no fuzz targets.
include(CheckCXXSourceCompiles)

set(ZERN_FUZZ_AVAILABLE OFF)
if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(WARNING "ZERN_FUZZ needs clang (configure with CC=clang CXX=clang++): no fuzz targets")
  return()
endif()

set(CMAKE_REQUIRED_FLAGS "-fsanitize=fuzzer,address,undefined")
set(CMAKE_REQUIRED_LINK_OPTIONS "-fsanitize=fuzzer,address,undefined")
check_cxx_source_compiles(
  "#include <cstddef>
   #include <cstdint>
   extern \"C\" int LLVMFuzzerTestOneInput(const uint8_t*, size_t) { return 0; }"
  ZERN_HAVE_LIBFUZZER)
unset(CMAKE_REQUIRED_FLAGS)
unset(CMAKE_REQUIRED_LINK_OPTIONS)
if(NOT ZERN_HAVE_LIBFUZZER)
  message(WARNING "ZERN_FUZZ: clang cannot link libFuzzer (Debian: libclang-rt-14-dev): no fuzz targets")
  return()
endif()

set(ZERN_FUZZ_AVAILABLE ON)
# Optimised a little and with line tables: fast runs, readable stacks, a short build.
add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-sanitize-recover=undefined
                    -fno-omit-frame-pointer -O1 -gline-tables-only)
add_link_options(-fsanitize=address,undefined)
