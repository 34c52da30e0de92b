# Compiler flags shared by every target of the project.
add_library(atov_options INTERFACE)
target_compile_options(atov_options INTERFACE -Wall -Wextra)
# Reals follow IEEE 754 exactly: the run-time reads the floating-point status.
target_compile_options(atov_options INTERFACE -fno-fast-math -ffp-contract=off)

if(ATOV_SANITIZE)
  target_compile_options(atov_options INTERFACE -fsanitize=address,undefined -fno-omit-frame-pointer -fno-sanitize-recover=undefined)
  target_link_options(atov_options INTERFACE -fsanitize=address,undefined)
endif()

# atov_add_test(NAME SOURCES... LIBS ...): a GoogleTest executable registered with CTest.
function(atov_add_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS;ENV" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main atov_options)
  set(env "LC_ALL=C" ${T_ENV})
  gtest_discover_tests(${name} PROPERTIES ENVIRONMENT "${env}" DISCOVERY_TIMEOUT 60)
endfunction()

# Headers are included by their folder: #include "platform/EventPump.h".
target_include_directories(atov_options INTERFACE ${PROJECT_SOURCE_DIR})
