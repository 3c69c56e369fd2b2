# The interface build, run by `cmake --build`: npm ci (when the lock file
# changed), the fonts made from Debian's Noto fonts, vite build of ui/ into
# ui/dist and ui/dist-bridge, then every built file compressed with brotli
# and linked into the program through a generated table.
#
# orvane_interface(<target>) adds the generated table and the bridge script
# to <target> and sets ORVANE_UI_DIST to the folder of the built files.

find_program(ORVANE_NPM npm REQUIRED)
find_program(ORVANE_BROTLI brotli REQUIRED)
# The fonts are made with python3-fonttools, which Debian installs for its
# own python3; a python3 earlier on PATH may not have it.
find_program(ORVANE_FONT_PYTHON python3 PATHS /usr/bin NO_DEFAULT_PATH)
if(NOT ORVANE_FONT_PYTHON)
  find_program(ORVANE_FONT_PYTHON python3 REQUIRED)
endif()
execute_process(COMMAND ${ORVANE_FONT_PYTHON} -c "import fontTools"
  RESULT_VARIABLE fonttools_missing OUTPUT_QUIET ERROR_QUIET)
if(fonttools_missing)
  message(FATAL_ERROR "${ORVANE_FONT_PYTHON} cannot import fontTools: run scripts/install-deps")
endif()

function(orvane_interface target)
  set(ui ${PROJECT_SOURCE_DIR}/ui)
  set(out ${CMAKE_CURRENT_BINARY_DIR}/interface)
  set(ORVANE_UI_DIST ${ui}/dist PARENT_SCOPE)
  file(MAKE_DIRECTORY ${out})

  add_custom_command(OUTPUT ${out}/npm-ci.stamp
    COMMAND ${ORVANE_NPM} ci --no-audit --no-fund --loglevel=error
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/npm-ci.stamp
    DEPENDS ${ui}/package.json ${ui}/package-lock.json
    WORKING_DIRECTORY ${ui}
    COMMENT "Installing the interface's packages (npm ci)"
    VERBATIM)

  file(GLOB font_inputs CONFIGURE_DEPENDS ${ui}/fonts/*)
  add_custom_command(OUTPUT ${out}/fonts.stamp
    COMMAND ${ORVANE_FONT_PYTHON} ${ui}/fonts/build_fonts.py ${ORVANE_NOTO_FOLDER} ${ui}/public/fonts
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/fonts.stamp
    DEPENDS ${font_inputs}
    COMMENT "Making the interface's fonts"
    VERBATIM)

  file(GLOB_RECURSE ui_sources CONFIGURE_DEPENDS ${ui}/src/*)
  file(GLOB public_files CONFIGURE_DEPENDS ${ui}/public/*.svg)
  add_custom_command(OUTPUT ${out}/vite.stamp
    COMMAND ${ORVANE_NPM} run --silent build
    COMMAND ${CMAKE_COMMAND} -E touch ${out}/vite.stamp
    DEPENDS ${out}/npm-ci.stamp ${out}/fonts.stamp ${ui_sources} ${public_files}
      ${ui}/index.html ${ui}/vite.config.ts ${ui}/vite.bridge.config.ts ${ui}/tsconfig.json
      ${ui}/svelte.config.js
    WORKING_DIRECTORY ${ui}
    COMMENT "Building the interface (vite build)"
    VERBATIM)

  add_custom_command(OUTPUT ${out}/stored_files.S ${out}/stored_files.cpp
    COMMAND ${CMAKE_COMMAND} -DDIST=${ui}/dist -DBRIDGE=${ui}/dist-bridge/bridge.js
      -DOUT=${out} -DBROTLI=${ORVANE_BROTLI}
      -P ${PROJECT_SOURCE_DIR}/cmake/OrvanePackInterface.cmake
    DEPENDS ${out}/vite.stamp ${PROJECT_SOURCE_DIR}/cmake/OrvanePackInterface.cmake
    COMMENT "Compressing the interface's files"
    VERBATIM)

  target_sources(${target} PRIVATE ${out}/stored_files.S ${out}/stored_files.cpp)
endfunction()
