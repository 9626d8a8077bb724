# Explicit lists of sources and folders, and the checks that keep them complete: a file or a
# folder that no list names fails the configure step instead of leaving the build unseen.

# orvanto_require_listed(dir files...)
# Every source, header or resource below dir must be one of files (paths relative to dir);
# other files (an editor's backup, a merge's .orig) are not looked at.
function(orvanto_require_listed dir)
    set(patterns)
    foreach(ext c cc cpp h hpp qrc ui svg png txt map)
        list(APPEND patterns ${dir}/*.${ext})
    endforeach()
    file(GLOB_RECURSE present CONFIGURE_DEPENDS LIST_DIRECTORIES false RELATIVE ${dir} ${patterns})
    set(unlisted)
    foreach(f ${present})
        if(NOT f IN_LIST ARGN)
            list(APPEND unlisted ${f})
        endif()
    endforeach()
    if(unlisted)
        list(JOIN unlisted "\n  " text)
        message(FATAL_ERROR "files of ${dir} that ${CMAKE_CURRENT_LIST_FILE} does not list:\n  ${text}")
    endif()
endfunction()

# orvanto_add_listed_subfolders(folders...)
# Adds each folder; a folder of the current one that has a CMakeLists.txt and is not named fails.
function(orvanto_add_listed_subfolders)
    file(GLOB children CONFIGURE_DEPENDS LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
         ${CMAKE_CURRENT_SOURCE_DIR}/*)
    foreach(child ${children})
        if(EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt AND NOT child IN_LIST ARGN)
            message(FATAL_ERROR "${CMAKE_CURRENT_SOURCE_DIR}/${child} has a CMakeLists.txt that "
                                "${CMAKE_CURRENT_SOURCE_DIR}/CMakeLists.txt does not add")
        endif()
    endforeach()
    foreach(child ${ARGN})
        add_subdirectory(${child})
    endforeach()
endfunction()
