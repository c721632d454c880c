# The Windows executable's resources: the logo as its icon, version information and a manifest.

# orvel_windows_resources(<target>): compiles orvel.rc into <target>. The icon is made from
# assets/logo.png at build time with ImageMagick (a tool of the build machine).
function(orvel_windows_resources target)
  find_program(ORVEL_MAGICK NAMES convert magick REQUIRED)
  set(dir "${CMAKE_CURRENT_BINARY_DIR}/resources")
  set(ORVEL_ICON_FILE "${dir}/orvel.ico")
  set(ORVEL_MANIFEST_FILE "${dir}/orvel.manifest")
  add_custom_command(OUTPUT "${ORVEL_ICON_FILE}"
    COMMAND "${ORVEL_MAGICK}" "${CMAKE_SOURCE_DIR}/assets/logo.png" -background none
            -define icon:auto-resize=256,48,32,16 "${ORVEL_ICON_FILE}"
    DEPENDS "${CMAKE_SOURCE_DIR}/assets/logo.png"
    COMMENT "Making the program icon")
  add_custom_target(${target}_icon DEPENDS "${ORVEL_ICON_FILE}")
  set(ORVEL_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/windows/orvel.manifest.in" "${ORVEL_MANIFEST_FILE}" @ONLY)
  configure_file("${CMAKE_SOURCE_DIR}/cmake/windows/orvel.rc.in" "${dir}/orvel.rc" @ONLY)
  target_sources(${target} PRIVATE "${dir}/orvel.rc")
  set_source_files_properties("${dir}/orvel.rc" PROPERTIES OBJECT_DEPENDS "${ORVEL_ICON_FILE};${ORVEL_MANIFEST_FILE}")
  add_dependencies(${target} ${target}_icon)
endfunction()
