# The layering as a build rule. Sources include headers as "platform/Stream.h",
# "engine/RestoreMain.h", … A layer is one library made of one or more folders
# of src/. Each library gets an include folder of its own in the build tree,
# <build>/layers/<layer>/, holding symbolic links to its own folders of src/
# and to the folders of the layers below it, and nothing else; src/ itself is
# on no include path. A header of a higher layer is then simply not there:
# `#include "engine/…"` in job/ fails to compile. The links point at the
# sources, so no header is ever stale.
#
#   util ── concurrency ── workers ── engine ── browse ── mount ── cli
#     │                      │                    └─────────────── ui
#     ├── crypto ────────────┘
#     └── startup ──────────────────────────────────────────────── cli, ui
#
# Inside a layer the folders see each other; their order is a rule of the
# code, not of the build: in util, texts and errors (util/) and the platform
# seam (platform/) use each other; in workers, format/ builds on job/, which
# builds on codec/.

# the folders of src/ each layer is made of
set(TSR_FOLDERS_util util platform)
set(TSR_FOLDERS_concurrency concurrency)
set(TSR_FOLDERS_crypto crypto)
set(TSR_FOLDERS_workers codec job format)
set(TSR_FOLDERS_engine engine)
set(TSR_FOLDERS_browse browse)
set(TSR_FOLDERS_startup startup)
set(TSR_FOLDERS_mount mount)
set(TSR_FOLDERS_cli cli)
set(TSR_FOLDERS_ui ui)

# the layers each layer sees, itself included
set(TSR_SEES_util util)
set(TSR_SEES_concurrency util concurrency)
set(TSR_SEES_crypto util crypto)
set(TSR_SEES_startup util startup)
set(TSR_SEES_workers util concurrency crypto workers)
set(TSR_SEES_engine util concurrency crypto workers engine)
set(TSR_SEES_browse util concurrency crypto workers engine browse)
set(TSR_SEES_mount util concurrency crypto workers engine browse mount)
set(TSR_SEES_cli util startup concurrency crypto workers engine browse mount cli)
set(TSR_SEES_ui util startup concurrency crypto workers engine browse ui)
set(TSR_LAYERS util concurrency crypto startup workers engine browse mount cli ui)

# tsr_layer(<target> <layer>): <target> is code of the folders of <layer>; it
# sees the folders of the layers <layer> sees (PUBLIC, so its users see them
# too) and gets our warnings.
function(tsr_layer target layer)
  if(NOT DEFINED TSR_SEES_${layer})
    message(FATAL_ERROR "tsr_layer: no layer '${layer}' in cmake/Layers.cmake")
  endif()
  set(dir ${PROJECT_BINARY_DIR}/layers/${layer})
  file(MAKE_DIRECTORY ${dir})
  set(seen)
  foreach(name IN LISTS TSR_SEES_${layer})
    list(APPEND seen ${TSR_FOLDERS_${name}})
  endforeach()
  # links left by an older layering go, including those to folders that are gone
  file(GLOB old LIST_DIRECTORIES true ${dir}/*)
  foreach(path IN LISTS old)
    get_filename_component(name ${path} NAME)
    if(NOT name IN_LIST seen)
      file(REMOVE ${path})
    endif()
  endforeach()
  foreach(name IN LISTS seen)
    file(CREATE_LINK ${PROJECT_SOURCE_DIR}/src/${name} ${dir}/${name} SYMBOLIC)
  endforeach()
  target_include_directories(${target} PUBLIC ${dir})
  target_link_libraries(${target} PRIVATE tsr_warnings)
endfunction()
