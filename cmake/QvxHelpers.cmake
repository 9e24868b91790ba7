# Adds every direct subfolder of DIR that holds a CMakeLists.txt, in name order; a new folder is
# picked up by the next build. Nested trees (imaging/components/lzw) call this again from their own
# CMakeLists.txt.
function(qvx_add_all_subdirectories dir)
  get_filename_component(abs "${dir}" ABSOLUTE BASE_DIR "${CMAKE_CURRENT_SOURCE_DIR}")
  if(EXISTS "${abs}/CMakeLists.txt" AND NOT abs STREQUAL CMAKE_CURRENT_SOURCE_DIR)
    add_subdirectory("${abs}")
    return()
  endif()
  file(GLOB children LIST_DIRECTORIES true CONFIGURE_DEPENDS RELATIVE "${abs}" "${abs}/*")
  list(SORT children)
  # A folder the caller added first (imaging adds its core before the rest) is not added again.
  get_property(added DIRECTORY PROPERTY SUBDIRECTORIES)
  foreach(child IN LISTS children)
    if(IS_DIRECTORY "${abs}/${child}" AND EXISTS "${abs}/${child}/CMakeLists.txt"
       AND NOT "${abs}/${child}" IN_LIST added)
      add_subdirectory("${abs}/${child}")
    endif()
  endforeach()
endfunction()

# The GoogleTest cases that take half a minute or more under the sanitizers, with their CTest
# costs (seconds there, roughly, at eight tests at once on a busy machine): "Suite.Case=cost".
set(QVX_LONG_TEST_CASES
  "Filters.HostileSizesAreRefusedOrCutWithoutLargeAllocations=270"
  "DesignSave.GeneratedDesignsRoundTrip=220"
  "BSplineSurfaceHostile.BoundedAndReported=195"
  "DcrawOrdinaryFiles.NoLoadTestFixtureIsTaken=175"
  "FileSave.GeneratedDesignsSaveEntryForEntry=150"
  "FilterPeers.GaussianBlurAndUnsharpMaskAgreeWithGaussianBlur=100"
  "VectorizeTool.HostileLogsEndInBoundedTimeAndMemory=80"
  "DsplWipe.EveryStyleOnThinAndTinyClientAreas=65"
  "TxtTest.HostileTextRendersInBoundedMemory=65"
  "Program.TwoRunsAtOnceEndAsOneRunDoes=65"
  "Triangulate.HostileInputsEndBounded=65"
  "Program.AUserWhoMayNotWriteTheStoreIsToldSo=65"
  "FilterPeers.RankFiltersEqualMedianBlurErodeAndDilate=60"
  "DcrawLossless.StreamsOfEachLayoutGiveTheCodedValues=60"
  "DcrawRead.SensorValuesComeBackAsPacked=55"
  "PixelpressConversion.ScaledPixelsAgreeWithImageMagick=55"
  "PsdWrite.IndexedPagesReadBackInImageMagickPsdToolsAndGimp=55"
  "JpegEncVector.TransformWithQuantizationAndSizesMatchesScalarStages=45"
  "DsplOutput.EveryDepthAndOrientationMatchesImageMagick=45"
  "JpegVector.FilesDecodeIdenticallyWithTheSwitchOnAndOff=45"
  "PixelpressPixels.PagesAboveTheBoundAreRefusedBeforeDecoding=45"
  "Dialog.CommandLines=40"
  "Inflate.AgreesWithZlibOnEveryLevelAndStrategy=35"
  "ExportFrameMarks.EveryExportTakesTheLockItsMarkSays=35"
  "Filters.BlurDivisionIsExactAroundEveryStep=35"
  "DcmWrite.KeptPixelDataLoadsAndSavesUnchanged=35"
  "PixelpressConversion.ScaleAndTileSizes=35"
  "DsplStageRunEnds.ScaleToGreyAgreesWithPamscale=30"
  "PixelpressWatermarks.TextLandsAtItsAlignmentWithThePageMargin=30"
  "DsplDraw.SnapshotEqualsTheSingleTileRenderingWhereTheLayoutPlacesIt=30")

# A test's own code is compiled lightly optimised and with line tables: it mostly calls the
# libraries, which keep their configuration's flags, and at the release flags the test sources took
# half of every build's compile time. Under the sanitizers the libraries run lightly optimised and
# the tests' own code unoptimised, which compiles in about half the time.
function(qvx_test_compile_options target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT QVX_SANITIZE AND NOT QVX_FUZZ)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-O1> $<$<COMPILE_LANGUAGE:C,CXX>:-g1>)
  elseif(QVX_SANITIZE)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-O0>)
  endif()
endfunction()

# qvx_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# One GoogleTest executable; its cases are registered with CTest one by one.
function(qvx_add_test)
  cmake_parse_arguments(T "" "NAME;TIMEOUT" "SOURCES;LIBS;LABELS" ${ARGN})
  if(NOT QVX_BUILD_TESTS)
    return()
  endif()
  add_executable(${T_NAME} ${T_SOURCES})
  target_link_libraries(${T_NAME} PRIVATE ${T_LIBS} GTest::gtest GTest::gmock GTest::gtest_main)
  qvx_test_compile_options(${T_NAME})
  target_compile_definitions(${T_NAME} PRIVATE
    QVX_TESTDATA_DIR="${QVX_TESTDATA_DIR}"
    QVX_SOURCE_DIR="${PROJECT_SOURCE_DIR}"
    QVX_BINARY_DIR="${PROJECT_BINARY_DIR}")
  if(NOT T_TIMEOUT)
    set(T_TIMEOUT 300)
  endif()
  # The discovered tests' properties are written out as one flat list, where a second label would
  # be taken for a property name: the full label list is set by a script that CTest includes after
  # the discovered tests (gtest_discover_tests fills <name>_TESTS).
  set(first_label "")
  if(T_LABELS)
    list(GET T_LABELS 0 first_label)
  endif()
  gtest_discover_tests(${T_NAME}
    DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${T_TIMEOUT} LABELS "${first_label}")
  list(LENGTH T_LABELS label_count)
  set(script_text "")
  if(label_count GREATER 1)
    string(APPEND script_text
      "if(${T_NAME}_TESTS)\n  set_tests_properties(\${${T_NAME}_TESTS} PROPERTIES LABELS \"${T_LABELS}\")\nendif()\n")
  endif()
  # A fresh tree has no timings, so CTest would start the long cases wherever they fall in the
  # list; their costs put them first, where they overlap the many short ones.
  foreach(entry IN LISTS QVX_LONG_TEST_CASES)
    string(REPLACE "=" ";" pair "${entry}")
    list(GET pair 0 case_name)
    list(GET pair 1 case_cost)
    string(APPEND script_text
      "list(FIND ${T_NAME}_TESTS \"${case_name}\" at)\nif(NOT at EQUAL -1)\n  set_tests_properties(\"${case_name}\" PROPERTIES COST ${case_cost})\nendif()\n")
  endforeach()
  set(label_script "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_labels.cmake")
  file(WRITE "${label_script}" "${script_text}")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${label_script}")
endfunction()
