// SPDX-License-Identifier: GPL-3.0-or-later
// A shared library that loads fine but exports none of the OpenFX entry points.
extern "C" __attribute__((visibility("default"))) int vtNotAPlugin(void) { return 42; }
