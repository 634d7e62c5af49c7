# kmr_require_targets(<what> <targets...>): stops the configuration, naming what cannot be built,
# when a target it needs does not exist (instead of leaving tests out in silence).
function(kmr_require_targets what)
  foreach(t ${ARGN})
    if(NOT TARGET ${t})
      message(FATAL_ERROR "${what} needs the target ${t}, which this configuration does not define")
    endif()
  endforeach()
endfunction()

# kmr_add_test(<file.cpp> LIBS <targets...> [GUI] [LABELS <labels...>] [TIMEOUT <s>] [SOURCES ...])
# One QtTest executable per file, named after it, registered with CTest, linked with the test kit's
# printers (tests/common). Every test runs with the offscreen platform so that widget tests need no
# display. GUI marks a widget test: it links the kit's widget part, gets the label gui, and its file
# must end with KMR_GUI_TEST_MAIN (the check that no top-level window is left after each function).
function(kmr_add_test file)
  cmake_parse_arguments(T "GUI" "TIMEOUT" "LIBS;LABELS;SOURCES" ${ARGN})
  get_filename_component(name ${file} NAME_WE)
  get_filename_component(path ${file} ABSOLUTE)
  kmr_require_targets("test ${name}" ${T_LIBS})
  add_executable(${name} ${file} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE Qt6::Test kmrtest ${T_LIBS})
  target_compile_definitions(${name} PRIVATE KMR_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
                                             KMR_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(T_GUI)
    file(READ ${path} _text)
    if(NOT _text MATCHES "KMR_GUI_TEST_MAIN\\(")
      message(FATAL_ERROR "${file} is a GUI test: it must end with KMR_GUI_TEST_MAIN (tests/common/GuiTest.h)")
    endif()
    target_link_libraries(${name} PRIVATE kmrtestgui)
    list(APPEND T_LABELS gui)
  endif()
  add_test(NAME ${name} COMMAND $<TARGET_FILE:${name}>)
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  list(REMOVE_DUPLICATES T_LABELS)
  set_tests_properties(${name} PROPERTIES TIMEOUT ${T_TIMEOUT}
    ENVIRONMENT "QT_QPA_PLATFORM=offscreen;LC_ALL=C.UTF-8"
    LABELS "${T_LABELS}")
endfunction()
