# cmake -DINPUT=lib.so -DOUTPUT=copy.so -DPATCHELF=patchelf -DSTRIP=strip -P SystemLinkedLibrary.cmake
# Copies a library from a Python wheel and links the copy to the system's libraries in place of
# the wheel's renamed ones ("libblas-bd8a282c.so.3.10.0" becomes "libblas.so.3"), without the
# wheel's search path. The copy is stripped, as installed libraries are: before patchelf, whose
# moved segments strip would break.
get_filename_component(_folder "${OUTPUT}" DIRECTORY)
file(MAKE_DIRECTORY "${_folder}")
file(COPY_FILE "${INPUT}" "${OUTPUT}.tmp")
execute_process(COMMAND "${STRIP}" --strip-unneeded --remove-section=.comment --remove-section=.note "${OUTPUT}.tmp"
  COMMAND_ERROR_IS_FATAL ANY)
execute_process(COMMAND "${PATCHELF}" --print-needed "${OUTPUT}.tmp"
  OUTPUT_VARIABLE _needed OUTPUT_STRIP_TRAILING_WHITESPACE COMMAND_ERROR_IS_FATAL ANY)
string(REPLACE "\n" ";" _needed "${_needed}")
set(_replacements)
foreach(_library IN LISTS _needed)
  if(_library MATCHES "^(lib[A-Za-z0-9_+]+)-[0-9a-f]+\\.so\\.([0-9]+)")
    list(APPEND _replacements --replace-needed "${_library}" "${CMAKE_MATCH_1}.so.${CMAKE_MATCH_2}")
  endif()
endforeach()
execute_process(COMMAND "${PATCHELF}" --remove-rpath ${_replacements} "${OUTPUT}.tmp" COMMAND_ERROR_IS_FATAL ANY)
file(RENAME "${OUTPUT}.tmp" "${OUTPUT}")
