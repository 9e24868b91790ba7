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
#
# A format family (a folder of imaging/formats) includes no other family's folder and links no
# other family's objects: what two families share lives in a codec layer (imaging/codecs/meta/,
# imaging/codecs/dib/), and a call into another family is a weak reference declared once in its
# owner's header in imaging/codecs/meta/. Once every folder is added, pxcore_check_family_links
# stops the configuration when a family's library, helpers or test program links another
# family's, and the test pxcore_family_includes (cmake/PxcoreFamilyIncludes.cmake) fails when a
# family's file includes a header of another family's folder. The seams still open are listed here: <family>:<other> for all of a family's
# targets, <family>_test:<other> for its test program alone. A family whose test program still
# carries another family's objects gets pxcore_<family>_link_check, its own objects linked alone
# (with its codec layers and the core), so that a strong reference into another family fails the
# build all the same.
set_property(GLOBAL PROPERTY PXCORE_FAMILY_LINKS_LEFT exif_test:tiff exif_test:jpeg)
set_property(GLOBAL PROPERTY PXCORE_FAMILY_INCLUDES_LEFT)
function(pxcore_add_format)
  cmake_parse_arguments(F "" "NAME;TIMEOUT" "O3;LIBS" ${ARGN})
  if(NOT F_NAME)
    message(FATAL_ERROR "pxcore_add_format needs NAME")
  endif()
  set(lib pxcore_${F_NAME})
  set(dir ${CMAKE_CURRENT_SOURCE_DIR})
  if(dir MATCHES "^${PROJECT_SOURCE_DIR}/imaging/formats/")
    set_property(GLOBAL APPEND PROPERTY PXCORE_FORMAT_FAMILIES ${F_NAME})
  endif()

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

# Called once every folder is added (deferred to the end of the top directory, below).
function(pxcore_check_family_links)
  get_property(families GLOBAL PROPERTY PXCORE_FORMAT_FAMILIES)
  get_property(links_left GLOBAL PROPERTY PXCORE_FAMILY_LINKS_LEFT)
  foreach(family IN LISTS families)
    foreach(target pxcore_${family} pxcore_${family}_testing pxcore_${family}_test)
      if(NOT TARGET ${target})
        continue()
      endif()
      set(links)
      foreach(property LINK_LIBRARIES INTERFACE_LINK_LIBRARIES)
        get_target_property(items ${target} ${property})
        if(items)
          list(APPEND links ${items})
        endif()
      endforeach()
      foreach(item IN LISTS links)
        string(REGEX REPLACE "^\\$<LINK_ONLY:(.*)>$" "\\1" item "${item}")
        if(NOT item MATCHES "^pxcore_")
          continue()
        endif()
        string(REGEX REPLACE "^pxcore_(.*)$" "\\1" other "${item}")
        string(REGEX REPLACE "_testing$" "" other "${other}")
        if(other STREQUAL family OR NOT other IN_LIST families OR "${family}:${other}" IN_LIST links_left)
          continue()
        endif()
        if(target STREQUAL "pxcore_${family}_test" AND "${family}_test:${other}" IN_LIST links_left)
          set(link_alone_${family} TRUE)
          continue()
        endif()
        message(FATAL_ERROR "${target} links ${item}: a format family links no other family's objects "
                            "(reach it through its weak calls in imaging/codecs/meta/, or test through the finished library)")
      endforeach()
    endforeach()
    # The same objects as the test program's, but for the other families' (the link is the same in
    # every configuration: the sanitizer builds leave it to the others).
    if(link_alone_${family} AND NOT QVX_SANITIZE AND NOT QVX_TSAN)
      get_target_property(libs pxcore_${family} INTERFACE_LINK_LIBRARIES)
      set(check_main "${PROJECT_BINARY_DIR}/imaging/formats/${family}/pxcore_${family}_link_check.cpp")
      file(CONFIGURE OUTPUT "${check_main}" CONTENT "int main() { return 0; }\n")
      add_executable(pxcore_${family}_link_check "${check_main}")
      target_link_libraries(pxcore_${family}_link_check PRIVATE pxcore_${family} ${libs})
      set_target_properties(pxcore_${family}_link_check PROPERTIES RUNTIME_OUTPUT_DIRECTORY
                            "${PROJECT_BINARY_DIR}/imaging/formats/${family}")
    endif()
  endforeach()
  if(QVX_BUILD_TESTS)
    get_property(includes_left GLOBAL PROPERTY PXCORE_FAMILY_INCLUDES_LEFT)
    string(REPLACE ";" "," family_list "${families}")
    string(REPLACE ";" "," includes_list "${includes_left}")
    add_test(NAME pxcore_family_includes
             COMMAND ${CMAKE_COMMAND} -DROOT=${PROJECT_SOURCE_DIR} -DFAMILIES=${family_list}
                     -DLEFT=${includes_list} -P ${PROJECT_SOURCE_DIR}/cmake/PxcoreFamilyIncludes.cmake)
    set_tests_properties(pxcore_family_includes PROPERTIES LABELS "pxcore")
  endif()
endfunction()
get_property(pxcore_family_check_deferred GLOBAL PROPERTY PXCORE_FAMILY_CHECK_DEFERRED)
if(NOT pxcore_family_check_deferred)
  set_property(GLOBAL PROPERTY PXCORE_FAMILY_CHECK_DEFERRED TRUE)
  cmake_language(DEFER DIRECTORY ${PROJECT_SOURCE_DIR} CALL pxcore_check_family_links)
endif()
