# SPDX-License-Identifier: Apache-2.0
# tessarn_add_tests(TESTS <tst_*.cpp...> LIBS <targets...> [PROPERTIES <test properties...>])
# Each source named under TESTS becomes one Qt Test executable and one CTest test named after the
# file, linked to the given targets. Tests run from the build tree with a fixed locale so that
# number formatting never depends on the machine.
function(tessarn_add_tests)
    cmake_parse_arguments(ARG "" "" "TESTS;LIBS;PROPERTIES" ${ARGN})
    if(NOT ARG_TESTS)
        message(FATAL_ERROR "tessarn_add_tests: no TESTS named")
    endif()
    foreach(source IN LISTS ARG_TESTS)
        get_filename_component(name ${source} NAME_WE)
        add_executable(${name} ${source})
        set_target_properties(${name} PROPERTIES
            AUTOMOC ON
            RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
        target_link_libraries(${name} PRIVATE Qt6::Test ${ARG_LIBS})
        add_test(NAME ${name} COMMAND ${name})
        set_tests_properties(${name} PROPERTIES
            ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8;ASAN_OPTIONS=detect_leaks=1;LSAN_OPTIONS=suppressions=${PROJECT_SOURCE_DIR}/tests/lsan.supp;UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1"
            TIMEOUT 600
            ${ARG_PROPERTIES})
    endforeach()
endfunction()
