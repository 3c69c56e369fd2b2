# The reader child's run-time folder: `reader-runtime` in the build folder,
# holding the stand-in libpdfium.so (reader-runtime/pdfium), Debian's
# libtesseract.so.5 as libtesseract.so and the recognition languages' data of
# Debian's tesseract-ocr-* packages under tessdata (Debian puts the script
# data at tessdata/Hebrew.traineddata; the reader looks for it at
# tessdata/script/Hebrew.traineddata). Every program that reads documents
# finds it as `reader-runtime` beside itself: orvane_reader_runtime(<target>)
# links it there after each build of the target.
set(ORVANE_READER_RUNTIME ${PROJECT_BINARY_DIR}/reader-runtime)
set(ORVANE_TESSERACT_LIBRARY /usr/lib/x86_64-linux-gnu/libtesseract.so.5
  CACHE FILEPATH "Tesseract 5's shared library")
set(ORVANE_TESSDATA /usr/share/tesseract-ocr/5/tessdata
  CACHE PATH "Folder of Debian's tesseract-ocr-* language data")

file(MAKE_DIRECTORY ${ORVANE_READER_RUNTIME}/tessdata/script)
file(CREATE_LINK ${ORVANE_TESSERACT_LIBRARY} ${ORVANE_READER_RUNTIME}/libtesseract.so SYMBOLIC)
foreach(language eng grc heb syr deu fra ara lat)
  if(EXISTS ${ORVANE_TESSDATA}/${language}.traineddata)
    file(CREATE_LINK ${ORVANE_TESSDATA}/${language}.traineddata
      ${ORVANE_READER_RUNTIME}/tessdata/${language}.traineddata SYMBOLIC)
  endif()
endforeach()
foreach(script Hebrew Syriac Ethiopic)
  if(EXISTS ${ORVANE_TESSDATA}/${script}.traineddata)
    file(CREATE_LINK ${ORVANE_TESSDATA}/${script}.traineddata
      ${ORVANE_READER_RUNTIME}/tessdata/script/${script}.traineddata SYMBOLIC)
  endif()
endforeach()

add_subdirectory(${PROJECT_SOURCE_DIR}/reader-runtime/pdfium ${PROJECT_BINARY_DIR}/reader-runtime-build)

# orvane_reader_runtime(<target>): `reader-runtime` beside the target's file.
function(orvane_reader_runtime target)
  add_dependencies(${target} orvane_pdfium)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E create_symlink ${ORVANE_READER_RUNTIME}
      $<TARGET_FILE_DIR:${target}>/reader-runtime
    VERBATIM)
endfunction()
