# Build helpers. Every module folder holds its own CMakeLists.txt and is picked
# up by clipvane_add_subdirs(), so adding a module never edits a shared file.

# Adds every direct subfolder that has a CMakeLists.txt, in name order.
function(clipvane_add_subdirs)
  file(GLOB children LIST_DIRECTORIES true RELATIVE ${CMAKE_CURRENT_SOURCE_DIR}
       ${CMAKE_CURRENT_SOURCE_DIR}/*)
  list(SORT children)
  foreach(child ${children})
    if(IS_DIRECTORY ${CMAKE_CURRENT_SOURCE_DIR}/${child}
       AND EXISTS ${CMAKE_CURRENT_SOURCE_DIR}/${child}/CMakeLists.txt)
      add_subdirectory(${child})
    endif()
  endforeach()
endfunction()

# clipvane_module(<target> SUBSYSTEM <name> [DEPS <targets>...])
# A static library of the *.cpp files in the current folder.
function(clipvane_module target)
  cmake_parse_arguments(M "" "SUBSYSTEM" "DEPS;SOURCES" ${ARGN})
  if(M_SOURCES)
    set(srcs ${M_SOURCES})
  else()
    file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  if(srcs)
    add_library(${target} STATIC ${srcs} ${hdrs})
    target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} PUBLIC ${M_DEPS} Threads::Threads)
  else()
    add_library(${target} INTERFACE ${hdrs})
    target_include_directories(${target} INTERFACE ${PROJECT_SOURCE_DIR})
    target_link_libraries(${target} INTERFACE ${M_DEPS} Threads::Threads)
  endif()
  if(M_SUBSYSTEM)
    set_property(GLOBAL APPEND PROPERTY CLIPVANE_MODULES_${M_SUBSYSTEM} ${target})
  endif()
endfunction()

# One static library per subsystem that brings all of its modules.
function(clipvane_subsystem name)
  get_property(mods GLOBAL PROPERTY CLIPVANE_MODULES_${name})
  set(stub ${CMAKE_CURRENT_BINARY_DIR}/${name}_lib.cpp)
  file(WRITE ${stub} "// ${name}: its modules are linked through this library.\n")
  add_library(${name} STATIC ${stub})
  target_link_libraries(${name} PUBLIC ${mods})
endfunction()

# clipvane_test(<target> [SOURCES ...] LIBS <targets>... [LABELS tsan ...])
# A GoogleTest executable registered with CTest. Each test gets its own
# HOME and XDG folders under the build tree, so no user file is touched.
function(clipvane_test target)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
  endif()
  add_executable(${target} ${T_SOURCES})
  target_link_libraries(${target} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set(home ${CMAKE_BINARY_DIR}/testhome/${target})
  file(MAKE_DIRECTORY ${home})
  add_test(NAME ${target} COMMAND ${target})
  clipvane_test_properties(${target} "${T_TIMEOUT}" "${T_LABELS}"
    "HOME=${home};XDG_CONFIG_HOME=${home}/.config;XDG_DATA_HOME=${home}/.local/share;XDG_CACHE_HOME=${home}/.cache;TMPDIR=${home}")
endfunction()

# Time-out (300 s unless given), labels and environment of a registered test.
function(clipvane_test_properties target timeout labels env)
  if(NOT timeout)
    set(timeout 300)
  endif()
  set_tests_properties(${target} PROPERTIES
    TIMEOUT ${timeout}
    LABELS "${labels}"
    ENVIRONMENT "${env};CLIPVANE_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()

# clipvane_fuzz(<name> SOURCES ... LIBS ...): a libFuzzer target fuzz_<name>.
function(clipvane_fuzz name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(fuzz_${name} ${F_SOURCES})
  target_link_libraries(fuzz_${name} PRIVATE ${F_LIBS})
  target_link_options(fuzz_${name} PRIVATE -fsanitize=fuzzer)
  target_include_directories(fuzz_${name} PRIVATE ${PROJECT_SOURCE_DIR})
  set_property(GLOBAL APPEND PROPERTY CLIPVANE_FUZZ_TARGETS fuzz_${name})
endfunction()

# clipvane_qt_test(<target> [SOURCES ...] LIBS <targets>... [LABELS ...])
# A QtTest executable registered with CTest. Its sources register their test
# classes with CLIPVANE_QT_TEST (tests/app/support/qt_test_main.h), so one
# executable runs every class of its folder. Each run gets a fresh HOME and
# XDG folders that are removed afterwards, and the offscreen platform, so no
# display is needed and no user file is touched.
function(clipvane_qt_test target)
  cmake_parse_arguments(T "" "TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT T_SOURCES)
    file(GLOB T_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp ${CMAKE_CURRENT_SOURCE_DIR}/*.h)
  endif()
  add_executable(${target} ${T_SOURCES})
  set_target_properties(${target} PROPERTIES AUTOMOC ON)
  target_link_libraries(${target} PRIVATE ${T_LIBS} app_qt_test_main Qt6::Test Qt6::Widgets)
  target_include_directories(${target} PRIVATE ${PROJECT_SOURCE_DIR})
  set(homes ${CMAKE_BINARY_DIR}/testhome)
  file(MAKE_DIRECTORY ${homes})
  add_test(NAME ${target}
           COMMAND ${PROJECT_SOURCE_DIR}/cmake/run_in_fresh_home.sh ${homes} $<TARGET_FILE:${target}>)
  clipvane_test_properties(${target} "${T_TIMEOUT}" "${T_LABELS}" "QT_QPA_PLATFORM=offscreen")
endfunction()
