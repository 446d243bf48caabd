# For the checks of the build's tools: fails the check when a command that should succeed
# failed, one that should fail succeeded, or what it printed does not match expect_text.
function(check_outcome what rc text expect_ok expect_text)
    if(expect_ok AND NOT rc EQUAL 0)
        message(FATAL_ERROR "${what}: failed where it should pass: ${text}")
    endif()
    if(NOT expect_ok AND rc EQUAL 0)
        message(FATAL_ERROR "${what}: passed where it should fail: ${text}")
    endif()
    if(NOT text MATCHES "${expect_text}")
        message(FATAL_ERROR "${what}: the output does not say '${expect_text}': ${text}")
    endif()
endfunction()
