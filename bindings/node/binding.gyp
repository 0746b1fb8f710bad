# The Node-API addon, vorlamint.node, over the library's C interface.
# scripts/build-addon.sh builds the static library and then this, passing
# where the library is:
#
#   node-gyp rebuild --nodedir=/usr --vorlamint_lib_dir=DIR
#
# DIR holds libvorlamint.a, built position-independent; by default it is
# build/node-<target_arch> of the repository, where the script builds it.
{
  "variables": {
    "vorlamint_lib_dir%": "<(module_root_dir)/../../build/node-<(target_arch)",
    "vorlamint_include_dir%": "<(module_root_dir)/../../include",
  },
  "targets": [
    {
      "target_name": "vorlamint",
      "sources": ["src/addon.c"],
      "include_dirs": ["<(vorlamint_include_dir)"],
      "defines": ["VORLAMINT_STATIC"],
      # Node's defaults silence unused parameters; the addon's warnings
      # are all on.
      "cflags!": ["-Wno-unused-parameter"],
      "cflags": [
        "-std=c11",
        "-Wall",
        "-Wextra",
        "-Werror",
        "-fvisibility=hidden",
        "-ffile-prefix-map=<(module_root_dir)=.",
      ],
      # The library is C++: its runtime goes in with it, so that the addon
      # needs nothing but libc and the functions Node itself provides; and
      # nothing of the archives is exported, neither the library's C
      # interface nor the runtime's symbols, which would otherwise meet
      # those of the C++ runtime Node has loaded.
      "libraries": ["<(vorlamint_lib_dir)/libvorlamint.a"],
      "ldflags": [
        "-static-libstdc++",
        "-static-libgcc",
        "-Wl,--exclude-libs,ALL",
        "-Wl,--as-needed",
        "-Wl,-z,relro,-z,now",
        "-Wl,-z,noexecstack",
      ],
    }
  ],
}
