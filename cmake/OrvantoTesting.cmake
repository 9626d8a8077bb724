# orvanto_add_test(NAME name SOURCES files... [LIBS libs...] [LABELS labels...] [TIMEOUT s])
# A QtTest suite built into bin/ (so it finds the RFC library the way a program does) and run
# headless by CTest. Label "threads" marks suites that ThreadSanitizer must see.
function(orvanto_add_test)
    cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
    add_executable(${T_NAME} ${T_SOURCES})
    target_link_libraries(${T_NAME} PRIVATE Qt6::Test OrvantoTestExitSettle ${T_LIBS})
    add_test(NAME ${T_NAME} COMMAND ${T_NAME})
    if(NOT T_TIMEOUT)
        set(T_TIMEOUT 300)
    endif()
    set_tests_properties(${T_NAME} PROPERTIES
        TIMEOUT ${T_TIMEOUT}
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen;ORVANTO_SOURCE_DIR=${CMAKE_SOURCE_DIR};ORVANTO_BIN_DIR=${ORVANTO_BIN_DIR}")
    if(T_LABELS)
        set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}")
    endif()
endfunction()

# orvanto_add_fuzzer(NAME name SOURCES files... [LIBS libs...] [SECONDS s])
# A libFuzzer target (only with ORVANTO_FUZZ, built by clang). Its seed corpus is the folder
# corpus/ beside its CMakeLists.txt; CTest runs it for a bounded time with label "fuzz".
function(orvanto_add_fuzzer)
    cmake_parse_arguments(F "" "NAME;SECONDS" "SOURCES;LIBS" ${ARGN})
    if(NOT ORVANTO_FUZZ)
        return()
    endif()
    if(NOT F_SECONDS)
        set(F_SECONDS ${ORVANTO_FUZZ_SECONDS})
    endif()
    add_executable(${F_NAME} ${F_SOURCES})
    target_compile_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_options(${F_NAME} PRIVATE -fsanitize=fuzzer)
    target_link_libraries(${F_NAME} PRIVATE ${F_LIBS})
    set(work ${CMAKE_CURRENT_BINARY_DIR}/${F_NAME}-corpus)
    file(MAKE_DIRECTORY ${work})
    add_test(NAME ${F_NAME}
        COMMAND ${F_NAME} -max_total_time=${F_SECONDS} -timeout=10 -rss_limit_mb=2048
                -print_final_stats=1 ${work} ${CMAKE_CURRENT_SOURCE_DIR}/corpus)
    set_tests_properties(${F_NAME} PROPERTIES LABELS fuzz TIMEOUT 600
        ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
