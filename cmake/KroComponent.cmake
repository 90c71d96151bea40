# kro_component(NAME [DEPS target...] [PRIVATE_DEPS target...] [TEST_DEPS target...])
#
# Declares the library of components/kro-NAME: sources from src/**/*.cpp,
# public headers from include/, one test executable from tests/*_test.cpp.
# Sources and headers may sit in folders below src/ and include/kro_NAME/.
# The target is kro_NAME with the alias kro::NAME.
function(kro_component name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  string(REPLACE "-" "_" ident ${name})
  set(target kro_${ident})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  if(srcs)
    add_library(${target} STATIC ${srcs})
    target_include_directories(${target} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                         PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${target} PUBLIC fmt::fmt ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS})
  else()
    add_library(${target} INTERFACE)
    target_include_directories(${target} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${target} INTERFACE fmt::fmt ${ARG_DEPS})
  endif()
  add_library(kro::${ident} ALIAS ${target})
  if(NOT name STREQUAL "testkit")
    set_property(GLOBAL APPEND PROPERTY KRO_LIBRARIES ${target})
  endif()

  if(KRO_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    if(tests)
      add_executable(${target}_tests ${tests})
      target_compile_options(${target}_tests PRIVATE ${KRO_TEST_COMPILE_OPTIONS})
      target_include_directories(${target}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                         ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${target}_tests PRIVATE ${target} ${ARG_TEST_DEPS}
                            GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
      gtest_discover_tests(${target}_tests DISCOVERY_TIMEOUT 60
                           PROPERTIES LABELS ${name})
    endif()
  endif()
endfunction()

# kro_program(NAME [DEPS target...]): an executable from src/**/*.cpp of the
# component folder, with an optional library of the same sources (minus
# main.cpp) so that tests can reach its internals.
function(kro_program name)
  cmake_parse_arguments(ARG "" "" "DEPS;TEST_DEPS" ${ARGN})
  string(REPLACE "-" "_" ident ${name})
  file(GLOB_RECURSE srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/src/*.cpp)
  list(REMOVE_ITEM srcs ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
  set(lib kro_${ident}_lib)
  if(srcs)
    add_library(${lib} STATIC ${srcs})
  else()
    add_library(${lib} INTERFACE)
  endif()
  if(srcs)
    target_include_directories(${lib} PUBLIC ${CMAKE_CURRENT_SOURCE_DIR}/include
                                      PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/src)
    target_link_libraries(${lib} PUBLIC fmt::fmt ${ARG_DEPS})
  else()
    target_include_directories(${lib} INTERFACE ${CMAKE_CURRENT_SOURCE_DIR}/include)
    target_link_libraries(${lib} INTERFACE fmt::fmt ${ARG_DEPS})
  endif()
  add_executable(${name} ${CMAKE_CURRENT_SOURCE_DIR}/src/main.cpp)
  target_link_libraries(${name} PRIVATE ${lib})
  if(KRO_BUILD_TESTS)
    file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
    if(tests)
      add_executable(${lib}_tests ${tests})
      target_compile_options(${lib}_tests PRIVATE ${KRO_TEST_COMPILE_OPTIONS})
      target_include_directories(${lib}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests
                                                      ${CMAKE_CURRENT_SOURCE_DIR}/src)
      target_link_libraries(${lib}_tests PRIVATE ${lib} ${ARG_TEST_DEPS}
                            GTest::gtest GTest::gmock GTest::gtest_main Threads::Threads)
      target_compile_definitions(${lib}_tests PRIVATE
        KRO_PROGRAM_PATH="$<TARGET_FILE:${name}>")
      gtest_discover_tests(${lib}_tests DISCOVERY_TIMEOUT 60
                           PROPERTIES LABELS ${name})
    endif()
  endif()
endfunction()
