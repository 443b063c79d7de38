# SPDX-License-Identifier: Apache-2.0
# ScriptedPrompts: the window's prompts answered from queues filled by the test.
add_library(tessarn_test_prompts STATIC ${CMAKE_CURRENT_LIST_DIR}/ScriptedPrompts.cpp)
target_include_directories(tessarn_test_prompts PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(tessarn_test_prompts PUBLIC ui Qt6::Test)
