# SPDX-License-Identifier: Apache-2.0
# tessarn_layer(<target> <folder>)
# Gives <target> the headers of src/<folder> as "<folder>/Name.h", and passes them on to whatever
# links it (privately for an executable), and to nothing else. Each layer's include root is a
# folder of its own in the build tree holding only a link to its own source folder, so that a
# header is found only through a target that is linked: a layer that includes a header of a layer
# above it, or of one it does not link, fails to compile. Dependencies are then the link lines
# alone, and they point down.
function(tessarn_layer target folder)
    set(root ${CMAKE_BINARY_DIR}/layers/${target})
    set(link ${root}/${folder})
    set(source ${PROJECT_SOURCE_DIR}/src/${folder})
    if(NOT IS_DIRECTORY ${source})
        message(FATAL_ERROR "tessarn_layer: no folder src/${folder} for ${target}")
    endif()
    get_filename_component(parent ${link} DIRECTORY)
    file(MAKE_DIRECTORY ${parent})
    if(NOT IS_SYMLINK ${link})
        file(CREATE_LINK ${source} ${link} SYMBOLIC)
    endif()
    get_target_property(type ${target} TYPE)
    if(type STREQUAL "INTERFACE_LIBRARY")
        target_include_directories(${target} INTERFACE ${root})
    elseif(type STREQUAL "EXECUTABLE")
        target_include_directories(${target} PRIVATE ${root})
    else()
        target_include_directories(${target} PUBLIC ${root})
    endif()
endfunction()
