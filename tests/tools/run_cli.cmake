# cmake -DCLI=<program> [-DEMULATOR=<cmd;args>] -DCLI_ARGS=<a;b> -DEXPECT_RC=<n>
#       [-DEXPECT_OUT=<regex>] [-DEXPECT_ERR=<regex>] [-DLIBRARY=<lib>]
#       [-DUNSIGNED_COPY_DIR=<dir>] -P run_cli.cmake
# Lists (EMULATOR, CLI_ARGS) come joined by "|".
# Runs the demo host once and checks its exit code and output. With
# UNSIGNED_COPY_DIR, LIBRARY is first copied there without its signature file
# and the copy is passed with --lib.
string(REPLACE "|" ";" args "${CLI_ARGS}")
string(REPLACE "|" ";" EMULATOR "${EMULATOR}")
if(UNSIGNED_COPY_DIR)
    file(REMOVE_RECURSE ${UNSIGNED_COPY_DIR})
    file(MAKE_DIRECTORY ${UNSIGNED_COPY_DIR})
    file(COPY ${LIBRARY} DESTINATION ${UNSIGNED_COPY_DIR})
    get_filename_component(name ${LIBRARY} NAME)
    list(PREPEND args --lib ${UNSIGNED_COPY_DIR}/${name})
endif()
execute_process(COMMAND ${EMULATOR} ${CLI} ${args}
    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(report "aesmodule-cli ${args}\nexit code: ${rc}\n--- stdout ---\n${out}--- stderr ---\n${err}")
if(NOT rc EQUAL EXPECT_RC)
    message(FATAL_ERROR "expected exit code ${EXPECT_RC}\n${report}")
endif()
if(DEFINED EXPECT_OUT AND NOT out MATCHES "${EXPECT_OUT}")
    message(FATAL_ERROR "stdout does not match '${EXPECT_OUT}'\n${report}")
endif()
if(DEFINED EXPECT_ERR AND NOT err MATCHES "${EXPECT_ERR}")
    message(FATAL_ERROR "stderr does not match '${EXPECT_ERR}'\n${report}")
endif()
if(NOT DEFINED EXPECT_ERR AND NOT err STREQUAL "")
    message(FATAL_ERROR "unexpected stderr\n${report}")
endif()
