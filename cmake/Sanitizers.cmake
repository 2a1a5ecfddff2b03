# Sanitizer builds apply to every target, JUCE's own module code included, so that a report
# inside the framework called from our code is seen too.
if(PLENVOX_SANITIZE STREQUAL "address")
    add_compile_options(-fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
elseif(PLENVOX_SANITIZE STREQUAL "thread")
    add_compile_options(-fsanitize=thread -fno-omit-frame-pointer)
    add_link_options(-fsanitize=thread)
elseif(NOT PLENVOX_SANITIZE STREQUAL "")
    message(FATAL_ERROR "PLENVOX_SANITIZE must be empty, 'address' or 'thread'")
endif()

# The fuzzing build (clang only): everything carries the address and undefined-behaviour checks,
# and everything but the plumbing listed in tests/fuzz/coverage-ignorelist.txt libFuzzer's
# coverage instrumentation; only the fuzz targets in tests/fuzz/ link the fuzzer's own main().
option(PLENVOX_FUZZ "Build the libFuzzer targets in tests/fuzz/ (clang)" OFF)

if(PLENVOX_FUZZ)
    if(NOT CMAKE_CXX_COMPILER_ID STREQUAL "Clang")
        message(FATAL_ERROR "PLENVOX_FUZZ needs clang: configure with -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++")
    endif()
    if(NOT PLENVOX_SANITIZE STREQUAL "")
        message(FATAL_ERROR "PLENVOX_FUZZ brings its own sanitizers: leave PLENVOX_SANITIZE empty")
    endif()
    add_compile_options(-fsanitize=fuzzer-no-link,address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
    add_link_options(-fsanitize=address,undefined)
    # Plumbing whose coverage only costs time (see the list). The list's digest joins the flags,
    # so that a changed list rebuilds everything (a compiler cache would not see the change).
    set(PLENVOX_COVERAGE_IGNORELIST "${PROJECT_SOURCE_DIR}/tests/fuzz/coverage-ignorelist.txt")
    set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS "${PLENVOX_COVERAGE_IGNORELIST}")
    file(MD5 "${PLENVOX_COVERAGE_IGNORELIST}" PLENVOX_COVERAGE_IGNORELIST_DIGEST)
    add_compile_options("-fsanitize-coverage-ignorelist=${PLENVOX_COVERAGE_IGNORELIST}"
                        "-DPLENVOX_COVERAGE_IGNORELIST_DIGEST=${PLENVOX_COVERAGE_IGNORELIST_DIGEST}")
endif()
