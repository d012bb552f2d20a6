# Builds the resource bundle of corvane_lib: the SVG artwork as it is, the PNG/ICO/GIF files
# rendered from our own SVG sources (tools/imagegen, ffmpeg), the Cantarell font from
# fonts-cantarell, the style sheet and the compiled translation catalogues.
# Nothing binary is kept in the repository; everything below is made in the build tree.

set(RES_SRC ${CMAKE_SOURCE_DIR}/resources)
set(RES_OUT ${CMAKE_BINARY_DIR}/resources)
file(MAKE_DIRECTORY ${RES_OUT})

set(RES_ENTRIES "")   # "alias|absolute path" pairs for the .qrc
set(RES_DEPENDS "")

macro(corvane_resource alias path)
  list(APPEND RES_ENTRIES "${alias}|${path}")
  list(APPEND RES_DEPENDS ${path})
endmacro()

# SVG artwork served as it is.
file(GLOB RES_SVG CONFIGURE_DEPENDS ${RES_SRC}/img/*.svg)
foreach(svg ${RES_SVG})
  get_filename_component(name ${svg} NAME)
  corvane_resource("magic/img/${name}" ${svg})
endforeach()
file(GLOB RES_SUFFIX_SVG CONFIGURE_DEPENDS ${RES_SRC}/img/suffix/*.svg)
foreach(svg ${RES_SUFFIX_SVG})
  get_filename_component(name ${svg} NAME)
  corvane_resource("magic/img/suffix/${name}" ${svg})
endforeach()

corvane_resource("qss/magic.qss" ${RES_SRC}/qss/magic.qss)

# Raster images rendered from SVG sources in resources/art. The renderer runs with leak checks off:
# in a sanitizer build Qt's offscreen platform would otherwise fail the build at exit.
macro(corvane_raster mode source alias width height)
  set(out ${RES_OUT}/${alias})
  get_filename_component(outdir ${out} DIRECTORY)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_COMMAND} -E make_directory ${outdir}
    COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:corvane-imagegen> ${mode} ${RES_SRC}/art/${source} ${out} ${width} ${height}
    DEPENDS corvane-imagegen ${RES_SRC}/art/${source}
    COMMENT "Rendering ${alias}" VERBATIM)
  corvane_resource(${alias} ${out})
endmacro()

corvane_raster(ico cv.svg icon/icon/CV.ico 256 256)
corvane_raster(ico logo.svg icon/icon/4.ico 240 48)
corvane_raster(png radio_on.svg magic/img/Select.png 32 32)
corvane_raster(png radio_off.svg magic/img/noSelect.png 32 32)
corvane_raster(png check_on.svg magic/img/checkbox_checked.png 32 32)
corvane_raster(png check_off.svg magic/img/checkbox_unchecked.png 32 32)
corvane_raster(png check_on_disabled.svg magic/img/checkbox_checked_disabled.png 32 32)
corvane_raster(png check_off_disabled.svg magic/img/checkbox_unchecked_disabled.png 32 32)
corvane_raster(png radio_on_disabled.svg magic/img/Select_disabled.png 32 32)
corvane_raster(png radio_off_disabled.svg magic/img/noSelect_disabled.png 32 32)
corvane_raster(png menu_arrow.svg magic/img/menu_arrow.png 16 16)

# The waiting animation: frames of the rotating spinner, assembled by ffmpeg.
find_program(FFMPEG_EXECUTABLE ffmpeg REQUIRED)
set(GIF_OUT ${RES_OUT}/magic/img/logoning.gif)
set(GIF_FRAMES ${RES_OUT}/logoning_frames)
add_custom_command(OUTPUT ${GIF_OUT}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RES_OUT}/magic/img
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${GIF_FRAMES}
  COMMAND ${CMAKE_COMMAND} -E env ASAN_OPTIONS=detect_leaks=0 $<TARGET_FILE:corvane-imagegen> frames ${RES_SRC}/art/spinner.svg ${GIF_FRAMES} 24 96 96 "#1e1e1e"
  COMMAND ${FFMPEG_EXECUTABLE} -nostdin -loglevel error -y -framerate 24 -i ${GIF_FRAMES}/frame_%02d.png
          -filter_complex "split[a][b];[a]palettegen=max_colors=64[p];[b][p]paletteuse=dither=none"
          -loop 0 ${GIF_OUT}
  DEPENDS corvane-imagegen ${RES_SRC}/art/spinner.svg
  COMMENT "Assembling magic/img/logoning.gif" VERBATIM)
corvane_resource("magic/img/logoning.gif" ${GIF_OUT})

# The application font, taken from Debian's fonts-cantarell.
set(CANTARELL_SOURCE /usr/share/fonts/opentype/cantarell/Cantarell-Regular.otf)
if(NOT EXISTS ${CANTARELL_SOURCE})
  message(FATAL_ERROR "${CANTARELL_SOURCE} is missing: install fonts-cantarell (scripts/install-deps)")
endif()
set(FONT_OUT ${RES_OUT}/font/font/Cantarell-Regular-5.ttf)
add_custom_command(OUTPUT ${FONT_OUT}
  COMMAND ${CMAKE_COMMAND} -E copy ${CANTARELL_SOURCE} ${FONT_OUT}
  DEPENDS ${CANTARELL_SOURCE} VERBATIM)
corvane_resource("font/font/Cantarell-Regular-5.ttf" ${FONT_OUT})

# Catalogues: every en_CN_<concern>.ts goes into one en_CN.qm; hw_CN.qm is empty on purpose.
file(GLOB EN_TS CONFIGURE_DEPENDS ${RES_SRC}/translations/en_CN_*.ts)
set(EN_QM ${RES_OUT}/qm/qm/en_CN.qm)
set(HW_QM ${RES_OUT}/qm/qm/hw_CN.qm)
add_custom_command(OUTPUT ${EN_QM}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RES_OUT}/qm/qm
  COMMAND Qt5::lrelease -silent ${EN_TS} -qm ${EN_QM}
  DEPENDS ${EN_TS} VERBATIM)
add_custom_command(OUTPUT ${HW_QM}
  COMMAND ${CMAKE_COMMAND} -E make_directory ${RES_OUT}/qm/qm
  COMMAND Qt5::lrelease -silent ${RES_SRC}/translations/hw_CN.ts -qm ${HW_QM}
  DEPENDS ${RES_SRC}/translations/hw_CN.ts VERBATIM)
corvane_resource("qm/qm/en_CN.qm" ${EN_QM})
corvane_resource("qm/qm/hw_CN.qm" ${HW_QM})

# The .qrc lists every file by absolute path under its resource alias.
set(QRC_BODY "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/\">\n")
foreach(entry ${RES_ENTRIES})
  string(REPLACE "|" ";" parts ${entry})
  list(GET parts 0 alias)
  list(GET parts 1 path)
  string(APPEND QRC_BODY "  <file alias=\"${alias}\">${path}</file>\n")
endforeach()
string(APPEND QRC_BODY "</qresource>\n</RCC>\n")
set(QRC_FILE ${RES_OUT}/corvane.qrc)
file(CONFIGURE OUTPUT ${QRC_FILE} CONTENT "${QRC_BODY}" @ONLY)

set(QRC_CPP ${RES_OUT}/qrc_corvane.cpp)
add_custom_command(OUTPUT ${QRC_CPP}
  COMMAND Qt5::rcc --name corvane --output ${QRC_CPP} ${QRC_FILE}
  DEPENDS ${QRC_FILE} ${RES_DEPENDS}
  COMMENT "Compiling the resource bundle" VERBATIM)
set_source_files_properties(${QRC_CPP} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
target_sources(corvane_lib PRIVATE ${QRC_CPP})

# corvane-cli links no GUI library and so not this bundle: it gets the English catalogue alone.
set(CLI_QRC_FILE ${RES_OUT}/corvane_cli.qrc)
file(CONFIGURE OUTPUT ${CLI_QRC_FILE} CONTENT "<!DOCTYPE RCC><RCC version=\"1.0\">\n<qresource prefix=\"/cli\">\n  <file alias=\"en_CN.qm\">${EN_QM}</file>\n</qresource>\n</RCC>\n" @ONLY)
set(CORVANE_CLI_QRC_CPP ${RES_OUT}/qrc_corvane_cli.cpp)
add_custom_command(OUTPUT ${CORVANE_CLI_QRC_CPP}
  COMMAND Qt5::rcc --name corvane_cli --output ${CORVANE_CLI_QRC_CPP} ${CLI_QRC_FILE}
  DEPENDS ${CLI_QRC_FILE} ${EN_QM}
  COMMENT "Compiling the command line's catalogue" VERBATIM)
set_source_files_properties(${CORVANE_CLI_QRC_CPP} PROPERTIES GENERATED ON SKIP_AUTOGEN ON)
