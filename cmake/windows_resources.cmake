# The Windows executable's resources: the logo as its icon, version information and a manifest;
# beside them the installer's pictures.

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
  # The installer's pictures (installer/orvel.nsi), from the same logo in the program's colours
  # (panel #14161B, accent #2ECE96, primary text #EAEDF1): the side picture of the welcome and
  # finish pages, and the header picture of the other pages, at the sizes the wizard draws them.
  # BMP3 with no alpha: the wizard reads only plain 24-bit bitmaps.
  set(ORVEL_INSTALLER_SIDE "${dir}/installer-side.bmp")
  set(ORVEL_INSTALLER_HEADER "${dir}/installer-header.bmp")
  set(font "${CMAKE_SOURCE_DIR}/assets/fonts/orvel-fallback.ttf")
  add_custom_command(OUTPUT "${ORVEL_INSTALLER_SIDE}" "${ORVEL_INSTALLER_HEADER}"
    COMMAND "${ORVEL_MAGICK}" -size 164x314 "xc:#14161B"
            ( "${CMAKE_SOURCE_DIR}/assets/logo.png" -resize 96x96 ) -gravity north -geometry +0+70 -composite
            -font "${font}" -fill "#EAEDF1" -pointsize 26 -annotate +0+186 Orvel
            -fill "#2ECE96" -draw "rectangle 62,226 101,228"
            -alpha off -type TrueColor "BMP3:${ORVEL_INSTALLER_SIDE}"
    COMMAND "${ORVEL_MAGICK}" -size 150x57 "xc:#14161B"
            ( "${CMAKE_SOURCE_DIR}/assets/logo.png" -resize 41x41 ) -gravity west -geometry +10+0 -composite
            -font "${font}" -fill "#EAEDF1" -pointsize 22 -annotate +60-3 Orvel
            -fill "#2ECE96" -draw "rectangle 61,39 84,40"
            -alpha off -type TrueColor "BMP3:${ORVEL_INSTALLER_HEADER}"
    DEPENDS "${CMAKE_SOURCE_DIR}/assets/logo.png" "${font}"
    COMMENT "Making the installer's pictures"
    VERBATIM)
  add_custom_target(${target}_icon DEPENDS "${ORVEL_ICON_FILE}" "${ORVEL_INSTALLER_SIDE}" "${ORVEL_INSTALLER_HEADER}")
  set(ORVEL_VERSION_COMMAS "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR},${PROJECT_VERSION_PATCH},0")
  configure_file("${CMAKE_SOURCE_DIR}/cmake/windows/orvel.manifest.in" "${ORVEL_MANIFEST_FILE}" @ONLY)
  configure_file("${CMAKE_SOURCE_DIR}/cmake/windows/orvel.rc.in" "${dir}/orvel.rc" @ONLY)
  target_sources(${target} PRIVATE "${dir}/orvel.rc")
  set_source_files_properties("${dir}/orvel.rc" PROPERTIES OBJECT_DEPENDS "${ORVEL_ICON_FILE};${ORVEL_MANIFEST_FILE}")
  add_dependencies(${target} ${target}_icon)
endfunction()
