# The layering as a build rule. Sources include headers as "util/Stream.h",
# "engine/RestoreMain.h", … Each library of src/ gets an include folder of
# its own in the build tree, <build>/layers/<library>/, holding symbolic links
# to its own folder of src/ and to the folders of the layers below it, and
# nothing else; src/ itself is on no include path. A header of a higher layer
# is then simply not there: `#include "engine/…"` in workers/ fails to
# compile. The links point at the sources, so no header is ever stale.
#
#   util ── crypto ── workers ── engine ── mount ── cli
#     │                            └────────────── ui
#     └── startup ───────────────────────────────── cli, ui
set(TSR_SEES_util util)
set(TSR_SEES_startup util startup)
set(TSR_SEES_crypto util crypto)
set(TSR_SEES_workers util crypto workers)
set(TSR_SEES_engine util crypto workers engine)
set(TSR_SEES_mount util crypto workers engine mount)
set(TSR_SEES_cli util startup crypto workers engine mount cli)
set(TSR_SEES_ui util startup crypto workers engine ui)
set(TSR_LAYERS util startup crypto workers engine mount cli ui)

# tsr_layer(<target> <layer>): <target> is code of src/<layer>/; it sees that
# layer's folders (PUBLIC, so its users see them too) and gets our warnings.
function(tsr_layer target layer)
  if(NOT DEFINED TSR_SEES_${layer})
    message(FATAL_ERROR "tsr_layer: no layer '${layer}' in cmake/Layers.cmake")
  endif()
  set(dir ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${dir})
  foreach(name IN LISTS TSR_LAYERS)
    if(name IN_LIST TSR_SEES_${layer})
      file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${dir}/${name} SYMBOLIC)
    else()
      file(REMOVE ${dir}/${name})  # a link left by an older layering
    endif()
  endforeach()
  target_include_directories(${target} PUBLIC ${dir})
  target_link_libraries(${target} PRIVATE tsr_warnings)
endfunction()
