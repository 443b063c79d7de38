# The version both programs print with --version, taken from project(VERSION) so that it has one
# source. Targets that print it link tessarn_version and include "tessarn/Version.h".
configure_file(${CMAKE_CURRENT_LIST_DIR}/Version.h.in
               ${PROJECT_BINARY_DIR}/generated/tessarn/Version.h @ONLY)
add_library(tessarn_version INTERFACE)
target_include_directories(tessarn_version INTERFACE ${PROJECT_BINARY_DIR}/generated)
