# Installation layout and the Debian package.
#
#   cmake --install BUILD [--prefix /usr/local]
#     bin/tavro and the companion commands (tavro_command in each folder)
#     share/man/man1/*.1                            manual pages
#     share/doc/tavro/README.md, copyright (the licence), docs/ (pages and pictures the README links)
#     share/doc/tavro/examples/*.toml, *.txt, *.ipynb, README.md   (designs, answer files, the notebook)
#
#   cd BUILD && cpack -G DEB    -> tavro_<version>_<arch>.deb, installing under /usr
#
# The top CMakeLists installs tavro itself.
include(GNUInstallDirs)

install(FILES ${PROJECT_SOURCE_DIR}/docs/man/tavro.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)

file(GLOB tavro_examples CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/examples/*.txt ${PROJECT_SOURCE_DIR}/examples/*.toml
     ${PROJECT_SOURCE_DIR}/examples/*.ipynb)
install(FILES ${tavro_examples} ${PROJECT_SOURCE_DIR}/examples/README.md
        DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
# Debian keeps a package's licence as its copyright file.
install(FILES ${PROJECT_SOURCE_DIR}/LICENSE DESTINATION ${CMAKE_INSTALL_DOCDIR} RENAME copyright)
# The pages and pictures that the README links to, so that the installed
# README links nothing that is missing.
file(GLOB tavro_docs CONFIGURE_DEPENDS ${PROJECT_SOURCE_DIR}/docs/*.md ${PROJECT_SOURCE_DIR}/docs/*.png)
install(FILES ${tavro_docs} DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs)

set(CPACK_PACKAGE_NAME tavro)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_VENDOR "Tavro developers")
set(CPACK_PACKAGE_CONTACT "Tavro developers <tavro@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Launch vehicle ascent simulator with design, report, batch and tuning tools")
string(CONCAT CPACK_PACKAGE_DESCRIPTION
    "Tavro flies a multi-stage launch vehicle, built in or of your own design, in an\n"
    "Allegro window and writes a flight log. tavro-design checks readable design\n"
    "files, tavro-report summarises, compares and plots logs, tavro-batch flies\n"
    "designs without a window and runs Monte Carlo dispersions, and tavro-tune\n"
    "finds the pitch program that reaches a target orbit.")
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_GENERATOR DEB)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_MAINTAINER "${CPACK_PACKAGE_CONTACT}")
# Run-time libraries of the commands (nlohmann-json and CLI11 are
# header-only; tavro handles a lost display through Xlib itself; toml++
# is built into the commands; NLopt searches tavro-tune's pitch programs). The cairo driver is
# loaded by PLplot at run time for the plots, so no library dependency would
# reveal it.
set(CPACK_DEBIAN_PACKAGE_DEPENDS
    "libc6 (>= 2.34), libstdc++6 (>= 12), libgcc-s1, liballegro4.4 (>= 2:4.4), libx11-6, libplplot17 (>= 5.15), plplot-driver-cairo (>= 5.15), libnlopt0 (>= 2.7)")
# The Python package: its module is built for one python3 (its ABI), and
# hands its logs over as numpy arrays; pandas is optional (tavro.dataframe).
if(TAVRO_PYTHON)
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\2" py_minor_only ${TAVRO_PYTHON_VERSION})
  math(EXPR py_next "${py_minor_only} + 1")
  string(APPEND CPACK_DEBIAN_PACKAGE_DEPENDS
         ", python3 (>= ${TAVRO_PYTHON_VERSION}), python3 (<< 3.${py_next}), python3-numpy")
  set(CPACK_DEBIAN_PACKAGE_SUGGESTS "python3-pandas")
endif()

include(CPack)

# The package itself is checked by a test: install layout, Depends, contents.
if(TAVRO_TESTS AND NOT TAVRO_SANITIZE)
  tavro_script_test(package.deb ${PROJECT_SOURCE_DIR}/tests/package/test_deb.sh ARGS ${PROJECT_BINARY_DIR})
endif()
