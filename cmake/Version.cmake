# SPDX-License-Identifier: Apache-2.0
# The version and the release notes, each from one source. project(VERSION) is the version both
# programs print with --version, the manual pages show and the Debian package carries.
# CHANGELOG.md, kept by hand, holds each release's date and changes; the Debian package's
# changelog (cmake/Packaging.cmake) and the AppStream metadata's releases (data/) are made from
# it by cmake/changelog.awk. The configure stops when the newest release there is not
# project(VERSION), so that neither moves without the other.
#
# Sets TESSARN_CHANGELOG (its path) and TESSARN_RELEASE_DATE (the newest release's date,
# YYYY-MM-DD, which the manual pages carry), and defines tessarn_changelog(FORMAT OUTPUT_VARIABLE
# [awk -v assignments...]).
set(TESSARN_CHANGELOG ${PROJECT_SOURCE_DIR}/CHANGELOG.md)
set_property(DIRECTORY ${PROJECT_SOURCE_DIR} APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS
             ${TESSARN_CHANGELOG} ${CMAKE_CURRENT_LIST_DIR}/changelog.awk)
find_program(TESSARN_AWK NAMES awk mawk gawk REQUIRED)

# Runs cmake/changelog.awk over CHANGELOG.md with -v format=FORMAT and the further -v
# assignments given; its output goes to the variable named by out. Stops the configure with the
# script's message when CHANGELOG.md is malformed.
function(tessarn_changelog format out)
    set(assignments)
    foreach(assignment IN LISTS ARGN)
        list(APPEND assignments -v ${assignment})
    endforeach()
    execute_process(
        COMMAND ${TESSARN_AWK} -v format=${format} ${assignments}
                -f ${PROJECT_SOURCE_DIR}/cmake/changelog.awk ${TESSARN_CHANGELOG}
        OUTPUT_VARIABLE text
        ERROR_VARIABLE error
        RESULT_VARIABLE status)
    if(NOT status EQUAL 0)
        message(FATAL_ERROR "${error}")
    endif()
    set(${out} "${text}" PARENT_SCOPE)
endfunction()

tessarn_changelog(newest newest)
string(STRIP "${newest}" newest)
string(REPLACE " " ";" newest "${newest}")
list(GET newest 0 newestVersion)
list(GET newest 1 TESSARN_RELEASE_DATE)
if(NOT newestVersion STREQUAL PROJECT_VERSION)
    message(FATAL_ERROR "CHANGELOG.md's newest release is ${newestVersion}, but project(VERSION) "
                        "is ${PROJECT_VERSION}: add a heading \"## ${PROJECT_VERSION} (YYYY-MM-DD)\" "
                        "with its changes, or set the version the changelog names")
endif()

# The version both programs print with --version. Targets that print it link tessarn_version and
# include "tessarn/Version.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in
               ${PROJECT_BINARY_DIR}/generated/tessarn/Version.h @ONLY)
add_library(tessarn_version INTERFACE)
target_include_directories(tessarn_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
