# pxcore_add_format(NAME <family> [O3 <files...>] [LIBS <targets...>] [TIMEOUT <seconds>])
#
# One codec folder of the imaging library (imaging/formats/<family>, imaging/codecs/<family>),
# called from the folder's CMakeLists.txt:
#   - every *.cpp of the folder but the test files (below) becomes the object library
#     pxcore_<family>, whose objects go into libpxcore.so (hidden visibility, like the core's own
#     objects);
#   - *_testing.cpp (helpers the tests, fuzz targets and benchmarks share) become the object
#     library pxcore_<family>_testing;
#   - *_test.cpp and *_sotest.cpp become the program pxcore_<family>_test, labels pxcore and
#     <family> (`ctest -L <family>`); *_sotest.cpp open the built library, so the program waits
#     for it;
#   - *_load_rows.cpp are the family's rows of the format load test, which
#     imaging/formats/loadtest collects into its one runner: not built here;
#   - O3 names the folder's hot loops, compiled with -O3 in optimised builds;
#   - LIBS are further libraries the codec's objects need (another codec layer, pxcore_deflate).
# The folder needs no other edit anywhere: imaging/formats adds every subfolder, and the codec's
# `<ID>_info` is found through its row in imaging/core/io/builtin_codecs.def.
function(pxcore_add_format)
  cmake_parse_arguments(F "" "NAME;TIMEOUT" "O3;LIBS" ${ARGN})
  if(NOT F_NAME)
    message(FATAL_ERROR "pxcore_add_format needs NAME")
  endif()
  set(lib pxcore_${F_NAME})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})

  file(GLOB sources CONFIGURE_DEPENDS ${dir}/*.cpp)
  list(FILTER sources EXCLUDE REGEX "_(test|testing|sotest|load_rows)\\.cpp$")
  add_library(${lib} OBJECT ${sources})
  target_link_libraries(${lib} PUBLIC pxcore_internal ${F_LIBS})
  target_include_directories(${lib} PUBLIC ${dir})
  target_compile_definitions(${lib} PRIVATE PXCORE_BUILDING)
  target_compile_options(${lib} PRIVATE -fmacro-prefix-map=${PROJECT_SOURCE_DIR}/=)
  set_target_properties(${lib} PROPERTIES CXX_VISIBILITY_PRESET hidden VISIBILITY_INLINES_HIDDEN ON)
  if(F_O3 AND CMAKE_BUILD_TYPE MATCHES "Rel")
    set_source_files_properties(${F_O3} DIRECTORY ${dir} PROPERTIES COMPILE_OPTIONS -O3)
  endif()
  # target_sources on a target of another folder (CMake >= 3.13): imaging/core is added first.
  target_sources(pxcore PRIVATE $<TARGET_OBJECTS:${lib}>)

  # Object libraries pass their objects on only when linked directly: the codec layers it uses too.
  set(test_libs ${lib} ${F_LIBS} pxcore_internal)
  file(GLOB testing CONFIGURE_DEPENDS ${dir}/*_testing.cpp)
  if(testing)
    add_library(${lib}_testing OBJECT ${testing})
    target_link_libraries(${lib}_testing PUBLIC ${lib})
    set(test_libs ${lib}_testing ${test_libs})
  endif()

  file(GLOB tests CONFIGURE_DEPENDS ${dir}/*_test.cpp)
  file(GLOB sotests CONFIGURE_DEPENDS ${dir}/*_sotest.cpp)
  if(tests OR sotests)
    if(NOT F_TIMEOUT)
      set(F_TIMEOUT 300)
    endif()
    qvx_add_test(NAME ${lib}_test
      SOURCES ${tests} ${sotests} ${PROJECT_SOURCE_DIR}/imaging/core/runtime/runtime_testing.cpp
      LIBS ${test_libs} ${CMAKE_DL_LIBS}
      TIMEOUT ${F_TIMEOUT}
      LABELS pxcore ${F_NAME})
    if(sotests AND TARGET ${lib}_test)
      add_dependencies(${lib}_test pxcore)
    endif()
  endif()
endfunction()
