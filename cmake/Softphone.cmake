# With Ninja, moc's step does not notice a source that joined a glob, so a new file's "X.moc"
# include would not be found: when the list changes, drop the step's stamp so it runs again.
function(_softphone_rerun_moc_on_new_files name sources)
  set(listfile ${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt)
  string(JOIN "\n" content ${sources})
  set(old "")
  if(EXISTS ${listfile})
    file(READ ${listfile} old)
  endif()
  if(NOT old STREQUAL content)
    file(WRITE ${listfile} "${content}")
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
  endif()
endfunction()

# softphone_library(NAME [DEPS ...] [PRIVATE_DEPS ...]): one static library for the calling
# folder, from every .cpp/.h in it (new files join without editing the list). PRIVATE_DEPS are
# libraries its headers do not expose.
function(softphone_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  _softphone_rerun_moc_on_new_files(${name} "${sources}")
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
endfunction()

# softphone_test(NAME LABEL label SOURCES_DIR dir DEPS ...): one GoogleTest executable per library.
function(softphone_test name)
  cmake_parse_arguments(ARG "" "LABEL;DIR" "DEPS" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  add_executable(${name} ${sources})
  _softphone_rerun_moc_on_new_files(${name} "${sources}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock)
  # The code under test keeps the build's optimisation; the tests' own code, mostly GoogleTest's
  # templates, compiles in less than half the time without it and runs no slower to matter.
  if(SOFTPHONE_TEST_CODE_UNOPTIMISED)
    target_compile_options(${name} PRIVATE -O0)
  endif()
  gtest_discover_tests(${name}
    PROPERTIES LABELS ${ARG_LABEL} ENVIRONMENT "QT_QPA_PLATFORM=offscreen"
    DISCOVERY_TIMEOUT 60)
endfunction()

# softphone_fuzzer(NAME SOURCE DEPS ...): a libFuzzer target of a folder's fuzz/ subfolder, built
# only with SOFTPHONE_FUZZ (the "fuzz" preset) and run by scripts/fuzz.
function(softphone_fuzzer name source)
  cmake_parse_arguments(ARG "" "" "DEPS" ${ARGN})
  if(NOT SOFTPHONE_FUZZ)
    return()
  endif()
  add_executable(${name} ${source})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
endfunction()
