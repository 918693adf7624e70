// JavaScript helpers SDL's Emscripten back ends call, which the link must keep.
mergeInto(LibraryManager.library, {
  vormel_keep_sdl_helpers__deps: ['$autoResumeAudioContext', '$dynCall'],
  vormel_keep_sdl_helpers: function() {},
});
