# sherpa-onnx (k2-fsa) runs the neural speech models on ONNX Runtime. Debian 12 packages neither,
# so the build takes the C API and its runtime from the makers' own wheel on PyPI, pinned by
# version and checksum, into the build folder (kept between builds).
set(KESTOVA_SHERPA_VERSION 2.0.4)
set(KESTOVA_SHERPA_URL "https://files.pythonhosted.org/packages/eb/49/72fc824414b42d3f0729f9b6ed7f43c1c506b085b0f927f6217ebcbe6c02/sherpa_onnx_core-2.0.4-py3-none-manylinux2014_x86_64.whl")
set(KESTOVA_SHERPA_SHA256 085a997fd0d12f1b0dcc98c72dfeed8127be31d88399fb28122c524cb4585698)

set(_sherpa_root "${CMAKE_BINARY_DIR}/_deps/sherpa-onnx-${KESTOVA_SHERPA_VERSION}")
set(_sherpa_wheel "${CMAKE_BINARY_DIR}/_deps/sherpa_onnx_core-${KESTOVA_SHERPA_VERSION}.whl")
if(NOT EXISTS "${_sherpa_root}/sherpa_onnx/lib/libsherpa-onnx-c-api.so")
    if(NOT EXISTS "${_sherpa_wheel}")
        message(STATUS "Downloading sherpa-onnx-core ${KESTOVA_SHERPA_VERSION}")
        file(DOWNLOAD "${KESTOVA_SHERPA_URL}" "${_sherpa_wheel}.part"
            EXPECTED_HASH SHA256=${KESTOVA_SHERPA_SHA256} STATUS _status TLS_VERIFY ON)
        list(GET _status 0 _code)
        if(NOT _code EQUAL 0)
            file(REMOVE "${_sherpa_wheel}.part")
            message(FATAL_ERROR "Could not download sherpa-onnx-core: ${_status}")
        endif()
        file(RENAME "${_sherpa_wheel}.part" "${_sherpa_wheel}")
    else()
        file(SHA256 "${_sherpa_wheel}" _have)
        if(NOT _have STREQUAL KESTOVA_SHERPA_SHA256)
            file(REMOVE "${_sherpa_wheel}")
            message(FATAL_ERROR "sherpa-onnx-core wheel has the wrong checksum; removed, configure again")
        endif()
    endif()
    file(ARCHIVE_EXTRACT INPUT "${_sherpa_wheel}" DESTINATION "${_sherpa_root}")
endif()

set(KESTOVA_SHERPA_LIBDIR "${_sherpa_root}/sherpa_onnx/lib")
add_library(SherpaOnnx::c_api SHARED IMPORTED GLOBAL)
set_target_properties(SherpaOnnx::c_api PROPERTIES
    IMPORTED_LOCATION "${KESTOVA_SHERPA_LIBDIR}/libsherpa-onnx-c-api.so"
    INTERFACE_INCLUDE_DIRECTORIES "${_sherpa_root}/sherpa_onnx/include"
    INTERFACE_LINK_LIBRARIES "${KESTOVA_SHERPA_LIBDIR}/libonnxruntime.so")

# Installed beside the program; kestova finds them through its RUNPATH.
include(GNUInstallDirs)
install(FILES "${KESTOVA_SHERPA_LIBDIR}/libsherpa-onnx-c-api.so" "${KESTOVA_SHERPA_LIBDIR}/libonnxruntime.so"
    DESTINATION "${CMAKE_INSTALL_LIBDIR}/kestova")
