# The fixed set of hostile cases (ci_cases.txt), one test for each family, or
# for each part of a slow family's cases, so that they run side by side; the
# plain runs that set their limits are measured once, by KroHostile.plain.
# known_failures.txt lists the runs expected to break today: a listed run
# that keeps the rules fails its test too, so a fix flips it.
set(hostile_limits ${CMAKE_CURRENT_BINARY_DIR}/plain-limits.txt)
add_test(NAME KroHostile.plain
         COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/hostile.sh --build ${CMAKE_BINARY_DIR} --plain-only
                 --limits ${hostile_limits})
set_tests_properties(KroHostile.plain PROPERTIES LABELS hostile TIMEOUT 300 SKIP_RETURN_CODE 77
                     FIXTURES_SETUP hostile_limits)
set(hostile_parts multiplicity:1/3 multiplicity:2/3 multiplicity:3/3 numbers:1/2 numbers:2/2 text:1/2 text:2/2 pictures:1/1 decoded:1/1 shaders:1/3
    shaders:2/3 shaders:3/3 files:1/1 scripts:1/1 queues:1/2 queues:2/2 readers:1/3 readers:2/3 readers:3/3)
foreach(part IN LISTS hostile_parts)
  string(REPLACE ":" ";" fields ${part})
  list(GET fields 0 family)
  list(GET fields 1 share)
  string(REPLACE "/" "of" share_name ${share})
  add_test(NAME KroHostile.${family}.${share_name}
           COMMAND bash ${CMAKE_SOURCE_DIR}/scripts/hostile.sh --build ${CMAKE_BINARY_DIR}
                   --cases ${CMAKE_CURRENT_SOURCE_DIR}/tests/ci_cases.txt --families ${family} --part ${share}
                   --known ${CMAKE_CURRENT_SOURCE_DIR}/tests/known_failures.txt --limits ${hostile_limits})
  set_tests_properties(KroHostile.${family}.${share_name} PROPERTIES LABELS hostile TIMEOUT 300 SKIP_RETURN_CODE 77
                       FIXTURES_REQUIRED hostile_limits)
endforeach()
