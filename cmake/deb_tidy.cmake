# Run by cpack on the staged tree before it makes the Debian package: the
# copyright file and the compressed changelog in the package's doc folder,
# the man pages compressed (gzip -n: no name or time in the header, so the
# bytes depend on the content alone).
set(root "${CPACK_TEMPORARY_INSTALL_DIRECTORY}${CPACK_PACKAGING_INSTALL_PREFIX}")
set(docdir "${root}/${CPACK_KIV_DOCDIR}")
if(NOT IS_DIRECTORY "${docdir}")
  message(FATAL_ERROR "deb_tidy: no ${docdir}")
endif()
file(COPY "${CPACK_KIV_PACKAGING_DIR}/copyright" DESTINATION "${docdir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(COPY "${CPACK_KIV_PACKAGING_DIR}/changelog" DESTINATION "${docdir}"
     FILE_PERMISSIONS OWNER_READ OWNER_WRITE GROUP_READ WORLD_READ)
file(GLOB man_pages "${root}/${CPACK_KIV_MANDIR}/man[0-9]/*")
foreach(f "${docdir}/changelog" ${man_pages})
  execute_process(COMMAND gzip -9nf "${f}" RESULT_VARIABLE rc)
  if(rc)
    message(FATAL_ERROR "deb_tidy: gzip ${f} failed")
  endif()
endforeach()
