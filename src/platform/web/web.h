#pragma once
// The browser's back ends of the platform services: WebSocket for the game's sockets, fetch for HTTP, the
// settings folder kept in the browser's storage, the frame loop on the page's animation frames. No
// header of the browser here.
#include <functional>
#include <memory>
#include <string>

#include "platform/net.h"

namespace vormel {

// Sockets as WebSockets to ws://IP:PORT/: each flush goes as one binary message, each message received is
// read as the bytes of a stream.
std::unique_ptr<Network> makeWebSocketNetwork();
// GET through the browser's fetch.
std::unique_ptr<Http> makeFetchHttp();

// The folder whose files are kept in the browser's storage (IndexedDB) across reloads and restarts.
// Mounted and read back once before the game starts: `ready` runs when the files are there.
void mountStoredFolder(const std::string& dir, std::function<void()> ready);
// Writes the folder back to the browser's storage (after a settings file was replaced).
void saveStoredFolder();

// Runs `frame` once per animation frame of the page until it returns false. Returns at once; the
// caller's objects must outlive the loop.
void runOnAnimationFrames(std::function<bool()> frame);

// What the page's device has: a touch screen, and a pointer that hovers (a mouse).
bool pageHasTouch();
bool pageHasHoverPointer();

// Notes the time since navigation of a moment the tests and the start-up figure read (the first frame
// shown); only the first time of each name is kept.
void notePageEvent(const char* what);

}  // namespace vormel

namespace vormel {
struct TextFields;
struct Display;
struct TextFieldRenderer;

// The page was hidden (true) or shown again (false): runs at once, even while no frames are drawn.
void onPageHidden(std::function<void(bool hidden)> fn);

// Text fields as the page's own <input> elements over the canvas, so the phone's keyboard comes up;
// the backdrops are drawn in the display list as on the desktop. Focus and typing come back into `fields`.
std::unique_ptr<TextFieldRenderer> makeInputRenderer(Display* display, TextFields* fields);
}  // namespace vormel
