# Runs scripts/function-lengths.py over made-up sources: a function one line past the limit
# fails and is named, one at the limit passes; a data table named in the script passes only
# in its own file, and its entry fails once the table is back within the limit.
include(${CMAKE_CURRENT_LIST_DIR}/CheckOutcome.cmake)

file(REMOVE_RECURSE "${WORK}")

# Writes a function of exactly that many lines, from its signature to its closing brace.
function(write_function path name lines)
    math(EXPR body "${lines} - 3")
    string(REPEAT "    ++n;\n" ${body} statements)
    file(WRITE "${path}" "int ${name} (int n)\n{\n${statements}}\n")
endfunction()

function(run_lengths folder expect_ok expect_text)
    execute_process(COMMAND "${PYTHON}" "${SCRIPT}" --limit 250 "${WORK}/${folder}"
                    RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
    check_outcome("${folder}" "${rc}" "${out}${err}" ${expect_ok} "${expect_text}")
endfunction()

write_function("${WORK}/at/Long.cpp" atTheLimit 250)
run_lengths(at TRUE "250  atTheLimit")

write_function("${WORK}/past/Long.cpp" pastTheLimit 251)
run_lengths(past FALSE "pastTheLimit runs 251 lines")

write_function("${WORK}/table/core/FactoryPresets.cpp" buildTable 300)
run_lengths(table TRUE "300  buildTable .*data table")

write_function("${WORK}/elsewhere/core/OtherPresets.cpp" buildTable 300)
run_lengths(elsewhere FALSE "buildTable runs 300 lines")

write_function("${WORK}/shrunk/core/FactoryPresets.cpp" buildTable 40)
run_lengths(shrunk FALSE "take it out of DATA_TABLES")
