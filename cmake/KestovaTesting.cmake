# kestova_add_tests(<subsystem> LIBS <targets...>)
# Every tests/<subsystem>/tst_*.cpp becomes one Qt Test executable registered with CTest and
# labelled by subsystem. Tests run with a private data root so they never touch the user's files.
function(kestova_add_tests subsystem)
    cmake_parse_arguments(ARG "" "" "LIBS" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
    foreach(source IN LISTS sources)
        get_filename_component(name "${source}" NAME_WE)
        set(target "${subsystem}_${name}")
        add_executable(${target} "${source}")
        target_link_libraries(${target} PRIVATE ${ARG_LIBS} kestova_testsupport Qt6::Test)
        add_test(NAME ${target} COMMAND ${target})
        set_tests_properties(${target} PROPERTIES LABELS "${subsystem}" TIMEOUT 300
            ENVIRONMENT "KESTOVA_SCREENS_DIR=${CMAKE_BINARY_DIR}/screens")
    endforeach()
endfunction()
