# pxcore_add_component(NAME <name> [LIBS <targets...>] [TIMEOUT <seconds>])
#
# One extension component of the imaging library (imaging/components/<name>), called from the
# folder's CMakeLists.txt:
#   - every *.cpp of the folder but the test files becomes the object library px<name>_objects
#     (position-independent, hidden visibility, -O3 in optimised builds), which fuzz targets and
#     benchmarks link to hold the component's code and bind it to the core in one program;
#   - the shared library libpx<name>.so is made of those objects beside libpxcore.so, where the
#     core looks for components when "COMM.PATH" is empty. It links nothing of the core
#     (--no-undefined proves it, in every configuration but clang's sanitized ones: see
#     QVX_NO_UNDEFINED): the core's headers give it types only, every core function is bound by
#     name at init, and the component kit (imaging/components/kit) answers its filters;
#   - *_test.cpp become the program px<name>_test, linked with the core's objects (the component
#     itself is loaded through the component manager, so the program waits for it);
#   - *_sotest.cpp become px<name>_shared_test, which opens the finished libpxcore.so;
#   - *_testing.cpp (helpers the tests share) are compiled into px<name>_test;
#   - both carry the labels pxcore and <name> (`ctest -L <name>`);
#   - LIBS are further libraries the component's objects need.
function(pxcore_add_component)
  cmake_parse_arguments(C "" "NAME;TIMEOUT" "LIBS" ${ARGN})
  if(NOT C_NAME)
    message(FATAL_ERROR "pxcore_add_component needs NAME")
  endif()
  set(lib px${C_NAME})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(NOT C_TIMEOUT)
    set(C_TIMEOUT 300)
  endif()

  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|testing|sotest)\\.cpp$")
  add_library(${lib}_objects OBJECT ${sources})
  target_include_directories(${lib}_objects PUBLIC ${PROJECT_SOURCE_DIR}/imaging/core/include
    ${PROJECT_SOURCE_DIR}/imaging/core ${dir})
  target_link_libraries(${lib}_objects PUBLIC pxcomponent_kit ${C_LIBS})
  target_compile_options(${lib}_objects PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  set_target_properties(${lib}_objects PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  if(CMAKE_BUILD_TYPE MATCHES "Rel")
    target_compile_options(${lib}_objects PRIVATE -O3)
  endif()
  add_library(${lib} SHARED $<TARGET_OBJECTS:${lib}_objects>)
  set_target_properties(${lib} PROPERTIES
    OUTPUT_NAME ${lib}
    LIBRARY_OUTPUT_DIRECTORY ${PROJECT_BINARY_DIR}/lib
    CXX_VISIBILITY_PRESET hidden
    VISIBILITY_INLINES_HIDDEN ON)
  target_link_options(${lib} PRIVATE ${QVX_NO_UNDEFINED})

  if(NOT QVX_BUILD_TESTS)
    return()
  endif()
  # *_testing.cpp: helpers of the tests that hold the core's objects.
  file(GLOB testing CONFIGURE_DEPENDS ${dir}/*_testing.cpp)
  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  if(tests)
    qvx_add_test(NAME ${lib}_test
      SOURCES ${tests} ${testing} ${PROJECT_SOURCE_DIR}/imaging/core/runtime/runtime_testing.cpp
      LIBS pxcore_internal TIMEOUT ${C_TIMEOUT} LABELS pxcore ${C_NAME})
    add_dependencies(${lib}_test ${lib})
  endif()
  file(GLOB sotests CONFIGURE_DEPENDS ${dir}/*_sotest.cpp)
  if(sotests)
    qvx_add_test(NAME ${lib}_shared_test SOURCES ${sotests} LIBS ${CMAKE_DL_LIBS} TIMEOUT ${C_TIMEOUT}
      LABELS pxcore ${C_NAME})
    target_include_directories(${lib}_shared_test PRIVATE ${PROJECT_SOURCE_DIR}/imaging/core/include
      ${PROJECT_SOURCE_DIR}/imaging/core)
    add_dependencies(${lib}_shared_test pxcore ${lib})
  endif()
endfunction()
