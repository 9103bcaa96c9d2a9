// SPDX-License-Identifier: Apache-2.0
// The start-up benchmark's view of the loader's work on the module itself:
// a library of the module's own code and data (its imports, its relocations,
// the mapping of its zero-initialised tables) without the load and unload
// hooks, so that nothing runs when it is loaded. This file adds nothing; the
// library is the module's core, whole.
