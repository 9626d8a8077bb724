# A layer of the plug-in may include only what lies below it. Run as:
#   cmake -DSOURCE_DIR=<layer> -DHOST_DIR=<host/core> -DLAYERS_ABOVE=<a|b|…>
#         [-DHOST_ALLOWED=<header;…>] -DWHAT=<text of the failure> -P layering.cmake
# LAYERS_ABOVE are the folders of src/ it must not include; HOST_ALLOWED the host headers it may.
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
if(NOT sources)
    message(FATAL_ERROR "no sources under ${SOURCE_DIR}")
endif()
file(GLOB host_headers RELATIVE ${HOST_DIR} ${HOST_DIR}/*.h)
if(HOST_ALLOWED)
    list(REMOVE_ITEM host_headers ${HOST_ALLOWED})
endif()
if(NOT host_headers)
    message(FATAL_ERROR "no host headers under ${HOST_DIR}")
endif()
string(REPLACE "." "\\." host_names "${host_headers}")
string(REPLACE ";" "|" host_names "${host_names}")
set(violations "")
foreach(source ${sources})
    file(STRINGS ${source} hits REGEX
         "^[ \t]*#[ \t]*include[ \t]*([<\"](${LAYERS_ABOVE})/|[<\"](${host_names})[>\"])")
    foreach(hit ${hits})
        string(APPEND violations "\n  ${source}: ${hit}")
    endforeach()
endforeach()
if(violations)
    message(FATAL_ERROR "${WHAT}:${violations}")
endif()
