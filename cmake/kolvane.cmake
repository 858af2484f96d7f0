# GCC 12 reports -Wrestrict wrongly inside std::string's inlined copies (a
# one-character literal + a string, at -O2): the libraries and programs are
# written around it ('#' + s); tests and benchmarks, which build strings that
# way all over, leave the check off.
set(KV_TEST_COMPILE_OPTIONS $<$<CXX_COMPILER_ID:GNU>:-Wno-restrict>)

# kv_test_folder(<name> <folder> LIBS <libs...>)
#   Every *.cpp file in <folder> is compiled into one GoogleTest program <name>,
#   registered with CTest.  Tests run in a fresh temporary folder of their own
#   (KV_TEST_TMP), so nothing is left behind and tests do not see each other.
function(kv_test_folder name folder)
  cmake_parse_arguments(T "" "" "LIBS;SOURCES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${folder}/*.cpp)
  list(APPEND srcs ${T_SOURCES})
  if(NOT srcs)
    return()
  endif()
  add_executable(${name} ${srcs})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests/support)
  target_compile_options(${name} PRIVATE ${KV_TEST_COMPILE_OPTIONS})
  # The source folder of the build, for tests that read files beside their sources.
  target_compile_definitions(${name} PRIVATE KV_SOURCE_FOLDER="${CMAKE_SOURCE_DIR}")
  add_test(NAME ${name} COMMAND ${name} --gtest_brief=1)
  set_property(GLOBAL APPEND PROPERTY KV_TEST_TARGETS ${name})
  set_tests_properties(${name} PROPERTIES
    ENVIRONMENT "KV_BUILD_DIR=${CMAKE_BINARY_DIR};KV_SOURCE_DIR=${CMAKE_SOURCE_DIR}"
    TIMEOUT 1200)
endfunction()

# kv_library(<name> <folders...>): a shared library of every *.cpp in the folders.
function(kv_library name)
  set(srcs)
  foreach(folder ${ARGN})
    file(GLOB s CONFIGURE_DEPENDS ${folder}/*.cpp ${folder}/*.c)
    list(APPEND srcs ${s})
  endforeach()
  add_library(${name} SHARED ${srcs})
endfunction()
