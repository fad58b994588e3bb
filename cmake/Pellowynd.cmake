# Helpers shared by every folder of the build.

# Warnings are errors for our own code only; third-party headers come in as SYSTEM.
function(pellowynd_warnings target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Wpedantic -Werror
    -Wno-missing-field-initializers)
endfunction()

# One static library per source folder: every .cpp below the folder, headers found from src/.
function(pellowynd_library target folder)
  file(GLOB_RECURSE sources CONFIGURE_DEPENDS ${folder}/*.cpp)
  if(NOT sources)
    # A folder whose code has not arrived yet still gives a library to link against.
    set(sources ${CMAKE_CURRENT_BINARY_DIR}/${target}_empty.cpp)
    file(WRITE ${sources} "")
  endif()
  add_library(${target} STATIC ${sources})
  target_include_directories(${target} PUBLIC ${PROJECT_SOURCE_DIR}/src)
  pellowynd_warnings(${target})
endfunction()

# pellowynd_test(NAME n SOURCES ... LIBRARIES ... LABELS ... [ENVIRONMENT ...] [TIMEOUT s] [OWN_MAIN])
# OWN_MAIN: the program has its own main() (for a QApplication); otherwise gtest_main.
# One GoogleTest program registered as one CTest test, so that a program that needs its own
# X server starts it once.
function(pellowynd_test)
  cmake_parse_arguments(T "OWN_MAIN" "NAME;TIMEOUT" "SOURCES;LIBRARIES;LABELS;ENVIRONMENT" ${ARGN})
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBRARIES} pellowynd_test_home pellowynd_test_support GTest::gtest
    GTest::gmock)
  if(NOT T_OWN_MAIN)
    target_link_libraries(${T_NAME} PRIVATE GTest::gtest_main)
  endif()
  target_include_directories(${T_NAME} PRIVATE ${PROJECT_SOURCE_DIR}/tests)
  pellowynd_warnings(${T_NAME})
  add_test(NAME ${T_NAME} COMMAND ${T_NAME})
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${T_NAME} PROPERTIES LABELS "${T_LABELS}" TIMEOUT ${T_TIMEOUT})
  if("qt" IN_LIST T_LABELS)
    list(APPEND T_ENVIRONMENT QT_QPA_PLATFORM=offscreen)
  endif()
  if(T_ENVIRONMENT)
    set_tests_properties(${T_NAME} PROPERTIES ENVIRONMENT "${T_ENVIRONMENT}")
  endif()
endfunction()
