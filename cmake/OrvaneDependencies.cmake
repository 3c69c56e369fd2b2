# Every outside library the build links, found once here. Each comes from a
# Debian package that scripts/install-deps installs.
find_package(PkgConfig REQUIRED)
find_package(Threads REQUIRED)
find_package(GTest REQUIRED)
find_package(benchmark REQUIRED)
find_package(nlohmann_json 3 REQUIRED)
find_package(fmt REQUIRED)

pkg_check_modules(SQLITE3 REQUIRED IMPORTED_TARGET sqlite3)
pkg_check_modules(RE2 REQUIRED IMPORTED_TARGET re2)
pkg_check_modules(ICU REQUIRED IMPORTED_TARGET icu-uc icu-i18n)
pkg_check_modules(EXPAT REQUIRED IMPORTED_TARGET expat)
pkg_check_modules(GUMBO REQUIRED IMPORTED_TARGET gumbo)
pkg_check_modules(ZLIB REQUIRED IMPORTED_TARGET zlib)
pkg_check_modules(PNG REQUIRED IMPORTED_TARGET libpng)
pkg_check_modules(JPEG REQUIRED IMPORTED_TARGET libjpeg)
pkg_check_modules(LIBCRYPTO REQUIRED IMPORTED_TARGET libcrypto)
# The study documents: libzip for the ODT and DOCX packages; Pango with
# HarfBuzz, fontconfig and Cairo's PDF surface for the PDF.
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
# The reader child: Leptonica decodes page pictures, GMime reads saved web
# pages.
pkg_check_modules(LEPTONICA REQUIRED IMPORTED_TARGET lept)
pkg_check_modules(GMIME REQUIRED IMPORTED_TARGET gmime-3.0)
pkg_check_modules(PANGO REQUIRED IMPORTED_TARGET pangocairo pangoft2 fontconfig cairo-pdf harfbuzz)

# The fonts the study documents embed (and the interface's fonts are made
# from): Debian's fonts-noto-core.
set(ORVANE_NOTO_FOLDER /usr/share/fonts/truetype/noto CACHE PATH "Folder of the Noto fonts")
# Tests only: the reference patterns of the documents library are compared
# with PCRE2's Unicode mode.
pkg_check_modules(PCRE2 REQUIRED IMPORTED_TARGET libpcre2-8)

# The desktop program: windows, web views, dialogs and printing, and the
# brotli decoder for the interface's stored files.
if(ORVANE_BUILD_APP)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0 gtk+-unix-print-3.0)
  pkg_check_modules(WEBKITGTK REQUIRED IMPORTED_TARGET webkit2gtk-4.1)
  pkg_check_modules(BROTLIDEC REQUIRED IMPORTED_TARGET libbrotlidec)
  # EGL, asked what draws OpenGL on the display (platform/gl_renderer).
  pkg_check_modules(EGL REQUIRED IMPORTED_TARGET egl)
  # enchant, asked which spelling dictionaries are installed, so that the
  # web context checks the notes in the user's language (platform/spelling).
  pkg_check_modules(ENCHANT REQUIRED IMPORTED_TARGET enchant-2)
  # The HTTPS client (app/src/http) of the book downloads, the self-update and
  # the study assistant.
  pkg_check_modules(CURL REQUIRED IMPORTED_TARGET libcurl)
  pkg_check_modules(LIBARCHIVE REQUIRED IMPORTED_TARGET libarchive)
  # The interface test host's HTTP and WebSocket server (tests/host).
  pkg_check_modules(SOUP3 REQUIRED IMPORTED_TARGET libsoup-3.0)
endif()
