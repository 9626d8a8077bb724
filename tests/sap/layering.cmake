# The RFC access is the bottom layer of the plug-in: nothing in it may include the action, the
# extraction engine, the user interface or a header of the host; it hands its errors back
# instead of logging them. Run as:
#   cmake -DSOURCE_DIR=<src/sap> -DHOST_DIR=<host/core> -P layering.cmake
file(GLOB_RECURSE sources ${SOURCE_DIR}/*.h ${SOURCE_DIR}/*.cpp)
if(NOT sources)
    message(FATAL_ERROR "no sources under ${SOURCE_DIR}")
endif()
file(GLOB host_headers RELATIVE ${HOST_DIR} ${HOST_DIR}/*.h)
if(NOT host_headers)
    message(FATAL_ERROR "no host headers under ${HOST_DIR}")
endif()
string(REPLACE "." "\\." host_names "${host_headers}")
string(REPLACE ";" "|" host_names "${host_names}")
set(violations "")
foreach(source ${sources})
    file(STRINGS ${source} hits REGEX
         "^[ \t]*#[ \t]*include[ \t]*([<\"](plugin|extract|engine|ui)/|[<\"](${host_names})[>\"])")
    foreach(hit ${hits})
        string(APPEND violations "\n  ${source}: ${hit}")
    endforeach()
endforeach()
if(violations)
    message(FATAL_ERROR "src/sap includes a layer above it:${violations}")
endif()
