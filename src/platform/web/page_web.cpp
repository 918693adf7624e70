// The page around the game: the stored settings folder, the frame loop on animation frames, the page
// being hidden and shown, and marks the tests read.
#include <emscripten.h>
#include <emscripten/html5.h>
#include <sys/stat.h>

#include <map>
#include <string>

#include "platform/web/web.h"

// Keeps the JavaScript helpers SDL's back ends need in the link (web/library_deps.js).
extern "C" void vormel_keep_sdl_helpers();

namespace vormel {
namespace {
std::function<void()> g_ready;
std::function<bool()> g_frame;
std::string g_stored_dir;
std::map<std::string, double> g_stamps;  // modification times of the stored files last saved
double g_last_check = 0;

// True when a file in the stored folder changed since the last save. Only the store's few files live
// there, so a look once a second costs nothing.
bool storedFilesChanged() {
  if (g_stored_dir.empty()) return false;
  const int n = EM_ASM_INT({
    try { return FS.readdir(UTF8ToString($0)).length; } catch (e) { return 0; }
  }, g_stored_dir.c_str());
  bool changed = false;
  for (int i = 0; i < n; i++) {
    char name[256] = {0};
    EM_ASM({
      var names = FS.readdir(UTF8ToString($0));
      stringToUTF8(names[$1] || "", $2, 256);
    }, g_stored_dir.c_str(), i, name);
    const std::string path = g_stored_dir + "/" + name;
    struct stat st {};
    if (name[0] == '.' || stat(path.c_str(), &st) != 0) continue;
    const double t = double(st.st_mtim.tv_sec) * 1e9 + double(st.st_mtim.tv_nsec) + double(st.st_size);
    if (g_stamps[path] != t) g_stamps[path] = t, changed = true;
  }
  return changed;
}

void frameTick() {
  if (!g_frame || !g_frame()) {
    emscripten_cancel_main_loop();
    saveStoredFolder();
    return;
  }
  const double now = emscripten_get_now();
  if (now - g_last_check >= 1000) {
    g_last_check = now;
    if (storedFilesChanged()) saveStoredFolder();
  }
}
}  // namespace

extern "C" EMSCRIPTEN_KEEPALIVE void vormel_stored_ready() {
  storedFilesChanged();  // what was read back counts as saved
  if (auto ready = std::move(g_ready)) ready();
}

void mountStoredFolder(const std::string& dir, std::function<void()> ready) {
  vormel_keep_sdl_helpers();
  g_stored_dir = dir;
  g_ready = std::move(ready);
  EM_ASM({
    var dir = UTF8ToString($0);
    try { FS.mkdir(dir); } catch (e) {}
    try { FS.mount(IDBFS, {}, dir); } catch (e) { console.log("storage: " + e); }
    // Read back what an earlier visit stored; a browser without storage plays with none.
    FS.syncfs(true, function(err) {
      if (err) console.log("storage: cannot read back: " + err);
      Module._vormel_stored_ready();
    });
  }, dir.c_str());
}

void saveStoredFolder() {
  EM_ASM({
    if (Module.vormelSaving) { Module.vormelSaveAgain = true; return; }
    Module.vormelSaving = true;
    var save = function() {
      FS.syncfs(false, function(err) {
        if (err) console.log("storage: cannot save: " + err);
        if (Module.vormelSaveAgain) { Module.vormelSaveAgain = false; save(); return; }
        Module.vormelSaving = false;
        if (Module.onVormelSaved) Module.onVormelSaved();
      });
    };
    save();
  });
}

void runOnAnimationFrames(std::function<bool()> frame) {
  g_frame = std::move(frame);
  // 0 frames a second: the browser's animation frames pace the loop.
  emscripten_set_main_loop(frameTick, 0, 0);
}

bool pageHasTouch() {
  return EM_ASM_INT({ return (navigator.maxTouchPoints || 0) > 0 || "ontouchstart" in window ? 1 : 0; }) != 0;
}

bool pageHasHoverPointer() {
  return EM_ASM_INT({ return window.matchMedia && matchMedia("(any-hover: hover)").matches ? 1 : 0; }) != 0;
}

void notePageEvent(const char* what) {
  EM_ASM({
    var marks = Module.vormelMarks || (Module.vormelMarks = {});
    var name = UTF8ToString($0);
    if (name in marks) return;
    marks[name] = performance.now();
    if (Module.onVormelMark) Module.onVormelMark(name, marks[name]);
  }, what);
}

}  // namespace vormel

namespace vormel {
namespace {
std::function<void(bool)> g_hidden;  // NOLINT
}
void onPageHidden(std::function<void(bool)> fn) { g_hidden = std::move(fn); }
}  // namespace vormel

extern "C" EMSCRIPTEN_KEEPALIVE void vormel_page_hidden(int hidden) {
  if (vormel::g_hidden) vormel::g_hidden(hidden != 0);
}
