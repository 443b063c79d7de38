# SPDX-License-Identifier: Apache-2.0
# PDF fixture makers, the field listing and the render checks over qpdf, poppler and MuPDF.
add_library(tessarn_test_fixtures STATIC
    ${CMAKE_CURRENT_LIST_DIR}/PdfFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/RuleFixtures.cpp
    ${CMAKE_CURRENT_LIST_DIR}/Unprivileged.cpp
)
target_include_directories(tessarn_test_fixtures PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_compile_definitions(tessarn_test_fixtures PUBLIC POINTERHOLDER_TRANSITION=4)
target_link_libraries(tessarn_test_fixtures PUBLIC qpdf::libqpdf Qt6::Core Qt6::Gui)
