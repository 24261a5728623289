# Included at the end of a folder's test list: every test there that names no skip status of
# its own counts exit status 77 as skipped, the status the test helpers end with where a test
# cannot run on this host (no working 127.0.0.1, no browser, ...). The gtest programs' tests
# say "[  SKIPPED ]" instead, which ctest reads for them.
get_property(oblakin_folder_tests DIRECTORY PROPERTY TESTS)
foreach(test ${oblakin_folder_tests})
  get_test_property(${test} SKIP_RETURN_CODE code)
  if(NOT code)
    set_tests_properties(${test} PROPERTIES SKIP_RETURN_CODE 77)
  endif()
endforeach()
