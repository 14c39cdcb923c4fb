# Where the program goes on a desktop system (program, launcher entry with the
# norvane:// handler, icon, manual) and the Debian package `make package`
# builds from it with CPack.

include(GNUInstallDirs)

# `make package` configures its tree with NORVANE_TEST_HOOKS=OFF; a package
# packed from a test build (the package test does) carries the test settings.
if(NORVANE_TEST_HOOKS)
  message(STATUS "Norvane: test settings compiled in; do not ship a package of this tree")
endif()

set(NORVANE_PACKAGE_MAINTAINER "Norvane <support@norvane.com>"
  CACHE STRING "Maintainer of the Debian package, as \"Name <address>\"")
set(NORVANE_PACKAGE_VERSION "${PROJECT_VERSION}")

# Debian wants the manual and the changelog gzipped, without the name and
# time that would make two builds of the same sources differ.
set(package_dir "${CMAKE_BINARY_DIR}/packaging")
string(TIMESTAMP NORVANE_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
string(TIMESTAMP NORVANE_MANUAL_DATE "%Y-%m-%d" UTC)
configure_file("${NORVANE_ROOT}/packaging/norvane.1" "${package_dir}/norvane.1" @ONLY)
configure_file("${NORVANE_ROOT}/packaging/deb/changelog.in" "${package_dir}/changelog" @ONLY)
foreach(doc norvane.1 changelog)
  add_custom_command(OUTPUT "${package_dir}/${doc}.gz"
    COMMAND gzip -9nkf "${doc}"
    DEPENDS "${package_dir}/${doc}"
    WORKING_DIRECTORY "${package_dir}" VERBATIM)
endforeach()
add_custom_target(norvane_package_docs ALL
  DEPENDS "${package_dir}/norvane.1.gz" "${package_dir}/changelog.gz")

install(TARGETS norvane RUNTIME DESTINATION "${CMAKE_INSTALL_BINDIR}")
install(FILES "${NORVANE_ROOT}/packaging/norvane.desktop"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/applications")
install(FILES "${NORVANE_ROOT}/packaging/icons/norvane.svg"
  DESTINATION "${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps")
install(FILES "${package_dir}/norvane.1.gz" DESTINATION "${CMAKE_INSTALL_MANDIR}/man1")
install(FILES "${NORVANE_ROOT}/packaging/deb/copyright" "${package_dir}/changelog.gz"
  DESTINATION "${CMAKE_INSTALL_DOCDIR}")

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME norvane)
set(CPACK_PACKAGE_VENDOR Norvane)
set(CPACK_PACKAGE_VERSION "${NORVANE_PACKAGE_VERSION}")
set(CPACK_PACKAGE_CONTACT "${NORVANE_PACKAGE_MAINTAINER}")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "meeting recorder and transcription client")
set(CPACK_PACKAGE_DESCRIPTION
  "Norvane records meetings from the microphone and the computer's own sound,\n"
  "suggests recording when a video call starts, and sends recordings and live\n"
  "sessions to the Norvane service, which transcribes them. Transcripts are\n"
  "read, corrected, replayed, summarised, questioned, organised and shared in\n"
  "the program's window.")
string(JOIN "" CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES TRUE)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION sound)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_HOMEPAGE "https://www.norvane.com")
# Linked libraries come from dpkg-shlibdeps. The web view's media recorder
# needs GStreamer plugins it loads at run time, links open through xdg-open,
# and capture needs a PulseAudio-compatible sound server.
#
# The desktop database (where launchers and xdg-mime find the norvane://
# handler) and the hicolor icon cache are rebuilt by the file triggers of
# desktop-file-utils and hicolor-icon-theme whenever dpkg adds or removes
# files in their folders, after install and after removal alike. The package
# carries no maintainer script of its own: with a postrm, dpkg would keep the
# package's record after `apt remove`, until a purge.
#
# The window, media, notify and net modules travel inside the program, where
# dpkg-shlibdeps does not look: the packages holding the libraries they link
# are named here.
set(NORVANE_MODULE_PACKAGES)
foreach(library IN LISTS WEBKIT_LINK_LIBRARIES GTK3_LINK_LIBRARIES EGL_LINK_LIBRARIES LIBNOTIFY_LINK_LIBRARIES FFMPEG_LINK_LIBRARIES
                         CURL_LINK_LIBRARIES)
  get_filename_component(library "${library}" REALPATH)
  execute_process(COMMAND dpkg -S "${library}" OUTPUT_VARIABLE owner RESULT_VARIABLE status
    ERROR_QUIET OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(status EQUAL 0 AND owner MATCHES "^([^:,]+)(:[^:]+)?: ")
    list(APPEND NORVANE_MODULE_PACKAGES "${CMAKE_MATCH_1}")
  endif()
endforeach()
list(REMOVE_DUPLICATES NORVANE_MODULE_PACKAGES)
list(JOIN NORVANE_MODULE_PACKAGES ", " module_depends)
if(module_depends)
  set(module_depends "${module_depends}, ")
endif()
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS
  "${module_depends}gstreamer1.0-plugins-base, gstreamer1.0-plugins-good, gstreamer1.0-plugins-bad, xdg-utils, desktop-file-utils, hicolor-icon-theme")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "pipewire-pulse | pulseaudio")
set(CPACK_DEBIAN_COMPRESSION_TYPE xz)
set(CPACK_THREADS 0)
include(CPack)

# The package test packs this build tree (whatever its options) and checks
# the result; deb_package_build makes the package the checks share.
if(NORVANE_BUILD_TESTS)
  set(package_test_dir "${CMAKE_BINARY_DIR}/package-test")
  add_test(NAME deb_package_build
    COMMAND "${CMAKE_CPACK_COMMAND}" -G DEB -B "${package_test_dir}"
            --config "${CMAKE_BINARY_DIR}/CPackConfig.cmake")
  set_tests_properties(deb_package_build PROPERTIES FIXTURES_SETUP deb_package)
  add_executable(packaging_tests
    "${NORVANE_ROOT}/packaging/tests/deb_package_test.cpp"
    "${NORVANE_ROOT}/packaging/tests/command.cpp")
  target_link_libraries(packaging_tests PRIVATE GTest::gtest GTest::gtest_main norvane_options)
  target_compile_definitions(packaging_tests PRIVATE
    NORVANE_VERSION="${NORVANE_PACKAGE_VERSION}" NORVANE_PACKAGE_DIR="${package_test_dir}")
  set_target_properties(packaging_tests PROPERTIES RUNTIME_OUTPUT_DIRECTORY "${CMAKE_BINARY_DIR}/tests")
  gtest_discover_tests(packaging_tests DISCOVERY_MODE PRE_TEST
    PROPERTIES FIXTURES_REQUIRED deb_package)
endif()
