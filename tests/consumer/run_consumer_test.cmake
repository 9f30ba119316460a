# SPDX-License-Identifier: LGPL-2.1-or-later
# Stages an install of the build tree and builds the consumer against it twice.

function(run)
    execute_process(COMMAND ${ARGN} RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    if(NOT rc EQUAL 0)
        string(REPLACE ";" " " cmdline "${ARGN}")
        message(FATAL_ERROR "Failed (${rc}): ${cmdline}\n${out}\n${err}")
    endif()
    set(RUN_OUTPUT "${out}" PARENT_SCOPE)
endfunction()

set(stage ${WORK_DIR}/stage)
file(REMOVE_RECURSE ${WORK_DIR})
file(MAKE_DIRECTORY ${WORK_DIR})

run(${CMAKE_COMMAND} --install ${ORDALIS_BUILD_DIR} --prefix ${stage})

# The headers must be usable as <Ordalis/...> and must not pull in private headers.
file(GLOB private_headers ${stage}/include/Ordalis/*_p.h)
if(private_headers)
    message(FATAL_ERROR "Private headers were installed: ${private_headers}")
endif()

# The shared library exports the public API only, whatever the build's options.
file(GLOB_RECURSE library ${stage}/*/libordaliscore.so)
if(NOT library)
    message(FATAL_ERROR "libordaliscore.so was not installed")
endif()
run(${CMAKE_COMMAND} -DLIBRARY=${library} -DINCLUDE_DIR=${stage}/include/Ordalis
    -P ${CMAKE_CURRENT_LIST_DIR}/check_exports.cmake)
string(REGEX REPLACE "^-- |\n$" "" RUN_OUTPUT "${RUN_OUTPUT}")
message(STATUS "${RUN_OUTPUT}")

string(REPLACE ";" " " flags "${EXTRA_FLAGS}")

# The QML module, when the build has one: its qmldir in the staged QML directory.
set(qml_dir "")
if(QML_INSTALL_DIR)
    set(qml_dir ${stage}/${QML_INSTALL_DIR})
    if(NOT EXISTS ${qml_dir}/com/morvantis/ordalis/qmldir)
        message(FATAL_ERROR "The QML module was not installed into ${qml_dir}")
    endif()
endif()
if(qml_dir)
    set(consumer_qml ON)
else()
    set(consumer_qml OFF)
endif()

# 1. Through the CMake package.
run(${CMAKE_COMMAND} -S ${CONSUMER_SOURCE_DIR} -B ${WORK_DIR}/cmake-build -G ${GENERATOR}
    -DCMAKE_PREFIX_PATH=${stage} -DCMAKE_CXX_COMPILER=${CXX_COMPILER} -DCONSUMER_QML=${consumer_qml}
    "-DCMAKE_CXX_FLAGS=${flags}" "-DCMAKE_EXE_LINKER_FLAGS=${flags}")
run(${CMAKE_COMMAND} --build ${WORK_DIR}/cmake-build)
run(${WORK_DIR}/cmake-build/consumer)
message(STATUS "find_package consumer: ${RUN_OUTPUT}")

# 2. A QML application importing the installed module, found through the import path.
if(qml_dir)
    run(${CMAKE_COMMAND} -E env QML_IMPORT_PATH=${qml_dir} ${WORK_DIR}/cmake-build/consumer-qml)
    string(STRIP "${RUN_OUTPUT}" RUN_OUTPUT)
    message(STATUS "QML consumer: ${RUN_OUTPUT}")
endif()

# 3. Through pkg-config.
find_program(PKG_CONFIG pkg-config REQUIRED)
file(GLOB_RECURSE pc_file ${stage}/*/ordaliscore.pc)
if(NOT pc_file)
    message(FATAL_ERROR "ordaliscore.pc was not installed")
endif()
get_filename_component(pc_dir ${pc_file} DIRECTORY)
set(ENV{PKG_CONFIG_PATH} "${pc_dir}")
run(${PKG_CONFIG} --cflags --libs ordaliscore)
string(STRIP "${RUN_OUTPUT}" pc_flags)
separate_arguments(pc_flags UNIX_COMMAND "${pc_flags}")
run(${PKG_CONFIG} --variable=libdir ordaliscore)
string(STRIP "${RUN_OUTPUT}" libdir)
separate_arguments(extra UNIX_COMMAND "${flags}")
# Qt is built position-independent and requires its users to be too.
run(${CXX_COMPILER} -std=c++17 -fPIC ${extra} ${CONSUMER_SOURCE_DIR}/main.cpp ${pc_flags}
    -Wl,-rpath,${libdir} -o ${WORK_DIR}/consumer-pkgconfig)
run(${WORK_DIR}/consumer-pkgconfig)
message(STATUS "pkg-config consumer: ${RUN_OUTPUT}")
