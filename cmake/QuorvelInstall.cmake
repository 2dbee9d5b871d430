# What `cmake --install` puts under the prefix: the binary, the mlx library it links, the image
# classifier's weights, the desktop entry, the icon and the licences. The binary finds the library
# and the data relative to itself, so an install may be moved or copied whole; nothing in it points
# into the source or build folders. The build folder is laid out as an install (bin/, share/), so
# the binary finds its data there the same way.

file(RELATIVE_PATH _libdir_from_binary "/${CMAKE_INSTALL_BINDIR}" "/${QUORVEL_INSTALL_LIBDIR}")
set_target_properties(quorvel PROPERTIES
  RUNTIME_OUTPUT_DIRECTORY "${PROJECT_BINARY_DIR}/${CMAKE_INSTALL_BINDIR}"
  INSTALL_RPATH "$ORIGIN/${_libdir_from_binary}")
install(TARGETS quorvel RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")

# A build with shared libraries installs the project's own beside mlx's.
if(BUILD_SHARED_LIBS)
  foreach(_layer IN LISTS QUORVEL_LAYERS)
    string(REGEX REPLACE "=.*" "" _folder "${_layer}")
    string(TOLOWER "quorvel_${_folder}" _library)
    string(REPLACE "/" "_" _library "${_library}")
    set_target_properties(${_library} PROPERTIES INSTALL_RPATH "$ORIGIN")
    install(TARGETS ${_library} LIBRARY DESTINATION "${QUORVEL_INSTALL_LIBDIR}")
  endforeach()
endif()

# The mlx wheel links copies of BLAS, LAPACK and their Fortran runtime renamed with a hash; the
# installed library links Debian's own instead (the same libraries: the wheel's record names them).
find_program(QUORVEL_PATCHELF patchelf REQUIRED)
get_target_property(_mlx mlx LOCATION)
get_filename_component(_mlx_name "${_mlx}" NAME)
set(_private_mlx "${PROJECT_BINARY_DIR}/private/${_mlx_name}")
add_custom_command(OUTPUT "${_private_mlx}"
  COMMAND ${CMAKE_COMMAND} "-DINPUT=${_mlx}" "-DOUTPUT=${_private_mlx}" "-DPATCHELF=${QUORVEL_PATCHELF}"
          "-DSTRIP=${CMAKE_STRIP}" -P "${PROJECT_SOURCE_DIR}/cmake/SystemLinkedLibrary.cmake"
  DEPENDS "${_mlx}" "${PROJECT_SOURCE_DIR}/cmake/SystemLinkedLibrary.cmake"
  COMMENT "Linking a copy of mlx to Debian's BLAS and LAPACK"
  VERBATIM)
add_custom_target(quorvel_installed_mlx DEPENDS "${_private_mlx}")
add_dependencies(quorvel quorvel_installed_mlx)
install(FILES "${_private_mlx}" DESTINATION "${QUORVEL_INSTALL_LIBDIR}")

# The classifier's weights, which scripts/install-deps converts into the Python environment; its
# class names and the translations are built into the binary.
set(QUORVEL_CLASSIFIER_WEIGHTS "${PROJECT_SOURCE_DIR}/.venv/share/quorvel/efficientnet-lite0.safetensors"
  CACHE FILEPATH "The image classifier's converted weights")
# The name the binary looks for (EfficientNetImageClassifier::weightsFileName).
set(_weights_name efficientnet-lite0.safetensors)
set(QUORVEL_STAGED_CLASSIFIER_WEIGHTS "${PROJECT_BINARY_DIR}/${QUORVEL_INSTALL_DATADIR}/${_weights_name}")
file(MAKE_DIRECTORY "${PROJECT_BINARY_DIR}/${QUORVEL_INSTALL_DATADIR}")
file(CREATE_LINK "${QUORVEL_CLASSIFIER_WEIGHTS}" "${QUORVEL_STAGED_CLASSIFIER_WEIGHTS}" SYMBOLIC)
file(REAL_PATH "${QUORVEL_CLASSIFIER_WEIGHTS}" _weights)
install(FILES "${_weights}" DESTINATION "${QUORVEL_INSTALL_DATADIR}" RENAME "${_weights_name}")

install(FILES "${PROJECT_SOURCE_DIR}/data/quorvel.svg" DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")

# The desktop entry names the binary by its installed path: a prefix such as ~/.local/bin is not
# always on the desktop session's PATH. It is the handler of quorvel:// links.
install(CODE "
  set(_binary \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/quorvel\")
  file(READ \"${PROJECT_SOURCE_DIR}/data/quorvel.desktop\" _entry)
  string(REPLACE \"\\nExec=quorvel \" \"\\nExec=\\\"\${_binary}\\\" \" _entry \"\${_entry}\")
  string(REPLACE \"\\nTryExec=quorvel\\n\" \"\\nTryExec=\${_binary}\\n\" _entry \"\${_entry}\")
  file(WRITE \"${PROJECT_BINARY_DIR}/installed/quorvel.desktop\" \"\${_entry}\")
  file(INSTALL \"${PROJECT_BINARY_DIR}/installed/quorvel.desktop\"
    DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DATADIR}/applications\")
")

# The licences of what the install holds, and the changelog a Debian package carries.
install(FILES "${PROJECT_SOURCE_DIR}/data/copyright" DESTINATION "${QUORVEL_INSTALL_DOCDIR}")
string(TIMESTAMP _changelog_date "%a, %d %b %Y %H:%M:%S +0000" UTC)
set(_changelog "${PROJECT_BINARY_DIR}/installed/changelog")
file(WRITE "${_changelog}" "quorvel (${PROJECT_VERSION}) stable; urgency=medium

  * Version ${PROJECT_VERSION}.

 -- Quorvel <support@quorvel.app>  ${_changelog_date}
")
execute_process(COMMAND gzip -9nf "${_changelog}" COMMAND_ERROR_IS_FATAL ANY)
install(FILES "${_changelog}.gz" DESTINATION "${QUORVEL_INSTALL_DOCDIR}")
