# Writes `content` to `file` unless it holds that already; `changed_var` says whether it wrote.
function(_softphone_write_if_changed file content changed_var)
  set(old "")
  if(EXISTS ${file})
    file(READ ${file} old)
  endif()
  if(old STREQUAL content)
    set(${changed_var} FALSE PARENT_SCOPE)
  else()
    file(WRITE ${file} "${content}")
    set(${changed_var} TRUE PARENT_SCOPE)
  endif()
endfunction()

# With Ninja, moc's step does not notice a source that joined a glob, so a new file's "X.moc"
# include would not be found: when the list changes, drop the step's stamp so it runs again.
function(_softphone_rerun_moc_on_new_files name sources)
  string(JOIN "\n" content ${sources})
  _softphone_write_if_changed(${CMAKE_CURRENT_BINARY_DIR}/${name}_sources.txt "${content}" changed)
  if(changed)
    file(REMOVE ${CMAKE_CURRENT_BINARY_DIR}/${name}_autogen/timestamp)
  endif()
endfunction()

# Batches (SOFTPHONE_BATCHES): the target's .cpp sources, except those named in `unbatched`, are
# compiled SOFTPHONE_BATCH_SIZE at a time through generated files that include them. CMake's own
# unity build writes absolute paths into those files, so another clone of the tree would miss
# ccache for every batch; these include by a path relative to the build folder instead.
function(_softphone_batch_sources target sources unbatched)
  if(NOT SOFTPHONE_BATCHES)
    return()
  endif()
  set(batchdir ${CMAKE_CURRENT_BINARY_DIR}/${target}_batches)
  set(batched "")
  foreach(src IN LISTS sources)
    get_filename_component(base ${src} NAME)
    if(src MATCHES "\\.cpp$" AND NOT base IN_LIST unbatched)
      list(APPEND batched ${src})
    endif()
  endforeach()
  set(files "")
  set(content "")
  set(count 0)
  set(index 0)
  list(LENGTH batched total)
  set(seen 0)
  foreach(src IN LISTS batched)
    file(RELATIVE_PATH rel ${batchdir} ${src})
    string(APPEND content "#include \"${rel}\"\n")
    math(EXPR count "${count} + 1")
    math(EXPR seen "${seen} + 1")
    if(count EQUAL SOFTPHONE_BATCH_SIZE OR seen EQUAL total)
      set(file ${batchdir}/batch_${index}.cpp)
      # Rewritten only when its list changed, so that a new configure recompiles nothing.
      _softphone_write_if_changed(${file} "${content}" changed)
      list(APPEND files ${file})
      set(content "")
      set(count 0)
      math(EXPR index "${index} + 1")
    endif()
  endforeach()
  set_source_files_properties(${batched} PROPERTIES HEADER_FILE_ONLY ON)
  set_source_files_properties(${files} PROPERTIES SKIP_AUTOGEN ON)
  target_sources(${target} PRIVATE ${files})
  # A fixture in an anonymous namespace is fine in its own file; in a batch its file is no
  # longer the main file, and GCC warns about it (clang, of the fuzz build, has no such warning).
  if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
    target_compile_options(${target} PRIVATE -Wno-subobject-linkage)
  endif()
endfunction()

# softphone_library(NAME [DEPS ...] [PRIVATE_DEPS ...] [UNBATCHED file ...]): one static library
# for the calling folder, from every .cpp/.h in it (new files join without editing the list).
# PRIVATE_DEPS are libraries its headers do not expose. UNBATCHED names the sources that compile
# on their own when the build compiles in batches: they define file-local names that another
# source of the folder defines too.
function(softphone_library name)
  cmake_parse_arguments(ARG "" "" "DEPS;PRIVATE_DEPS;UNBATCHED" ${ARGN})
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  add_library(${name} STATIC ${sources})
  _softphone_rerun_moc_on_new_files(${name} "${sources}")
  _softphone_batch_sources(${name} "${sources}" "${ARG_UNBATCHED}")
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR}/src ${CMAKE_BINARY_DIR}/generated)
  target_link_libraries(${name} PUBLIC ${ARG_DEPS})
  if(ARG_PRIVATE_DEPS)
    target_link_libraries(${name} PRIVATE ${ARG_PRIVATE_DEPS})
  endif()
  set_property(GLOBAL APPEND PROPERTY SOFTPHONE_PCH_TARGETS ${name})
endfunction()

# softphone_test(NAME LABEL label SOURCES_DIR dir DEPS ... [UNBATCHED file ...]): one GoogleTest
# executable per library (UNBATCHED as for softphone_library).
function(softphone_test name)
  cmake_parse_arguments(ARG "" "LABEL;DIR" "DEPS;UNBATCHED" ${ARGN})
  if(NOT ARG_DIR)
    set(ARG_DIR ${CMAKE_CURRENT_SOURCE_DIR})
  endif()
  if(NOT ARG_LABEL)
    set(ARG_LABEL unit)
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${ARG_DIR}/*.cpp ${ARG_DIR}/*.h)
  add_executable(${name} ${sources})
  _softphone_rerun_moc_on_new_files(${name} "${sources}")
  _softphone_batch_sources(${name} "${sources}" "${ARG_UNBATCHED}")
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} test_support GTest::gtest GTest::gmock)
  set_property(GLOBAL APPEND PROPERTY SOFTPHONE_PCH_TARGETS ${name})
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

# Precompiled headers: most of a translation unit's time goes to parsing the same Qt, standard
# library and GoogleTest headers. Each target of our own precompiles the ones it can include
# (the widget headers only where it links Qt's widgets, GoogleTest only in test programs). Only
# headers from outside the tree go in, so the precompiled header is the same in every checkout
# and ccache still serves another clone.
set(_softphone_pch_std <algorithm> <atomic> <functional> <memory> <mutex> <optional> <string>
  <thread> <vector> <map> <unordered_map> <chrono> <cstdint> <cstring> <cmath>)
set(_softphone_pch_core <QString> <QObject> <QCoreApplication> <QPointer> <QStringList> <QList>
  <QVariantMap> <QVariant> <QHash> <QMap> <QSet> <QFile> <QDir> <QFileInfo> <QThread> <QMutex>
  <QUrl> <QDateTime> <QTimer> <QByteArray> <QRegularExpression> <QElapsedTimer>)
set(_softphone_pch_gui <QImage> <QColor> <QPainter>)
set(_softphone_pch_widgets <QWidget> <QLabel> <QPushButton> <QLineEdit> <QApplication>
  <QVBoxLayout> <QMouseEvent>)
set(_softphone_pch_test <gtest/gtest.h> <gmock/gmock.h> <QTest> <QTemporaryDir>)

function(_softphone_link_closure target out)
  set(seen "")
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(aliased ${t} ALIASED_TARGET)
    if(aliased)
      list(APPEND todo ${aliased})
    endif()
    foreach(prop LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
      get_target_property(libs ${t} ${prop})
      if(libs)
        foreach(l IN LISTS libs)
          if(l MATCHES "^\\$<LINK_ONLY:(.+)>$")
            set(l ${CMAKE_MATCH_1})
          endif()
          if(TARGET ${l})
            list(APPEND todo ${l})
          endif()
        endforeach()
      endif()
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

function(softphone_precompile_headers)
  if(NOT SOFTPHONE_PCH)
    return()
  endif()
  get_property(targets GLOBAL PROPERTY SOFTPHONE_PCH_TARGETS)
  foreach(t IN LISTS targets)
    _softphone_link_closure(${t} closure)
    set(headers ${_softphone_pch_std})
    if("Qt6::Core" IN_LIST closure)
      list(APPEND headers ${_softphone_pch_core})
    endif()
    if("Qt6::Gui" IN_LIST closure)
      list(APPEND headers ${_softphone_pch_gui})
    endif()
    if("Qt6::Widgets" IN_LIST closure)
      list(APPEND headers ${_softphone_pch_widgets})
    endif()
    if("GTest::gtest" IN_LIST closure AND "Qt6::Test" IN_LIST closure)
      list(APPEND headers ${_softphone_pch_test})
    elseif("GTest::gtest" IN_LIST closure)
      list(APPEND headers <gtest/gtest.h> <gmock/gmock.h>)
    endif()
    list(TRANSFORM headers PREPEND "$<$<COMPILE_LANGUAGE:CXX>:")
    list(TRANSFORM headers APPEND ">")
    target_precompile_headers(${t} PRIVATE ${headers})
  endforeach()
endfunction()
