# SPDX-License-Identifier: Apache-2.0
# Recording fakes of the automation interfaces, for the batch and window tests (no qpdf).
add_library(tessarn_test_fakes STATIC ${CMAKE_CURRENT_LIST_DIR}/FakeAutomation.cpp)
target_include_directories(tessarn_test_fakes PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessarn_test_fakes PUBLIC automation)
