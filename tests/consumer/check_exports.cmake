# SPDX-License-Identifier: LGPL-2.1-or-later
# Fails when the shared library LIBRARY exports more than the public API of the headers in
# INCLUDE_DIR: every exported entity of namespace Ordalis must be named in the code of an
# installed header (comments aside), and no private class may be exported at all. Template
# instances of Qt and the standard library are not checked; they carry their own names.

find_program(NM nm REQUIRED)
execute_process(COMMAND ${NM} -DC --defined-only ${LIBRARY}
    RESULT_VARIABLE rc OUTPUT_VARIABLE symbols ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
    message(FATAL_ERROR "nm failed on ${LIBRARY}: ${err}")
endif()

file(GLOB headers ${INCLUDE_DIR}/*.h)
set(code "")
foreach(header IN LISTS headers)
    file(READ ${header} text)
    string(APPEND code "${text}\n")
endforeach()
string(REGEX REPLACE "/\\*([^*]|\\*+[^*/])*\\*+/" " " code "${code}")
string(REGEX REPLACE "//[^\n]*" " " code "${code}")

# The entity a symbol defines comes first, after the kind of symbol it is, if any.
set(kind "(typeinfo name for |typeinfo for |vtable for |VTT for |construction vtable for |guard variable for |non-virtual thunk to |virtual thunk to |covariant return thunk to )?")
string(REGEX MATCHALL "\n[0-9a-f]+ [A-Za-z] ${kind}Ordalis::[A-Za-z0-9_]+" entities "\n${symbols}")
set(names "")
foreach(entity IN LISTS entities)
    string(REGEX REPLACE ".*Ordalis::" "" name "${entity}")
    list(APPEND names ${name})
endforeach()
list(REMOVE_DUPLICATES names)
if(NOT names)
    message(FATAL_ERROR "${LIBRARY} exports nothing of namespace Ordalis")
endif()

set(internal "")
foreach(name IN LISTS names)
    # Q_NAMESPACE declares the namespace's meta-object without naming it.
    if(name STREQUAL "staticMetaObject")
        continue()
    endif()
    if(name MATCHES "Private$" OR NOT code MATCHES "[^A-Za-z0-9_]${name}[^A-Za-z0-9_]")
        list(APPEND internal ${name})
    endif()
endforeach()
if(internal)
    list(JOIN internal ", " internal)
    message(FATAL_ERROR "${LIBRARY} exports internal names: ${internal}")
endif()
list(LENGTH names count)
message(STATUS "exports: ${count} public names of namespace Ordalis, nothing internal")
