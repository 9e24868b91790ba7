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
# Each stays a test of its own, apart from its suite's group. "Suite=cost" gives that cost to each
# group of a suite whose cases together take as long (a suite of that name in any program).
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
  "DsplDraw.SnapshotEqualsTheSingleTileRenderingWhereTheLayoutPlacesIt=30"
  "DocumentPeers=45"
  "CfWriter=40"
  "GlyphFontRenderTest=35"
  "FilterPeers=30"
  "Files/FormatLoad=25"
  "HostileClients=25"
  "DcmWrite=25"
  "DicomLoad=25"
  "PsdWrite=22"
  "Program=22"
  "PcdRead=22"
  "KestrixRead=20"
  "Files/DamagedLoad=18"
  "XifTiffFile=18"
  "RasterServices=18"
  "ExplodePicture=17"
  "TxtTest=16"
  "DcrawRead=15"
  "ServerTest=15"
  "DimText=15"
  "PixelpressCorpus=15")

# A test's own code is compiled lightly optimised and with line tables: it mostly calls the
# libraries, which keep their configuration's flags, and at the release flags the test sources took
# half of every build's compile time. Under the sanitizers the libraries run lightly optimised and
# the tests' own code unoptimised, which compiles in about half the time. The line tables of a
# test's object are left uncompressed (an eighth of its compile time); the programs linked from
# them are compressed as every other.
function(qvx_test_compile_options target)
  if(CMAKE_BUILD_TYPE STREQUAL "RelWithDebInfo" AND NOT QVX_SANITIZE AND NOT QVX_FUZZ)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-O1> $<$<COMPILE_LANGUAGE:C,CXX>:-g1>)
  elseif(QVX_SANITIZE)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-O0>)
  endif()
  if(CMAKE_CXX_COMPILER_ID MATCHES "GNU|Clang" AND NOT QVX_FUZZ)
    target_compile_options(${target} PRIVATE $<$<COMPILE_LANGUAGE:C,CXX>:-gz=none>)
  endif()
endfunction()

# qvx_add_test(NAME <name> SOURCES <files...> [LIBS <targets...>] [LABELS <labels...>])
# One GoogleTest executable; its cases are registered with CTest a suite at a time.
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
  # The cases are listed when CTest starts (cmake/QvxGtestGroups.cmake) and run a suite a process.
  set(include_file "${CMAKE_CURRENT_BINARY_DIR}/${T_NAME}_groups.cmake")
  file(GENERATE OUTPUT "${include_file}" CONTENT
"set(QVX_GROUP_NAME \"${T_NAME}\")
set(QVX_GROUP_EXE \"$<TARGET_FILE:${T_NAME}>\")
set(QVX_GROUP_DIR \"${CMAKE_CURRENT_BINARY_DIR}\")
set(QVX_GROUP_TIMEOUT ${T_TIMEOUT})
set(QVX_GROUP_LABELS \"${T_LABELS}\")
set(QVX_GROUP_LONG \"${QVX_LONG_TEST_CASES}\")
include(\"${PROJECT_SOURCE_DIR}/cmake/QvxGtestGroups.cmake\")
")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES "${include_file}")
endfunction()
