# kmr_sources(<var> <dir>): the .cpp/.h files of a layer folder, re-globbed when files come and go.
function(kmr_sources var dir)
  file(GLOB _src CONFIGURE_DEPENDS ${dir}/*.cpp ${dir}/*.h)
  set(${var} ${_src} PARENT_SCOPE)
endfunction()

# kmr_add_test(<file.cpp> LIBS <targets...> [LABELS <labels...>] [TIMEOUT <s>])
# One QtTest executable per file, named after it, registered with CTest. Every test runs with the
# offscreen platform so that widget tests need no display.
function(kmr_add_test file)
  cmake_parse_arguments(T "" "TIMEOUT" "LIBS;LABELS;SOURCES" ${ARGN})
  get_filename_component(name ${file} NAME_WE)
  add_executable(${name} ${file} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test ${T_LIBS})
  target_compile_definitions(${name} PRIVATE KMR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             KMR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
    LABELS "${T_LABELS}")
endfunction()
