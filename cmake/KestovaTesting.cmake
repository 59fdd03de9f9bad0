# kestova_add_tests(<subsystem> LIBS <targets...> [OFFSCREEN] [ON_DISPLAY <test names...>])
# Every tests/<subsystem>/tst_*.cpp becomes one Qt Test executable registered with CTest and
# labelled by subsystem. Tests run with a private data root so they never touch the user's files.
# OFFSCREEN puts the subsystem's windows on Qt's offscreen platform; the tests named in
# ON_DISPLAY keep the Xvfb display instead and take it in turns, since each of them either
# grabs the screen or shows real windows that would cover what another one records.
function(kestova_add_tests subsystem)
    cmake_parse_arguments(ARG "OFFSCREEN" "" "LIBS;ON_DISPLAY" ${ARGN})
    file(GLOB sources CONFIGURE_DEPENDS "${CMAKE_CURRENT_SOURCE_DIR}/tst_*.cpp")
    foreach(source IN LISTS sources)
        get_filename_component(name "${source}" NAME_WE)
        set(target "${subsystem}_${name}")
        add_executable(${target} "${source}")
        target_link_libraries(${target} PRIVATE ${ARG_LIBS} kestova_testsupport Qt6::Test)
        add_test(NAME ${target} COMMAND ${target})
        # Models the tests download from the hub are kept in the build folder between runs.
        set(environment "KESTOVA_SCREENS_DIR=${CMAKE_BINARY_DIR}/screens"
            "KESTOVA_TEST_MODEL_CACHE=${CMAKE_BINARY_DIR}/models")
        if(target IN_LIST ARG_ON_DISPLAY)
            set_property(TEST ${target} APPEND PROPERTY RESOURCE_LOCK x11_display)
        elseif(ARG_OFFSCREEN)
            list(APPEND environment "QT_QPA_PLATFORM=offscreen")
        endif()
        set_tests_properties(${target} PROPERTIES LABELS "${subsystem}" TIMEOUT 300
            ENVIRONMENT "${environment}")
    endforeach()
endfunction()
