# cmake -DROOT=<checkout> -DFAMILIES=<a,b,...> -DLEFT=<family:other,...> -P PxcoreFamilyIncludes.cmake
#
# Fails when a file of a format family's folder (imaging/formats/<family>) includes a header that
# lies in another family's folder: shared blocks and the calls one family makes into another are
# declared in imaging/codecs/meta/ (or the core), which every family may include. A header found in
# the family's own folder, the core or a codec layer is the family's to include, whatever else
# holds one of that name. The family's load-test rows (*_load_rows.cpp) are the load test's, which
# collects them beside its own header, and are left out. LEFT lists the seams still open.
cmake_minimum_required(VERSION 3.25)
string(REPLACE "," ";" families "${FAMILIES}")
string(REPLACE "," ";" left "${LEFT}")
set(formats "${ROOT}/imaging/formats")
set(bad)
foreach(family IN LISTS families)
  file(GLOB files "${formats}/${family}/*.cpp" "${formats}/${family}/*.h")
  list(FILTER files EXCLUDE REGEX "_load_rows\\.cpp$")
  foreach(file IN LISTS files)
    file(STRINGS "${file}" lines REGEX "^[ \t]*#[ \t]*include[ \t]*\"")
    foreach(line IN LISTS lines)
      string(REGEX REPLACE "^[ \t]*#[ \t]*include[ \t]*\"([^\"]+)\".*$" "\\1" header "${line}")
      # Where the family's own folder (a path relative to it included) takes the name to.
      get_filename_component(own "${formats}/${family}/${header}" ABSOLUTE)
      if(EXISTS "${own}" AND own MATCHES "^${formats}/${family}/")
        continue()
      endif()
      file(GLOB elsewhere "${ROOT}/imaging/core/${header}" "${ROOT}/imaging/codecs/*/${header}"
           "${ROOT}/imaging/core/include/${header}")
      set(found_other "")
      if(EXISTS "${own}" AND own MATCHES "^${formats}/([^/]+)/")
        set(found_other "${CMAKE_MATCH_1}")
      elseif(NOT elsewhere)
        foreach(other IN LISTS families)
          if(NOT other STREQUAL family AND (EXISTS "${formats}/${other}/${header}" OR header MATCHES "^${other}/"))
            set(found_other "${other}")
            break()
          endif()
        endforeach()
      endif()
      if(found_other AND NOT found_other STREQUAL family AND NOT "${family}:${found_other}" IN_LIST left)
        file(RELATIVE_PATH shown "${ROOT}" "${file}")
        list(APPEND bad "${shown} includes \"${header}\" of the ${found_other} family's folder")
      endif()
    endforeach()
  endforeach()
endforeach()
if(bad)
  list(JOIN bad "\n  " text)
  message(FATAL_ERROR "a format family includes another family's folder:\n  ${text}")
endif()
list(LENGTH families count)
message(STATUS "${count} format families include no other family's folder")
