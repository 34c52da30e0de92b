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
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
  # The discovery writes its properties out word by word, which splits an
  # environment of more than one variable: it is set on the tests found, by a
  # script CTest reads after the list of tests.
  set(env "LC_ALL=C" ${T_ENV})
  set(env_script "${CMAKE_CURRENT_BINARY_DIR}/${name}_environment.cmake")
  file(WRITE "${env_script}"
    "if(${name}_TESTS)\n"
    "  set_tests_properties(\${${name}_TESTS} PROPERTIES ENVIRONMENT [==[${env}]==])\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${env_script}")
endfunction()

# Tests that compare pixels with stored pictures draw text with the faces of
# this fontconfig file (ATOV_PINNED_FONTS_ENV goes into their ENVIRONMENT).
set(ATOV_PINNED_FONTS_CACHE "${PROJECT_BINARY_DIR}/pinned-fonts/cache")
configure_file(${CMAKE_CURRENT_LIST_DIR}/pinned-fonts.conf.in ${PROJECT_BINARY_DIR}/pinned-fonts/fonts.conf @ONLY)
set(ATOV_PINNED_FONTS_ENV "FONTCONFIG_FILE=${PROJECT_BINARY_DIR}/pinned-fonts/fonts.conf")

# Headers are included by their folder: #include "platform/EventPump.h".
target_include_directories(atov_options INTERFACE ${PROJECT_SOURCE_DIR})
