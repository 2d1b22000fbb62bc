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
  set_property(GLOBAL APPEND PROPERTY SOFTPHONE_PCH_TARGETS ${name})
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
