# Runs cmake/embed_resources.py on a good file list (must succeed and name every file),
# then with an empty and with a missing file (each must fail and name the offender).
include(${CMAKE_CURRENT_LIST_DIR}/CheckOutcome.cmake)

file(REMOVE_RECURSE "${WORK}")
file(MAKE_DIRECTORY "${WORK}")
file(WRITE "${WORK}/good@1x.png" "picture")
file(WRITE "${WORK}/layout.json" "{}")
file(TOUCH "${WORK}/empty@2x.png")

function(run_embed list_text expect_ok expect_text)
    file(WRITE "${WORK}/files.txt" "${list_text}")
    execute_process(
        COMMAND "${PYTHON}" "${SCRIPT}" --namespace CheckData --header "${WORK}/out/CheckData.h"
                --source "${WORK}/out/CheckData.cpp" --list "${WORK}/files.txt"
        RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    check_outcome("embedding ${list_text}" "${rc}" "${err}" ${expect_ok} "${expect_text}")
endfunction()

run_embed("${WORK}/layout.json\n${WORK}/good@1x.png\n" TRUE "")
file(READ "${WORK}/out/CheckData.h" header)
foreach(expected "extern const char\\*   layout_json;" "const int            good1x_pngSize = 7;"
                 "namedResourceListSize = 2;")
    if(NOT header MATCHES "${expected}")
        message(FATAL_ERROR "the header lacks '${expected}':\n${header}")
    endif()
endforeach()

run_embed("${WORK}/good@1x.png\n${WORK}/empty@2x.png\n" FALSE "empty: .*empty@2x.png")
run_embed("${WORK}/good@1x.png\n${WORK}/missing@3x.png\n" FALSE "missing: .*missing@3x.png")
