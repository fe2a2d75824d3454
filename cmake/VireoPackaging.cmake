# `cpack -G DEB` in a build folder makes vireo-lab_<version>_<arch>.deb of everything the build
# installs: the workbench (when built), vireo with its man page and bash completion, and the
# Python package. packaging/make-deb.sh configures a build for /usr and runs it.
set(CPACK_PACKAGE_NAME vireo-lab)
set(CPACK_PACKAGE_VENDOR "Vireo Lab")
set(CPACK_PACKAGE_CONTACT "Vireo Lab developers <vireo-lab@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "Workbench for research on filtering colour images")
set(CPACK_PACKAGE_DESCRIPTION "Corrupt colour images with controlled noise, restore them with the vector median
filter under eight distances or the arithmetic mean filter, and measure the result against
a reference: the vireo-lab workbench, the vireo command line and the Python package vireo
with its Dask experiment runner, over one engine.")
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION science)
# The libraries the programs and the extension link come from dpkg-shlibdeps; the interpreter
# the extension was built for and what the Python code imports are named here.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(vireo_debian_depends "libmagickcore-6.q16-6-extra")
if(VIREO_BUILD_PYTHON)
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\1" python_major ${VIREO_PYTHON_VERSION})
  string(REGEX REPLACE "^([0-9]+)\\.([0-9]+)$" "\\2" python_minor ${VIREO_PYTHON_VERSION})
  math(EXPR python_next "${python_minor} + 1")
  string(APPEND vireo_debian_depends
    ", python3 (>= ${VIREO_PYTHON_VERSION}), python3 (<< ${python_major}.${python_next}), python3-numpy")
  # vireo.experiment
  set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "python3-distributed, python3-matplotlib")
endif()
set(CPACK_DEBIAN_PACKAGE_DEPENDS "${vireo_debian_depends}")
include(CPack)
