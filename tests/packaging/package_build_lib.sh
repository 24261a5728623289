# Shared by the checks that build the Debian package from a copy of the sources (sourced).

# package_check_arguments SOURCE_DIR BUILD_DIR VERSION PROGRAM...: sets src, build, version and
# programs.
package_check_arguments() {
    src=$(cd "$1" && pwd)
    build=$(cd "$2" && pwd)
    version=$3
    shift 3
    programs=("$@")
}

# copy_sources SRC TREE: the sources without version control and without any CMake build folder.
copy_sources() {
    mkdir -p "$2"
    tar -C "$1" --exclude-vcs --exclude-tag-all=CMakeCache.txt -cf - . | tar -C "$2" -xf -
}

# nocheck_build_env TREE: a package build without tests, through ccache when it is installed.
nocheck_build_env() {
    export DEB_BUILD_OPTIONS="nocheck parallel=$(nproc)" DEB_BUILD_PROFILES=nocheck
    if command -v ccache >/dev/null; then
        # debhelper gives the build a home of its own, so ccache must be told where its cache is.
        # The file prefix map makes the objects the same from any checkout, so it need not split
        # the cache by checkout either.
        CCACHE_DIR=${CCACHE_DIR:-$(ccache -k cache_dir)}
        export CMAKE_CXX_COMPILER_LAUNCHER=ccache CCACHE_DIR CCACHE_BASEDIR=$1 CCACHE_NOHASHDIR=1 \
               CCACHE_IGNOREOPTIONS='-ffile-prefix-map=*'
    fi
}

# lintian_remarks KNOWS_DEFAULT_PRIORITY < LINTIAN_OUTPUT: lintian's remarks as this package is
# judged by them. Lintian before dpkg took "optional" as the default priority (bookworm's 2.116)
# still asks for the Priority field that newer lintian calls redundant: KNOWS_DEFAULT_PRIORITY
# is no for such a lintian, and that one remark is left out.
lintian_remarks() {
    if [ "$1" = yes ]; then cat; else grep -vE '^W: oblakin: recommended-field [^ ]+ Priority$' || true; fi
}

# knows_default_priority [CHROOT]: yes when lintian (in CHROOT) knows that Priority: optional
# goes without saying.
knows_default_priority() {
    if ${1:+chroot "$1"} lintian-explain-tags redundant-priority-optional-field >/dev/null 2>&1; then
        echo yes
    else
        echo no
    fi
}
