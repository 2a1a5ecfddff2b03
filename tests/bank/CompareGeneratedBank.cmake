# Runs the bank generator and fails when its output differs from the committed document.
execute_process(COMMAND "${GENERATOR}" "${GENERATED}" RESULT_VARIABLE result)
if(NOT result EQUAL 0)
    message(FATAL_ERROR "the bank generator failed (${result})")
endif()

execute_process(COMMAND "${CMAKE_COMMAND}" -E compare_files "${GENERATED}" "${COMMITTED}" RESULT_VARIABLE different)
if(NOT different EQUAL 0)
    message(FATAL_ERROR "resources/responses.xml differs from the generator's output ${GENERATED}; "
                        "regenerate it with PlenvoxBankGenerator and commit the result")
endif()
