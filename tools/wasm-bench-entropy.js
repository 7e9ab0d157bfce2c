// getentropy for the wasm benchmark programs, as the module's loader does it: one
// crypto.getRandomValues per call (emscripten's own asks once per byte).
mergeInto(LibraryManager.library, {
  getentropy: function (buffer, size) {
    crypto.getRandomValues(HEAPU8.subarray(buffer, buffer + size));
    return 0;
  },
});
